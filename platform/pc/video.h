// The emulated text-mode video adapter: video memory, the BIOS video services
// and the CGA status register.
//
// Principles of operation
//   One adapter is present, chosen once from KIOSKA_VIDEO: unset (or any other
//   value) a VGA in colour mode 3, "cga" a CGA in mode 3 (whose memory the
//   door writes with retrace waits), "mono" a monochrome adapter in mode 7.
//   The adapter's memory lies at B800h (colour) or B000h (mode 7): 80 x 25
//   cells of two bytes, character then attribute, the cell of column x, row y
//   (from 0) at offset y * 160 + x * 2. The other segment has no memory: it
//   reads FFFFh and ignores writes, as an empty bus does.
//   The screen is always 80 x 25, whatever the host's terminal is.
//   One cursor (the BIOS's, page 0) is shared by the teletype (LocalScreenWrite
//   in local_output.h), the console device (the ANSI interpreter) and the
//   services below. Power-on: every cell a blank with attribute 07h, cursor at
//   the top left.
//
// Index
//   BiosVideo            INT 10h: 02h, 03h, 0Eh, 0Fh, 12h/BL=10h, 1200h/BL=32h, 1C00h
//   VideoPeek/VideoPoke  word access to the segments
//   CgaStatusRead        port 3DAh
//   cursor and cell helpers for the console, the renderer and tests
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

inline constexpr int ScreenColumns = 80;
inline constexpr int ScreenRows = 25;
inline constexpr std::uint16_t MonoSegment = 0xB000;
inline constexpr std::uint16_t ColorSegment = 0xB800;
inline constexpr std::uint16_t CgaStatusPort = 0x3DA;
// The attribute of a blank screen and of the teletype: light grey on black.
inline constexpr std::uint8_t NormalAttr = 0x07;

enum class VideoAdapter { Vga, Cga, Mono };

// The registers the video services take and give (AH/AL in ax and so on).
struct VideoRegs {
  std::uint16_t ax = 0;
  std::uint16_t bx = 0;
  std::uint16_t cx = 0;
  std::uint16_t dx = 0;
};

// INT 10h. Implemented functions, as the adapter's BIOS answers them:
//   AH=02h set cursor (DH row, DL column from 0; clamped to the screen)
//   AH=03h cursor (DH row, DL column; CX the cursor shape)
//   AH=0Eh teletype output of AL (the same path as LocalScreenWrite)
//   AH=0Fh mode in AL (3 or 7), columns in AH (80), page in BH (0)
//   AX=1C00h with CX=7 (VGA state save size): AL=1Ch on a VGA
//   AX=1200h with BL=32h (VGA: CPU access to video RAM): AL=12h on a VGA
//   AH=12h with BL=10h (EGA information): BH 0, BL 3, CX the switch settings
//     on an EGA or VGA
// On a CGA or monochrome adapter the EGA/VGA functions leave every register
// as it was; any other function does nothing.
void BiosVideo(VideoRegs& regs);

// The segment of the adapter's memory (decided at first use from
// KIOSKA_VIDEO): B000h in mode 7, else B800h.
std::uint16_t ActiveSegment();

// A word of video memory. Offsets beyond the 4000 bytes of the screen, odd
// offsets and the absent segment read FFFFh and ignore writes.
std::uint16_t VideoPeek(std::uint16_t segment, std::uint16_t offset);
void VideoPoke(std::uint16_t segment, std::uint16_t offset, std::uint16_t word);

// Port 3DAh. Bit 0 (display enable off / horizontal retrace) and bit 3
// (vertical retrace) toggle on every read, so any retrace wait ends at once.
// The port layer routes reads of 3DAh here.
std::uint8_t CgaStatusRead();

// The displayed cell (column, row from 0): character and attribute.
struct Cell {
  std::uint8_t character = ' ';
  std::uint8_t attribute = NormalAttr;
};
Cell ScreenCell(int column, int row);
void SetScreenCell(int column, int row, Cell cell);

// The shared cursor, from 0.
struct CursorPos {
  int column = 0;
  int row = 0;
};
CursorPos Cursor();
void SetCursor(int column, int row);  // clamped to the screen

// Scrolls the whole screen up one line; the new bottom line is blanks with
// the attribute.
void ScrollUp(std::uint8_t attribute);

// Moves the cursor down a line, scrolling at the bottom with the attribute.
void LineFeed(std::uint8_t attribute);

// Writes a cell at the cursor and advances it, wrapping to the next line
// (and scrolling) after column 80 when wrap is set; without wrap the cursor
// stays on the last column.
void PutCharAtCursor(std::uint8_t character, std::uint8_t attribute, bool wrap);
// The same for a run of characters, each put as PutCharAtCursor puts it (none
// of them is interpreted): the console's path for plain text.
void PutTextAtCursor(const std::uint8_t* characters, std::size_t count, std::uint8_t attribute, bool wrap);

// Counts every change of a cell or of the cursor, so that the renderer knows
// when to draw.
std::uint64_t VideoGeneration();

// Called after each LocalScreenWrite and LocalConsoleWrite: lets the renderer
// draw when a frame is due (output may run long without a host wait).
using ScreenWrittenHook = void (*)();
void SetScreenWrittenHook(ScreenWrittenHook hook);
void NotifyScreenWritten();

// True after UseStdoutScreen() (kiocvt): no emulated screen is shown.
bool StdoutScreenActive();

// For tests: power-on state with the given adapter (the console interpreter
// reset too, the stdout mode off).
void ResetVideoForTest(VideoAdapter adapter);

}  // namespace platform
