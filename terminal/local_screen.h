// The local screen and keyboard as the door uses them: coloured text written
// straight into video memory, characters read back, the cursor position,
// local keys as one-byte codes, a pause a key can cut short, and the notice
// shown during a file transfer.
//
// Columns and rows count from 1 (the top left cell is 1, 1). The adapter is
// found once, at InitLocalScreen (or at the first operation that needs it):
// mode 7 means the monochrome memory at B000h; otherwise the colour memory at
// B800h, with the retrace wait (SnowCheck) when no EGA or VGA answers.
//
// `LocalScreen` itself, the teletype path that moves the cursor and scrolls,
// is platform::LocalScreenWrite and LocalScreenLine (platform/pc/local_output.h).
//
// Local key codes (ReadLocalKey): an ordinary key gives its character; an
// extended key (character 0) gives one byte from its scan code:
//   15, 16-25, 30-38, 44-50, 59-68, 71-73, 75, 77, 79-127   scan + 128
//   128-140                                                 scan + 6
//   any other                                               dropped
// so F1 is 187 and Alt-F2 (scan 105) is 233.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace terminal {

// The door's colour for all its status texts: yellow on blue.
inline constexpr std::uint8_t StatusForeground = 14;
inline constexpr std::uint8_t StatusBackground = 1;

// The start-up of the local screen and keyboard: the sysop's terminal (the
// renderer, when there is one: platform/sysop_terminal/renderer.h; call after
// InstallSignalHandlers), the adapter (DetectVideoAdapter), and run-time error
// reports on the local screen.
void InitLocalScreen();
// Finds the adapter: video mode, then the EGA/VGA probes. Starts nothing.
void DetectVideoAdapter();
std::uint16_t VideoSegment();
bool SnowCheck();

// background * 16 + foreground.
std::uint8_t ColorAttr(std::uint8_t foreground, std::uint8_t background);

// Writes at most the first 80 characters of text from the cell rightwards with
// the colours; the cursor does not move, nothing scrolls or wraps (cells past
// column 80, and rows outside 1..25, are not written).
void WriteAt(int column, int row, std::uint8_t foreground, std::uint8_t background, std::string_view text);

// |second - first| + 1 characters from the first column: 205 (double) for
// styles 2, 4, 7 and 9, 196 (single) for any other.
void DrawHLine(int firstColumn, int secondColumn, int row, std::uint8_t foreground, std::uint8_t background,
               std::uint8_t style);

// The character in a cell (a blank outside the screen).
std::uint8_t ReadScreenChar(int column, int row);

// The cursor's column and row.
int ScreenWhereX();
int ScreenWhereY();

// True when a local key is waiting: one that ReadLocalKey returns at once.
// Keys without a code at the head of the type-ahead are dropped here.
bool LocalKeyWaiting();

// Waits for a local key and returns its code (table above).
std::uint8_t ReadLocalKey();

// Discards the local type-ahead (ClearInput's local half).
void FlushLocalKeys();

// Waits in steps of 100 ms, at most ms div 100 - 1 steps; a local key ends
// the wait and is read and discarded. Below 200 there is no wait.
void PauseOrKey(std::int16_t ms);

// The two notice lines of a file transfer, over whatever the rows held, in
// yellow on blue: the text between character 4 marks, then "<userName>
// logged on with <minutesLeft> minutes left...", each centred in 80 columns
// and each followed by an empty line on the local screen. The caller's name
// and minutes come from the caller's door information, which the caller of
// this operation passes in.
void ShowTransferStatus(std::string_view text, std::string_view userName, int minutesLeft);

// The code ReadLocalKey gives for an extended key's scan code; -1 when the key
// is dropped.
int ExtendedKeyCode(std::uint8_t scan);

}  // namespace terminal
