/*
 * Draws coloured text straight into text-mode video memory and turns BIOS keystrokes into one-byte
 * key codes. One shared record holds the video segment and whether snow must be avoided; the
 * memory operations reach it through Found, which runs the detection if nothing has yet. Direct
 * writes leave the BIOS cursor alone, so code that mixes them with teletype output asks the BIOS
 * for the current row each time. Key readers first discard codeless keys at the head of the queue,
 * so that a reported key can be fetched without blocking.
 */
#include "terminal/local_screen.h"

#include "common/text.h"
#include "platform/core/host_wait.h"
#include "platform/core/runtime.h"
#include "platform/lines/line_settings.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/local_output.h"
#include "platform/pc/video.h"
#include "platform/sysop_terminal/renderer.h"

namespace terminal {
namespace {

constexpr int Columns = 80;
constexpr int Rows = 25;
constexpr std::uint8_t DoubleLine = 205;
constexpr std::uint8_t SingleLine = 196;
constexpr std::uint8_t NoticeMark = 4;

struct Screen {
  bool found = false;
  std::uint16_t segment = platform::ColorSegment;
  bool snowCheck = false;
};

Screen& State() {
  static Screen s;
  return s;
}

Screen& Found() {
  if (!State().found) DetectVideoAdapter();
  return State();
}

// Each probe relies on a BIOS that lacks the function leaving the tell-tale register alone: the
// VGA calls confirm themselves by returning their function number in AL, the EGA call by changing
// CX. The registers are cleared between probes so that one answer cannot pass for the next.
bool EgaOrVgaPresent() {
  platform::VideoRegs r;
  r.ax = 0x1C00;  // VGA: size of the state save buffer
  r.cx = 7;
  platform::BiosVideo(r);
  if ((r.ax & 0xFF) == 0x1C) return true;
  r = platform::VideoRegs{};
  r.ax = 0x1200;  // VGA: enable CPU access to video memory
  r.bx = 0x32;
  platform::BiosVideo(r);
  if ((r.ax & 0xFF) == 0x12) return true;
  r = platform::VideoRegs{};
  r.ax = 0x1200;  // EGA: information (changes CX)
  r.bx = 0x10;
  r.cx = 0xFFFF;
  platform::BiosVideo(r);
  return r.cx != 0xFFFF;
}

// A CGA shows interference when its memory is touched during the display
// period: wait for a retrace first.
void WaitRetrace() {
  if ((platform::CgaStatusRead() & 0x08) != 0) return;  // vertical retrace: safe now
  while ((platform::CgaStatusRead() & 0x01) != 0) {
  }
  // Reaching this loop means the display period is running, so it ends just as a blanking interval
  // begins, which gives the following memory access the most time.
  while ((platform::CgaStatusRead() & 0x01) == 0) {
  }
}

// Each cell takes two bytes and each row 160, so column 80 of row 25 is at 24 * 160 + 79 * 2 =
// 3998, the last cell of the page.
std::uint16_t Offset(int column, int row) { return static_cast<std::uint16_t>((row - 1) * 160 + (column - 1) * 2); }

}  // namespace

void InitLocalScreen() {
  platform::StartSysopTerminal();
  DetectVideoAdapter();
  platform::SetRunErrorSink([](std::string_view line) { platform::LocalScreenLine(line); });
  platform::SetStderrIsCallerTest([] { return platform::IsComLineDescriptor(2); });
}

void DetectVideoAdapter() {
  Screen& s = State();
  platform::VideoRegs r;
  r.ax = 0x0F00;
  platform::BiosVideo(r);
  if ((r.ax & 0xFF) == 7) {
    s.segment = platform::MonoSegment;
    s.snowCheck = false;
  } else {
    s.segment = platform::ColorSegment;
    s.snowCheck = !EgaOrVgaPresent();
  }
  s.found = true;
}

std::uint16_t VideoSegment() { return Found().segment; }
bool SnowCheck() { return Found().snowCheck; }

// Yellow (14) on blue (1) gives 1 * 16 + 14 = 30, or 1Eh.
std::uint8_t ColorAttr(std::uint8_t foreground, std::uint8_t background) {
  return static_cast<std::uint8_t>(background * 16 + foreground);
}

void WriteAt(int column, int row, std::uint8_t foreground, std::uint8_t background, std::string_view text) {
  const Screen& s = Found();
  if (row < 1 || row > Rows) return;
  const std::uint8_t attr = ColorAttr(foreground, background);
  const std::size_t count = text.size() < 80 ? text.size() : 80;
  for (std::size_t i = 0; i < count; ++i) {
    const int x = column + static_cast<int>(i);
    // Text may start left of the screen: from column -4 the first five characters are skipped and
    // the sixth lands in column 1. Skipped characters still count towards the 80.
    if (x < 1) continue;
    if (x > Columns) break;
    // The character is the low byte and the attribute the high one. Without the cast to unsigned,
    // a character above 127 could sign-extend and overwrite the attribute.
    const auto word = static_cast<std::uint16_t>(attr << 8 | static_cast<std::uint8_t>(text[i]));
    if (s.snowCheck) WaitRetrace();
    platform::VideoPoke(s.segment, Offset(x, row), word);
  }
}

void DrawHLine(int firstColumn, int secondColumn, int row, std::uint8_t foreground, std::uint8_t background,
               std::uint8_t style) {
  const bool doubled = style == 2 || style == 4 || style == 7 || style == 9;
  const int length = (secondColumn > firstColumn ? secondColumn - firstColumn : firstColumn - secondColumn) + 1;
  WriteAt(firstColumn, row, foreground, background,
          common::RepeatChar(length, static_cast<char>(doubled ? DoubleLine : SingleLine)));
}

std::uint8_t ReadScreenChar(int column, int row) {
  const Screen& s = Found();
  if (column < 1 || column > Columns || row < 1 || row > Rows) return ' ';
  if (s.snowCheck) WaitRetrace();
  return static_cast<std::uint8_t>(platform::VideoPeek(s.segment, Offset(column, row)) & 0xFF);
}

int ScreenWhereX() {
  platform::VideoRegs r;
  r.ax = 0x0300;
  platform::BiosVideo(r);
  // The BIOS returns the column in DL and the row in DH, both counted from 0.
  return (r.dx & 0xFF) + 1;
}

int ScreenWhereY() {
  platform::VideoRegs r;
  r.ax = 0x0300;
  platform::BiosVideo(r);
  return (r.dx >> 8) + 1;
}

// A key without a code is dropped as soon as it is seen, so a waiting key is
// always one that ReadLocalKey returns at once. Every reader looks before it
// reads (WaitKey, the listings, PauseOrKey); a key ReadLocalKey would drop
// must not leave one of them blocked in it, deaf to the caller's line, the
// carrier and the clock, until the sysop types again.
bool LocalKeyWaiting() {
  platform::BiosKey key;
  while (platform::BiosPeekKey(key)) {
    if (key.character != 0 || ExtendedKeyCode(key.scan) >= 0) return true;
    (void)platform::BiosReadKey();
  }
  return false;
}

int ExtendedKeyCode(std::uint8_t scan) {
  if (scan == 15 || (scan >= 16 && scan <= 25) || (scan >= 30 && scan <= 38) || (scan >= 44 && scan <= 50) ||
      (scan >= 59 && scan <= 68) || (scan >= 71 && scan <= 73) || scan == 75 || scan == 77 ||
      (scan >= 79 && scan <= 127)) {
    return scan + 128;
  }
  if (scan >= 128 && scan <= 140) return scan + 6;
  return -1;
}

std::uint8_t ReadLocalKey() {
  for (;;) {
    const platform::BiosKey key = platform::BiosReadKey();
    if (key.character != 0) return key.character;
    const int code = ExtendedKeyCode(key.scan);
    if (code >= 0) return static_cast<std::uint8_t>(code);
  }
}

void FlushLocalKeys() { platform::BiosFlushKeys(); }

void PauseOrKey(std::int16_t ms) {
  // With ms = 1000 the counter runs from 1 to 9, so the longest wait is 900 ms.
  for (int counter = 1; counter < ms / 100; ++counter) {
    platform::Delay(100);
    if (LocalKeyWaiting()) {
      ReadLocalKey();
      return;
    }
  }
}

void ShowTransferStatus(std::string_view text, std::string_view userName, int minutesLeft) {
  std::string notice;
  notice += static_cast<char>(NoticeMark);
  notice += ' ';
  notice += text;
  notice += ' ';
  notice += static_cast<char>(NoticeMark);
  platform::LocalScreenLine("");
  // The empty line before this has moved the cursor to a new row, perhaps by scrolling, so the row
  // is read only now. WriteAt leaves the cursor there, and the next empty line steps past the
  // notice.
  WriteAt(1, ScreenWhereY(), StatusForeground, StatusBackground, common::CenterText(notice, 80, ' '));
  platform::LocalScreenLine("");
  const std::string who =
      std::string(userName) + " logged on with " + common::NumberText(minutesLeft) + " minutes left...";
  WriteAt(1, ScreenWhereY(), StatusForeground, StatusBackground, common::CenterText(who, 80, ' '));
  platform::LocalScreenLine("");
}

}  // namespace terminal
