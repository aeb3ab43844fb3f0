// Bytes in, screen out: the console device with its ANSI interpreter, the
// teletype, the video services and the door's direct screen operations.
#include <gtest/gtest.h>
#include <iconv.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/core/cp437.h"
#include "platform/core/runtime.h"
#include "platform/pc/local_output.h"
#include "platform/sysop_terminal/renderer.h"
#include "tests/platform/pc/screen_fixture.h"
#include "tests/support/files.h"

namespace {

using screen_test::Attr;
using screen_test::CursorText;
using screen_test::Row;
using screen_test::ScreenFixture;

// Rows a case leaves out are not compared, and an empty text asks for a blank row. Row() strips
// trailing blanks, so a written space at the end of a row looks the same as an erased cell; the
// cursor is what tells them apart.
struct ConsoleCase {
  const char* name;
  // The cuts between writes matter: a sequence begun in one write must be finished by the next, so
  // the interpreter's state has to outlive the call.
  std::vector<std::string> writes;                // written to CON one after another
  std::vector<std::pair<int, std::string>> rows;  // row (from 1) -> text
  std::string cursor;                             // "column,row"
};

class ConsoleTable : public ScreenFixture {};

TEST_F(ConsoleTable, BytesInScreenOut) {
  // Each of the 26 lines ends in CR LF. The LF after L25 scrolls from row 25, and so does the one
  // after L26, so two lines are lost: L3 is on top, L26 on row 24 and row 25 is blank.
  std::string twentySix;
  for (int i = 1; i <= 26; ++i) twentySix += "L" + std::to_string(i) + "\r\n";
  // The relative moves, traced: from column 10, row 10, up 3 gives row 7, left 2 gives column 8,
  // right 999 stops at column 80, down 1 gives row 8. The star fills column 80 and the cursor
  // wraps to 1,9.
  const std::vector<ConsoleCase> cases = {
      {"plain lines", {"Hello\r\nWorld"}, {{1, "Hello"}, {2, "World"}}, "6,2"},
      {"LF keeps the column", {"ab\ncd"}, {{1, "ab"}, {2, "  cd"}}, "5,2"},
      {"scrolls at the bottom", {twentySix}, {{1, "L3"}, {24, "L26"}, {25, ""}}, "1,25"},
      {"ESC[2J clears and homes", {"junk\r\nmore", "\x1b[2J", "X"}, {{1, "X"}, {2, ""}}, "2,1"},
      {"cursor position", {"\x1b[5;10HX"}, {{5, "         X"}}, "11,5"},
      {"position defaults and clamps", {"\x1b[99;99H", "\x1b[HA", "\x1b[;3HB"}, {{1, "A B"}}, "4,1"},
      {"relative moves stop at the edges",
       {"\x1b[10;10H\x1b[3A\x1b[2D\x1b[999C\x1b[B*"},
       {{8, std::string(79, ' ') + "*"}},
       "1,9"},
      {"moves do not scroll", {"top\x1b[999B\x1b[999A!"}, {{1, "top!"}}, "5,1"},
      {"save and restore", {"\x1b[3;4H\x1b[s\x1b[20;1Hfar\x1b[uX"}, {{3, "   X"}, {20, "far"}}, "5,3"},
      {"K erases to the end of the line", {"abcdef\x1b[1;3H\x1b[K"}, {{1, "ab"}}, "3,1"},
      {"unknown sequences are swallowed",
       {"a\x1b[?25lb\x1b[6nc\x1b[0;68;\"dir\";13pd\x1b[3Je\x1b[1Jf\x1b[=1hg"},
       {{1, "abcdefg"}},
       "8,1"},
      {"a sequence split over writes", {"\x1b", "[", "3", ";", "5H", "Z"}, {{3, "    Z"}}, "6,3"},
      {"ESC without [ is dropped", {"a\x1bxb"}, {{1, "axb"}}, "4,1"},
      {"a control byte ends a sequence", {"\x1b[12\nX"}, {{2, "X"}}, "2,2"},
      {"huge parameters clamp", {"\x1b[99999999999999999999;5HQ"}, {{25, "    Q"}}, "6,25"},
      {"TAB to the next eighth column", {"ab\tc\t\td"}, {{1, "ab      c               d"}}, "26,1"},
      {"wrap at column 80", {std::string(81, 'w')}, {{1, std::string(80, 'w')}, {2, "w"}}, "2,2"},
      {"a long run wraps row by row and scrolls",
       {"\x1b[24;71H" + std::string(10, 'a') + std::string(80, 'b') + "cc"},
       {{22, ""}, {23, std::string(70, ' ') + std::string(10, 'a')}, {24, std::string(80, 'b')}, {25, "cc"}},
       "3,25"},
      {"wrap off keeps the last column",
       {"\x1b[=7l" + std::string(79, 'a') + "bcd"},
       {{1, std::string(79, 'a') + "d"}, {2, ""}},
       "80,1"},
      {"BS stops at the left edge", {"ab\b\b\bX"}, {{1, "Xb"}}, "2,1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp runs once per test, not per case. Without this reset, a mode such as wrap off, or the
    // cursor and text of one case, would leak into the next.
    Reset(platform::VideoAdapter::Vga);
    for (const auto& w : c.writes) platform::LocalConsoleWrite(w);
    for (const auto& [y, text] : c.rows) EXPECT_EQ(Row(y), text) << "row " << y;
    EXPECT_EQ(CursorText(), c.cursor);
  }
}

// The attribute byte holds the background in its high half and the foreground in its low half.
// ANSI and PC number colours differently: 31 (red) becomes 4 and 34 (blue) becomes 1. So 1;33;44
// is yellow 6 plus 8 for bold on blue 1, 0x1E. Code 8 hides text by making the foreground equal
// the background, hence 0x55.
TEST_F(ConsoleTable, SgrGivesPcAttributes) {
  struct Sgr {
    std::string sequence;
    int attribute;
  };
  // In the last case the 35 comes after more than sixteen parameters. Were it obeyed, the result
  // would be 0x0D; bold on the default grey gives 0x0F.
  const std::vector<Sgr> cases = {
      // clang-format off
      {"", 0x07},           {"\x1b[1;33;44m", 0x1E}, {"\x1b[31m", 0x04},     {"\x1b[34m", 0x01},
      {"\x1b[36;41m", 0x43}, {"\x1b[1;37m", 0x0F},   {"\x1b[7m", 0x70},      {"\x1b[5;32m", 0x82},
      {"\x1b[33;44m\x1b[0m", 0x07}, {"\x1b[33;44m\x1b[m", 0x07}, {"\x1b[8;32;45m", 0x55},
      // clang-format on
      {"\x1b[1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;35m", 0x0F},  // past the 16th: ignored
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sequence);
    Reset(platform::VideoAdapter::Vga);
    // A colour sequence changes no cell by itself, so a character is written to carry the
    // attribute onto the screen.
    platform::LocalConsoleWrite(c.sequence + "X");
    EXPECT_EQ(Attr(1, 1), c.attribute);
  }
}

// Blue over the default grey is 0x17, and the clear fills all cells with it. The LF on row 25 then
// scrolls: the new bottom row takes the now current green, 0x27, while the old one moves up to row
// 24 with its 0x17 intact.
TEST_F(ConsoleTable, ClearAndScrollUseTheCurrentAttribute) {
  platform::LocalConsoleWrite("\x1b[44m\x1b[2J");
  EXPECT_EQ(Attr(80, 25), 0x17);
  platform::LocalConsoleWrite("\x1b[25;1H\x1b[42m\n");
  EXPECT_EQ(Attr(1, 25), 0x27);
  EXPECT_EQ(Attr(1, 24), 0x17);
}

TEST_F(ConsoleTable, EveryByteIsSafeAndTheScreenStays80By25) {
  std::string all;
  for (int round = 0; round < 4; ++round) {
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    // The second sequence opens a quote and never closes it, so the following round, and the write
    // after the loop, begin while the interpreter is still inside a string.
    all += "\x1b[" + std::string(300, '9') + "\x1b[\"" + std::string(300, 'q');  // cut off, overlong
  }
  platform::LocalConsoleWrite(all);
  platform::LocalScreenWrite(all);
  const platform::CursorPos c = platform::Cursor();
  EXPECT_GE(c.column, 0);
  EXPECT_LT(c.column, 80);
  EXPECT_GE(c.row, 0);
  EXPECT_LT(c.row, 25);
  // Still obeys sequences afterwards.
  platform::LocalConsoleWrite("\x1b[0m\x1b[2Jok");
  EXPECT_EQ(Row(1), "ok");
  EXPECT_EQ(CursorText(), "3,1");
}

// Control bytes with no action of their own are drawn as code page 437 glyphs, one cell each, and
// are stored in the cell unchanged.
TEST_F(ConsoleTable, GlyphBytesBecomeCells) {
  platform::LocalConsoleWrite("\x01\x02\x7f\xc9\xcd\xbb");
  EXPECT_EQ(Row(1), "\x01\x02\x7f\xc9\xcd\xbb");
}

TEST_F(ConsoleTable, TapSeesTheBytesAndTheScreenStillGetsThem) {
  std::string seen;
  // The lambda refers to a local string, so the tap must not outlive this test; the fixture's
  // TearDown removes it.
  platform::SetConsoleTapForTest([&](std::string_view b) { seen.append(b); });
  platform::LocalConsoleWrite("\x1b[1mHi");
  platform::LocalConsoleWrite("!");
  EXPECT_EQ(seen, "\x1b[1mHi!");
  EXPECT_EQ(Row(1), "Hi!");
}

// ANSI.SYS would answer 6n by typing the cursor position, and would bind a string to a key for the
// p sequences. Here both must leave the BIOS buffer empty, and no part of the quoted text may
// show.
TEST_F(ConsoleTable, KeyReassignmentAndStatusReportsTypeNothing) {
  platform::LocalConsoleWrite("\x1b[6n\x1b[65;\"rm -rf\"p\x1b[0;59;\"x\";13p");
  EXPECT_FALSE(platform::BiosKeyWaiting());
  EXPECT_EQ(Row(1), "");
}

class Teletype : public ScreenFixture {};

// BS only moves the cursor: after abc two of them put it on the b, which X replaces. ESC takes a
// cell like any other glyph, so "next" and the four bytes of the sequence fill eight cells and
// leave the cursor in column 9.
TEST_F(Teletype, ControlsActAndAnsiIsNotInterpreted) {
  // The bell is checked as a difference, so rings counted before this test don't matter.
  const long bells = platform::SysopBellCount();
  platform::LocalScreenWrite("abc\b\bX\a\r\nnext\x1b[2J");
  EXPECT_EQ(Row(1), "aXc");
  EXPECT_EQ(Row(2), "next\x1b[2J");
  EXPECT_EQ(CursorText(), "9,2");
  EXPECT_EQ(platform::SysopBellCount(), bells + 1);
}

// The blue set through the console must not colour teletype output. After the scroll, row 24 holds
// the grey t and row 25 is a new grey row, while row 23 still has the 0x17 of the clear.
TEST_F(Teletype, WritesInGreyAndScrollsWithIt) {
  platform::LocalConsoleWrite("\x1b[44m\x1b[2J");
  platform::LocalScreenWrite("\x1b[25;1H");  // shown, not obeyed
  platform::SetCursor(0, 24);
  platform::LocalScreenWrite("t\r\n");
  EXPECT_EQ(Row(24), "t");
  EXPECT_EQ(Attr(1, 24), 0x07);
  EXPECT_EQ(Attr(1, 25), 0x07);
  EXPECT_EQ(Attr(1, 23), 0x17);
}

// Cell and cursor coordinates count from 0 and the door's from 1: the X at 10;20 is cell 19,9.
// With Y after it, the next column is 22.
TEST_F(Teletype, SharesTheCursorWithTheConsole) {
  platform::LocalConsoleWrite("\x1b[10;20H");
  platform::LocalScreenWrite("X");
  EXPECT_EQ(platform::ScreenCell(19, 9).character, 'X');
  platform::LocalConsoleWrite("Y");
  EXPECT_EQ(Row(10), std::string(19, ' ') + "XY");
  EXPECT_EQ(terminal::ScreenWhereX(), 22);
  EXPECT_EQ(terminal::ScreenWhereY(), 10);
}

// The wrap comes with the 80th character, not with the 81st. The BIOS call, function 0x0E with the
// character in the low byte, then continues at that same cursor.
TEST_F(Teletype, WrapsAtColumn80AndBiosTeletypeIsTheSamePath) {
  platform::LocalScreenWrite(std::string(80, '-'));
  EXPECT_EQ(CursorText(), "1,2");
  platform::VideoRegs r;
  r.ax = 0x0E00 | 'k';
  platform::BiosVideo(r);
  EXPECT_EQ(Row(2), "k");
}

TEST_F(Teletype, StdoutScreenGivesLinuxLineEnds) {
  testing_support::TempDir dir;
  const std::string path = dir / "out.txt";
  // Descriptor 1 is about to point at the file, so text already buffered must go out to the old
  // target first. The flush before the descriptor is restored does the same for the text under
  // test, which would otherwise miss the file.
  std::fflush(stdout);
  const int saved = dup(1);
  FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  dup2(fileno(f), 1);
  platform::UseStdoutScreen();
  platform::LocalScreenWrite("Line one\r\nLine two\r\n\x82t\xc9\r\n");
  platform::LocalConsoleWrite("con\r\n");
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  std::fclose(f);
  EXPECT_EQ(testing_support::ReadFile(path), "Line one\nLine two\n\xc3\xa9t\xe2\x95\x94\ncon\n");
  EXPECT_EQ(Row(1), "");  // nothing reached the emulated screen
}

class Video : public ScreenFixture {};

// Only the VGA case answers the two later kinds of probe. A service that is absent must leave the
// registers as they were, which is how the caller tells the adapters apart.
TEST_F(Video, ModeAndProbesPerAdapter) {
  struct Case {
    platform::VideoAdapter adapter;
    int mode;
    bool probesAnswer;
    std::uint16_t segment;
    bool snow;
  };
  const std::vector<Case> cases = {
      {platform::VideoAdapter::Vga, 3, true, 0xB800, false},
      {platform::VideoAdapter::Cga, 3, false, 0xB800, true},
      {platform::VideoAdapter::Mono, 7, false, 0xB000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    Reset(c.adapter);
    platform::VideoRegs r;
    r.ax = 0x0F00;
    platform::BiosVideo(r);
    EXPECT_EQ(r.ax & 0xFF, c.mode);
    EXPECT_EQ(r.ax >> 8, 80);
    r = {};
    r.ax = 0x1C00;
    r.cx = 7;
    platform::BiosVideo(r);
    EXPECT_EQ((r.ax & 0xFF) == 0x1C, c.probesAnswer);
    r = {};
    r.ax = 0x1200;
    r.bx = 0x32;
    platform::BiosVideo(r);
    EXPECT_EQ((r.ax & 0xFF) == 0x12, c.probesAnswer);
    r = {};
    r.ax = 0x1200;
    r.bx = 0x10;
    // A marker value: any answer to this call overwrites CX, so an unchanged 0xFFFF means nobody
    // answered.
    r.cx = 0xFFFF;
    platform::BiosVideo(r);
    EXPECT_EQ(r.cx != 0xFFFF, c.probesAnswer);
    // Reset() has already run the door's own detection, so these two lines check what it
    // concluded, independently of the probes above.
    EXPECT_EQ(terminal::VideoSegment(), c.segment);
    EXPECT_EQ(terminal::SnowCheck(), c.snow);
  }
}

// The row is in the high byte of DX and the column in the low byte, both from 0, so 12 and 40 read
// back as row 13, column 41. The second call reuses AX and so relies on the first leaving it
// alone.
TEST_F(Video, CursorServices) {
  platform::VideoRegs r;
  r.ax = 0x0200;
  r.dx = (12 << 8) | 40;
  platform::BiosVideo(r);
  EXPECT_EQ(terminal::ScreenWhereX(), 41);
  EXPECT_EQ(terminal::ScreenWhereY(), 13);
  r.dx = (200 << 8) | 200;  // clamped
  platform::BiosVideo(r);
  EXPECT_EQ(CursorText(), "80,25");
}

// The two retrace bits, 0x01 and 0x08, must both flip on each read and no others may. A loop
// polling for either level therefore ends instead of hanging.
TEST_F(Video, CgaStatusRetraceBitsToggle) {
  const std::uint8_t a = platform::CgaStatusRead();
  const std::uint8_t b = platform::CgaStatusRead();
  EXPECT_EQ(a ^ b, 0x09);
}

// The 100 characters run through the alphabet so that a shifted or wrapped row would show. The
// cursor set at 5,5 from 0 must still read 6,6 from 1.
TEST_F(Video, WriteAtWritesEightyCellsAndLeavesTheCursor) {
  platform::SetCursor(5, 5);
  std::string text;
  for (int i = 0; i < 100; ++i) text += static_cast<char>('A' + i % 26);
  platform::LocalScreenWrite("");
  terminal::WriteAt(1, 4, 14, 1, text);
  EXPECT_EQ(Row(4), text.substr(0, 80));
  EXPECT_EQ(Row(5), "");  // nothing beyond the 80th character
  EXPECT_EQ(Attr(1, 4), 0x1E);
  EXPECT_EQ(Attr(80, 4), 0x1E);
  EXPECT_EQ(CursorText(), "6,6");
}

// Columns 75 to 80 have room for six characters, hence 012345. Starting at column -2, the letters
// a, b and c fall on -2, -1 and 0 and are cut, and d lands in column 1.
TEST_F(Video, WriteAtClipsAtTheRowEndAndOutsideTheScreen) {
  terminal::WriteAt(75, 1, 7, 0, "0123456789");
  EXPECT_EQ(Row(1), std::string(74, ' ') + "012345");
  EXPECT_EQ(Row(2), "");
  terminal::WriteAt(1, 0, 7, 0, "none");
  terminal::WriteAt(1, 26, 7, 0, "none");
  terminal::WriteAt(-2, 3, 7, 0, "abcd");
  EXPECT_EQ(Row(3), "d");
}

// A row is 80 words or 160 bytes, so row 2, column 3 lies at 160 + 4. White 15 on red 4 makes the
// high byte 0x4F. The segment this adapter lacks reads as 0xFFFF.
TEST_F(Video, WriteAtGoesToTheWordsOfTheSegment) {
  terminal::WriteAt(3, 2, 15, 4, "Q");
  EXPECT_EQ(platform::VideoPeek(0xB800, 160 + 4), 0x4F00 | 'Q');
  EXPECT_EQ(platform::VideoPeek(0xB000, 160 + 4), 0xFFFF);
}

TEST_F(Video, MonochromeWritesToB000) {
  Reset(platform::VideoAdapter::Mono);
  terminal::WriteAt(1, 1, 7, 0, "mono");
  EXPECT_EQ(platform::VideoPeek(0xB000, 0), 0x0700 | 'm');
  EXPECT_EQ(platform::VideoPeek(0xB800, 0), 0xFFFF);
  EXPECT_EQ(terminal::ReadScreenChar(4, 1), 'o');
  EXPECT_EQ(Row(1), "mono");
}

TEST_F(Video, CgaWritesWithRetraceWaitsStillLand) {
  Reset(platform::VideoAdapter::Cga);
  // Without snow checking on, the writes below would not take the path with the retrace waits and
  // the test would prove nothing.
  ASSERT_TRUE(terminal::SnowCheck());
  terminal::WriteAt(1, 25, 14, 1, std::string(80, '#'));
  EXPECT_EQ(Row(25), std::string(80, '#'));
  EXPECT_EQ(terminal::ReadScreenChar(80, 25), '#');
}

// Steps of 17 give 0x00, 0x11 up to 0xFF, where foreground equals background: the character can't
// be seen but must still be read. 0xDB must come back as a positive value, and columns off the
// screen read as a blank.
TEST_F(Video, ReadScreenCharWhateverTheAttribute) {
  for (int attr = 0; attr < 256; attr += 17) {
    terminal::WriteAt(10, 7, attr & 0x0F, attr >> 4, "\xdb");
    EXPECT_EQ(terminal::ReadScreenChar(10, 7), 0xDB);
  }
  EXPECT_EQ(terminal::ReadScreenChar(0, 7), ' ');
  EXPECT_EQ(terminal::ReadScreenChar(81, 7), ' ');
}

// Styles 2, 4, 7 and 9 draw the double line, character 205; the others in the range draw the
// single one, 196.
TEST_F(Video, DrawHLineStyles) {
  for (int style = 0; style <= 10; ++style) {
    SCOPED_TRACE(style);
    const bool doubled = style == 2 || style == 4 || style == 7 || style == 9;
    terminal::DrawHLine(1, 80, 3, 14, 1, static_cast<std::uint8_t>(style));
    EXPECT_EQ(Row(3), std::string(80, static_cast<char>(doubled ? 205 : 196)));
    EXPECT_EQ(Attr(40, 3), 0x1E);
  }
  Reset(platform::VideoAdapter::Vga);
  terminal::DrawHLine(20, 11, 1, 7, 0, 2);  // |11 - 20| + 1 = 10 from column 20
  EXPECT_EQ(Row(1), std::string(19, ' ') + std::string(10, '\xcd'));
}

// The background is shifted up four bits and keeps all of them, so 15 on 15 fills the byte.
TEST_F(Video, ColorAttr) {
  EXPECT_EQ(terminal::ColorAttr(14, 1), 0x1E);
  EXPECT_EQ(terminal::ColorAttr(7, 0), 0x07);
  EXPECT_EQ(terminal::ColorAttr(15, 15), 0xFF);
}

// The cursor is on row 10, so the two bars go to rows 11 and 12 and the cursor ends on 13. The
// notice has 19 characters and starts after 30 blanks, the other line has 43 and starts after 18.
// The colour checks at columns 1 and 80 show that the bars span the row.
TEST_F(Video, ShowTransferStatus) {
  platform::LocalScreenWrite("\x1b[Hheader");  // row 1
  platform::SetCursor(6, 9);
  terminal::ShowTransferStatus("KIOSKA download", "Bob Smith", 42);
  const std::string notice = "\x04 KIOSKA download \x04";
  const std::string who = "Bob Smith logged on with 42 minutes left...";
  EXPECT_EQ(Row(11), std::string((80 - notice.size()) / 2, ' ') + notice);
  EXPECT_EQ(Row(12), std::string((80 - who.size()) / 2, ' ') + who);
  EXPECT_EQ(Attr(1, 11), 0x1E);
  EXPECT_EQ(Attr(80, 12), 0x1E);
  EXPECT_EQ(CursorText(), "1,13");
}

TEST_F(Video, RunErrorReportsGoToTheLocalScreenAndHeadlessAlsoToStderr) {
  if (isatty(0) && isatty(1)) GTEST_SKIP() << "needs no sysop's terminal (run it under ctest)";
  terminal::InitLocalScreen();
  testing::internal::CaptureStderr();
  // HaltCaught turns the halt into a return value; the checks that follow need the process to go
  // on.
  EXPECT_EQ(platform::HaltCaught([] { platform::RunError(103); }), 103);
  // No file call failed with 103: the line names no file.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            std::string(program_invocation_short_name) + ": Runtime error 103\n");
  EXPECT_EQ(Row(1), "Runtime error 103");
  EXPECT_EQ(CursorText(), "1,2");
  // The fixture's own steps don't name the sink, so the test clears it itself.
  platform::SetRunErrorSink(nullptr);
}

// Checks both directions for all 128 upper bytes, so no two of them may share a Unicode character.
TEST(Cp437, UpperHalfMatchesTheSystemsCodePage) {
  iconv_t cd = iconv_open("UTF-32LE", "IBM437");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  for (int b = 0x80; b <= 0xFF; ++b) {
    char in = static_cast<char>(b);
    char32_t out = 0;
    // iconv advances the pointers and counts down the lengths it is given, so they are set up anew
    // for each byte.
    char* ip = &in;
    char* op = reinterpret_cast<char*>(&out);
    size_t il = 1, ol = 4;
    ASSERT_NE(iconv(cd, &ip, &il, &op, &ol), static_cast<size_t>(-1));
    EXPECT_EQ(static_cast<std::uint32_t>(platform::Cp437ToUnicode(static_cast<std::uint8_t>(b))),
              static_cast<std::uint32_t>(out))
        << "byte " << b;
    EXPECT_EQ(platform::UnicodeToCp437(out), b);
  }
  iconv_close(cd);
}

// The mapping is deliberately one-way here: byte 0x01 shows as a face, but a typed face gives -1
// and not Ctrl-A. Plain ASCII such as A maps to itself, while a control character is refused.
TEST(Cp437, GlyphsOfTheControlRangeAreNotTakenBack) {
  EXPECT_EQ(platform::Cp437ToUnicode(0x01), U'\u263A');
  EXPECT_EQ(platform::Cp437ToUnicode(0x7F), U'\u2302');
  EXPECT_EQ(platform::UnicodeToCp437(U'\u263A'), -1);
  EXPECT_EQ(platform::UnicodeToCp437(U'\n'), -1);
  EXPECT_EQ(platform::UnicodeToCp437(U'A'), 'A');
  EXPECT_EQ(platform::UnicodeToCp437(U'\u20AC'), -1);  // the euro is not in the code page
}

}  // namespace
