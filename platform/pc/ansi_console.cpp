// The ANSI.SYS interpreter behind "CON". A byte-at-a-time state machine:
// Ground -> Escape (after ESC) -> Csi (after ESC [) -> Quoted (inside "..."
// of a key-reassignment string) -> back to Ground on the final byte. Its
// invariants: the cursor never leaves the 80 x 25 screen, and no byte
// sequence, however cut or long, leaves the machine outside Ground for more
// than MaxSequence bytes.
#include "platform/pc/ansi_console.h"

#include <array>
#include <cstdint>

#include "platform/pc/local_output.h"
#include "platform/pc/video.h"

namespace platform {
namespace {

constexpr int MaxParams = 16;
constexpr int MaxParamValue = 9999;
constexpr int MaxSequence = 256;
// ANSI colour numbers (black, red, green, yellow, blue, magenta, cyan, white)
// as PC colours.
constexpr std::array<std::uint8_t, 8> AnsiToPc = {0, 4, 2, 6, 1, 5, 3, 7};

enum class Phase { Ground, Escape, Csi, Quoted };

struct Console {
  Phase phase = Phase::Ground;
  std::array<int, MaxParams> params{};
  int paramCount = 0;
  bool paramStarted = false;
  int current = -1;  // the parameter being read; -1 past MaxParams
  char prefix = 0;   // '=' or '?' right after ESC [
  int length = 0;
  // SGR state
  std::uint8_t foreground = 7;
  std::uint8_t background = 0;
  bool bright = false;
  bool blink = false;
  bool reverse = false;
  bool concealed = false;
  std::uint8_t attribute = 0x07;  // the video attribute of the SGR state above
  bool wrap = true;
  bool saved = false;
  CursorPos savedCursor;
  std::function<void(std::string_view)> tap;
};

Console& Con() {
  static Console c;
  return c;
}

// Every character written needs the attribute; the SGR state changes only in
// SelectGraphics, which keeps Console::attribute current.
std::uint8_t Attribute(const Console& c) { return c.attribute; }

std::uint8_t ComposeAttribute(const Console& c) {
  std::uint8_t fg = c.foreground;
  std::uint8_t bg = c.background;
  if (c.reverse) std::swap(fg, bg);
  if (c.concealed) fg = bg;
  return static_cast<std::uint8_t>((c.blink ? 0x80 : 0) | (bg << 4) | (c.bright ? 0x08 : 0) | fg);
}

int Param(const Console& c, int i, int fallback) {
  if (i >= c.paramCount || c.params[i] == 0) return fallback;
  return c.params[i];
}

void SelectGraphics(Console& c) {
  if (c.paramCount == 0) c.params[c.paramCount++] = 0;  // ESC [ m is ESC [ 0 m
  for (int i = 0; i < c.paramCount; ++i) {
    const int p = c.params[i];
    if (p == 0) {
      c.foreground = 7;
      c.background = 0;
      c.bright = c.blink = c.reverse = c.concealed = false;
    } else if (p == 1) {
      c.bright = true;
    } else if (p == 5) {
      c.blink = true;
    } else if (p == 7) {
      c.reverse = true;
    } else if (p == 8) {
      c.concealed = true;
    } else if (p >= 30 && p <= 37) {
      c.foreground = AnsiToPc[p - 30];
    } else if (p >= 40 && p <= 47) {
      c.background = AnsiToPc[p - 40];
    }
  }
  c.attribute = ComposeAttribute(c);
}

void EraseToEndOfLine(const Console& c) {
  const CursorPos at = Cursor();
  for (int x = at.column; x < ScreenColumns; ++x) SetScreenCell(x, at.row, Cell{' ', Attribute(c)});
}

void ClearScreen(const Console& c) {
  for (int y = 0; y < ScreenRows; ++y) {
    for (int x = 0; x < ScreenColumns; ++x) SetScreenCell(x, y, Cell{' ', Attribute(c)});
  }
  SetCursor(0, 0);
}

void Execute(Console& c, char final) {
  const CursorPos at = Cursor();
  if (c.prefix != 0) {
    // Only the wrap mode is honoured; the emulated screen keeps its mode.
    if ((final == 'h' || final == 'l') && c.paramCount == 1 && c.params[0] == 7) c.wrap = final == 'h';
    return;
  }
  switch (final) {
    case 'A': SetCursor(at.column, at.row - Param(c, 0, 1)); break;
    case 'B': SetCursor(at.column, at.row + Param(c, 0, 1)); break;
    case 'C': SetCursor(at.column + Param(c, 0, 1), at.row); break;
    case 'D': SetCursor(at.column - Param(c, 0, 1), at.row); break;
    case 'H':
    case 'f': SetCursor(Param(c, 1, 1) - 1, Param(c, 0, 1) - 1); break;
    case 'J':
      if (c.paramCount == 1 && c.params[0] == 2) ClearScreen(c);
      break;
    case 'K': EraseToEndOfLine(c); break;
    case 'm': SelectGraphics(c); break;
    case 's':
      c.saved = true;
      c.savedCursor = at;
      break;
    case 'u':
      if (c.saved) SetCursor(c.savedCursor.column, c.savedCursor.row);
      break;
    default: break;  // unknown: ignored
  }
}

void Character(Console& c, std::uint8_t b) {
  switch (b) {
    case '\r': SetCursor(0, Cursor().row); break;
    case '\n': LineFeed(Attribute(c)); break;
    case '\b': SetCursor(Cursor().column - 1, Cursor().row); break;
    case '\a': RingSysopBell(); break;
    case '\t': do { PutCharAtCursor(' ', Attribute(c), c.wrap);
      } while (Cursor().column % 8 != 0 && Cursor().column != ScreenColumns - 1);
      break;
    default: PutCharAtCursor(b, Attribute(c), c.wrap); break;
  }
}

void BeginSequence(Console& c) {
  c.phase = Phase::Csi;
  c.paramCount = 0;
  c.paramStarted = false;
  c.current = -1;
  c.prefix = 0;
  c.length = 0;
  c.params.fill(0);
}

void Feed(Console& c, std::uint8_t b) {
  switch (c.phase) {
    case Phase::Ground:
      if (b == 0x1B) {
        c.phase = Phase::Escape;
      } else {
        Character(c, b);
      }
      return;
    case Phase::Escape:
      if (b == '[') {
        BeginSequence(c);
      } else {
        c.phase = Phase::Ground;
        Feed(c, b);  // the ESC is dropped, the byte is itself
      }
      return;
    case Phase::Quoted:
      if (++c.length > MaxSequence) {
        c.phase = Phase::Ground;
      } else if (b == '"') {
        c.phase = Phase::Csi;
      }
      return;
    case Phase::Csi: break;
  }
  if (++c.length > MaxSequence) {
    c.phase = Phase::Ground;
    return;
  }
  if (b >= '0' && b <= '9') {
    if (!c.paramStarted) {
      c.paramStarted = true;
      c.current = c.paramCount < MaxParams ? c.paramCount++ : -1;
    }
    if (c.current >= 0) {
      int& p = c.params[c.current];
      p = p * 10 + (b - '0');
      if (p > MaxParamValue) p = MaxParamValue;
    }
  } else if (b == ';') {
    if (!c.paramStarted && c.paramCount < MaxParams) c.params[c.paramCount++] = 0;
    c.paramStarted = false;
  } else if ((b == '=' || b == '?') && c.length == 1) {
    c.prefix = static_cast<char>(b);
  } else if (b == '"') {
    c.phase = Phase::Quoted;
  } else if (b >= 0x40 && b <= 0x7E) {
    c.phase = Phase::Ground;
    Execute(c, static_cast<char>(b));
  } else if (b >= 0x20 && b <= 0x3F) {
    // intermediates and other parameter bytes: kept in the sequence
  } else {
    // A control or upper-half byte cannot be part of a sequence: the
    // sequence is abandoned and the byte is itself.
    c.phase = Phase::Ground;
    Feed(c, b);
  }
}

}  // namespace

void LocalConsoleWrite(std::string_view bytes) {
  Console& c = Con();
  if (c.tap) c.tap(bytes);
  if (StdoutScreenActive()) {
    LocalScreenWrite(bytes);
    return;
  }
  const auto* b = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::size_t n = bytes.size();
  for (std::size_t i = 0; i < n;) {
    // Plain text, the bulk of what the door writes, goes on in runs: outside
    // a sequence no byte from 20h up is a control.
    if (c.phase == Phase::Ground && b[i] >= 0x20) {
      std::size_t end = i + 1;
      while (end < n && b[end] >= 0x20) ++end;
      PutTextAtCursor(b + i, end - i, Attribute(c), c.wrap);
      i = end;
    } else {
      Feed(c, b[i++]);
    }
  }
  NotifyScreenWritten();
}

void SetConsoleTapForTest(std::function<void(std::string_view)> tap) { Con().tap = std::move(tap); }

void ResetConsoleForTest() {
  auto tap = std::move(Con().tap);
  Con() = Console{};
  Con().tap = std::move(tap);
}

}  // namespace platform
