// The emulated adapter, its BIOS video services and the teletype.
//
// Sections: adapter choice; memory; BIOS services; cursor and scrolling;
// the teletype (LocalScreenWrite) and the stdout screen of kiocvt.
#include "platform/pc/video.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/core/cp437.h"
#include "platform/pc/local_output.h"

namespace platform {
namespace {

// 80 x 25 cells of two bytes make 4000 bytes, so valid offsets run from 0 to 3999.
constexpr int ScreenBytes = ScreenColumns * ScreenRows * 2;

struct VideoState {
  bool decided = false;
  VideoAdapter adapter = VideoAdapter::Vga;
  std::array<std::uint8_t, ScreenBytes> memory{};
  CursorPos cursor;
  std::uint64_t generation = 0;
  std::uint8_t cgaStatus = 0;
  bool stdoutScreen = false;
};

// Hands out the one state without choosing an adapter. The stdout flag is set and tested through
// it, so that mode needs neither KIOSKA_VIDEO nor a filled screen.
VideoState& State() {
  static VideoState s;
  return s;
}

void PowerOn(VideoState& s) {
  for (int i = 0; i < ScreenBytes; i += 2) {
    s.memory[i] = ' ';
    s.memory[i + 1] = NormalAttr;
  }
  s.cursor = CursorPos{};
  // Advanced, not zeroed, so that a reader comparing it with an earlier value still sees a change
  // after a reset.
  s.generation++;
}

// The adapter is settled on the first call and the memory is blanked then; later changes to the
// environment have no effect. Code that touches cells or the cursor comes through here, because
// before PowerOn the memory holds zeros, not blanks.
VideoState& Video() {
  VideoState& s = State();
  if (!s.decided) {
    s.decided = true;
    const char* v = std::getenv("KIOSKA_VIDEO");
    // The match is exact and case-sensitive: "MONO" gives a VGA.
    if (v != nullptr && std::strcmp(v, "mono") == 0) {
      s.adapter = VideoAdapter::Mono;
    } else if (v != nullptr && std::strcmp(v, "cga") == 0) {
      s.adapter = VideoAdapter::Cga;
    } else {
      s.adapter = VideoAdapter::Vga;
    }
    PowerOn(s);
  }
  return s;
}

bool HasEgaBios(const VideoState& s) { return s.adapter == VideoAdapter::Vga; }

int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

ScreenWrittenHook screenWrittenHook = nullptr;

}  // namespace

std::uint16_t ActiveSegment() { return Video().adapter == VideoAdapter::Mono ? MonoSegment : ColorSegment; }

std::uint16_t VideoPeek(std::uint16_t segment, std::uint16_t offset) {
  VideoState& s = Video();
  // Only even offsets pass, so the last one accepted is 3998 and offset + 1 still lies inside the
  // array.
  if (segment != ActiveSegment() || offset % 2 != 0 || offset >= ScreenBytes) return 0xFFFF;
  // Low byte first, as the PC reads words: an 'A' in attribute 07h reads as 0741h.
  return static_cast<std::uint16_t>(s.memory[offset] | (s.memory[offset + 1] << 8));
}

void VideoPoke(std::uint16_t segment, std::uint16_t offset, std::uint16_t word) {
  VideoState& s = Video();
  if (segment != ActiveSegment() || offset % 2 != 0 || offset >= ScreenBytes) return;
  s.memory[offset] = static_cast<std::uint8_t>(word & 0xFF);
  s.memory[offset + 1] = static_cast<std::uint8_t>(word >> 8);
  s.generation++;
}

std::uint8_t CgaStatusRead() {
  VideoState& s = Video();
  // Both bits flip together: from 0 the reads give 09h, 00h, 09h, so a loop waiting for either
  // level sees it within two reads.
  s.cgaStatus ^= 0x09;
  return s.cgaStatus;
}

Cell ScreenCell(int column, int row) {
  if (column < 0 || column >= ScreenColumns || row < 0 || row >= ScreenRows) return Cell{};
  const VideoState& s = Video();
  const int at = (row * ScreenColumns + column) * 2;
  return Cell{s.memory[at], s.memory[at + 1]};
}

void SetScreenCell(int column, int row, Cell cell) {
  if (column < 0 || column >= ScreenColumns || row < 0 || row >= ScreenRows) return;
  VideoState& s = Video();
  const int at = (row * ScreenColumns + column) * 2;
  s.memory[at] = cell.character;
  s.memory[at + 1] = cell.attribute;
  s.generation++;
}

CursorPos Cursor() { return Video().cursor; }

void SetCursor(int column, int row) {
  VideoState& s = Video();
  // Cell writes at the cursor index memory with no check of their own, so the cursor must never
  // leave 0..79 and 0..24.
  s.cursor.column = Clamp(column, 0, ScreenColumns - 1);
  s.cursor.row = Clamp(row, 0, ScreenRows - 1);
  s.generation++;
}

void ScrollUp(std::uint8_t attribute) {
  VideoState& s = Video();
  constexpr int Line = ScreenColumns * 2;
  // The 3840 bytes of rows 1 to 24 move up by 160; source and target overlap, which memmove allows
  // and memcpy does not. The cursor stays where it is.
  std::memmove(s.memory.data(), s.memory.data() + Line, ScreenBytes - Line);
  for (int i = ScreenBytes - Line; i < ScreenBytes; i += 2) {
    s.memory[i] = ' ';
    s.memory[i + 1] = attribute;
  }
  s.generation++;
}

void LineFeed(std::uint8_t attribute) {
  VideoState& s = Video();
  // On row 24 the text moves and the cursor's row does not. The column is kept in both cases, so a
  // new line at the left edge needs a CR as well.
  if (s.cursor.row == ScreenRows - 1) {
    ScrollUp(attribute);
  } else {
    s.cursor.row++;
  }
  s.generation++;
}

namespace {

// The cell at the cursor, and the cursor on. SetCursor keeps the cursor on
// the screen, so the cell is always there.
void PutAndAdvance(VideoState& s, std::uint8_t character, std::uint8_t attribute, bool wrap) {
  const int at = (s.cursor.row * ScreenColumns + s.cursor.column) * 2;
  s.memory[at] = character;
  s.memory[at + 1] = attribute;
  // The wrap happens as soon as column 79 is filled, not when the next character comes, so a
  // character in the bottom right corner scrolls at once. Without wrap the next character
  // overwrites that same cell.
  if (s.cursor.column < ScreenColumns - 1) {
    s.cursor.column++;
  } else if (wrap) {
    s.cursor.column = 0;
    LineFeed(attribute);
  }
}

}  // namespace

void PutCharAtCursor(std::uint8_t character, std::uint8_t attribute, bool wrap) {
  VideoState& s = Video();
  PutAndAdvance(s, character, attribute, wrap);
  s.generation++;
}

void PutTextAtCursor(const std::uint8_t* characters, std::size_t count, std::uint8_t attribute, bool wrap) {
  VideoState& s = Video();
  std::size_t i = 0;
  while (i < count) {
    // The cells before the row's last column take characters with nothing
    // more to decide; the last column's wrap is PutAndAdvance's.
    const std::size_t room = static_cast<std::size_t>(ScreenColumns - 1 - s.cursor.column);
    // With the cursor at column 75 and 10 characters, room is 4: columns 75 to 78 are filled here,
    // PutAndAdvance puts the fifth at 79 and wraps, and the next pass writes the other 5.
    const std::size_t run = room < count - i ? room : count - i;
    // Found anew on each pass, since the wrap before it may have changed the row.
    std::uint8_t* cell = &s.memory[(s.cursor.row * ScreenColumns + s.cursor.column) * 2];
    for (std::size_t k = 0; k < run; ++k) {
      cell[2 * k] = characters[i + k];
      cell[2 * k + 1] = attribute;
    }
    s.cursor.column += static_cast<int>(run);
    i += run;
    // Takes one character whenever some are left, so the loop advances even when room is 0, as on
    // the last column without wrap.
    if (i < count) PutAndAdvance(s, characters[i++], attribute, wrap);
  }
  s.generation++;
}

void BiosVideo(VideoRegs& r) {
  VideoState& s = Video();
  const std::uint8_t ah = r.ax >> 8;
  const std::uint8_t al = r.ax & 0xFF;
  const std::uint8_t bl = r.bx & 0xFF;
  switch (ah) {
    // DX = 184Fh means row 24, column 79.
    case 0x02: SetCursor(r.dx & 0xFF, r.dx >> 8); break;
    case 0x03:
      r.dx = static_cast<std::uint16_t>((s.cursor.row << 8) | s.cursor.column);
      // CH is the cursor's first scan line and CL its last: 11 to 12 on monochrome, 6 to 7
      // otherwise.
      r.cx = s.adapter == VideoAdapter::Mono ? 0x0B0C : 0x0607;
      break;
    case 0x0E: {
      const char c = static_cast<char>(al);
      // Control characters therefore act here too, and the attribute is the teletype's, whatever
      // BL holds.
      LocalScreenWrite(std::string_view(&c, 1));
      break;
    }
    case 0x0F:
      r.ax = static_cast<std::uint16_t>((ScreenColumns << 8) | (s.adapter == VideoAdapter::Mono ? 7 : 3));
      r.bx &= 0x00FF;  // page 0 in BH
      break;
    case 0x12:
      // Leaving the registers untouched is how a caller learns that the function is absent.
      if (!HasEgaBios(s)) break;
      if (al == 0x00 && bl == 0x32) {
        // AL echoes the function number as the sign of support: AX = 1200h comes back as 1212h.
        r.ax = static_cast<std::uint16_t>((r.ax & 0xFF00) | 0x12);
      } else if (bl == 0x10) {
        r.bx = 0x0003;  // colour, 256 KB
        r.cx = 0x0009;  // feature bits 0, switches 9
      }
      break;
    case 0x1C:
      if (HasEgaBios(s) && al == 0x00) r.ax = static_cast<std::uint16_t>((r.ax & 0xFF00) | 0x1C);
      break;
    default: break;
  }
}

std::uint64_t VideoGeneration() { return Video().generation; }

void SetScreenWrittenHook(ScreenWrittenHook hook) { screenWrittenHook = hook; }

void NotifyScreenWritten() {
  if (screenWrittenHook != nullptr) screenWrittenHook();
}

bool StdoutScreenActive() { return State().stdoutScreen; }

// Marks the adapter as decided, so KIOSKA_VIDEO is not consulted afterwards. The generation goes
// on counting and an installed hook stays.
void ResetVideoForTest(VideoAdapter adapter) {
  VideoState& s = State();
  s.decided = true;
  s.adapter = adapter;
  s.stdoutScreen = false;
  s.cgaStatus = 0;
  PowerOn(s);
}

// ---- The teletype -----------------------------------------------------------

namespace {

void WriteStdout(std::string_view bytes) {
  std::string out;
  for (const char ch : bytes) {
    if (ch == '\r') continue;  // Linux line ends: LF alone
    if (ch == '\a') {          // the bell after the text before it
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
      RingSysopBell();
      continue;
    }
    // Plain char may be signed; without the cast, bytes from 80h up would compare as negative and
    // skip the CP437 conversion.
    const auto b = static_cast<std::uint8_t>(ch);
    if (b < 0x80) {
      out += ch;
    } else {
      AppendUtf8(out, Cp437ToUnicode(b));
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  // Shows text that ends without a line feed, such as a prompt, even when stdout is buffered.
  std::fflush(stdout);
}

}  // namespace

void UseStdoutScreen() { State().stdoutScreen = true; }

// The teletype writes with the screen unit's own attribute (light grey on
// black) and scrolls with it; BS stops at the left edge and erases nothing;
// BEL rings the sysop's bell and takes no time.
void LocalScreenWrite(std::string_view bytes) {
  // Tested through State before Video is called; in this mode memory, cursor and generation stay
  // unchanged and the hook is not run.
  if (State().stdoutScreen) {
    WriteStdout(bytes);
    return;
  }
  VideoState& s = Video();
  for (const char ch : bytes) {
    switch (static_cast<std::uint8_t>(ch)) {
      case '\r':
        s.cursor.column = 0;
        s.generation++;
        break;
      case '\n': LineFeed(NormalAttr); break;
      case '\b':
        if (s.cursor.column > 0) s.cursor.column--;
        s.generation++;
        break;
      case '\a': RingSysopBell(); break;
      // Control codes without a case above, such as TAB or ESC, are stored as ordinary characters
      // in a cell.
      default: PutCharAtCursor(static_cast<std::uint8_t>(ch), NormalAttr, true); break;
    }
  }
  // Once per call, after the last byte, so the hook sees the whole text in place.
  NotifyScreenWritten();
}

}  // namespace platform
