// The door on a socat pty pair (a virtual null modem), the way a board with a
// serial line hands a caller over by device path, and what people see: a
// terminal program (picocom behind luit for code page 437) as the caller, and
// the sysop's local screen with the door running in tmux.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "tests/e2e/remote_fixture.h"
#include "tests/support/door_texts.h"
#include "tests/support/files.h"
#include "tests/support/session.h"

namespace {

using namespace remote_test;
using testing_support::DoorInfoFile;
using testing_support::DoorProcess;
using testing_support::MainMenuPrompt;
using testing_support::OnScreen;
using testing_support::PressAnyKey;
using testing_support::ShellQuote;
using testing_support::TempDir;
using testing_support::TmuxSession;

bool HavePeers(std::initializer_list<const char*> programs) {
  for (const char* p : programs) {
    if (!testing_support::HaveProgram(p)) return false;
  }
  return true;
}

// The door, headless, with COM1 on the door's side of the pty pair.
std::unique_ptr<DoorProcess> StartDoor(const TempDir& dir, const PtyPair& pair, const DoorInfoFile& info) {
  testing_support::WriteDoorInfo(dir.path(), info);
  DoorProcess::Options o;
  o.dir = dir.path();
  o.args = {"/NOLOG"};
  o.withLine = false;
  o.env = {"KIOSKA_COM1=" + pair.DoorPath()};
  return std::make_unique<DoorProcess>(o);
}

TEST(PtyCall, FromTitleToQuitThenTheCallerStaysWithTheBoard) {
  if (!HavePeers({"socat"})) GTEST_SKIP() << "socat is not installed";
  TempDir dir;
  PtyPair pair(dir.path());
  ASSERT_TRUE(pair.WaitForCallerSide());
  testing_support::CallerLine caller(OpenRawTty(pair.CallerPath()));
  ASSERT_GE(caller.CallerFd(), 0);
  ASSERT_TRUE(pair.WaitForDoorSide());
  // The board holds the line too, as the board of a serial line does.
  const int board = OpenRawTty(pair.DoorPath());
  ASSERT_GE(board, 0);
  auto door = StartDoor(dir, pair, CallerInfo());

  ASSERT_TRUE(caller.WaitFor(PressAnyKey)) << caller.Received();
  EXPECT_EQ(caller.Received().substr(0, TitleLines(false).size()), TitleLines(false));
  caller.Send("x");
  ASSERT_TRUE(caller.WaitFor("Enter Choice")) << caller.Received();
  caller.Send("q");
  ASSERT_TRUE(caller.WaitFor("One second please...\r\n")) << caller.Received();
  EXPECT_EQ(door->Wait(), 0);
  const std::string tail = MenuThenQuit(PlainMenuBanner(), 60);
  const std::string& got = caller.Received();
  ASSERT_GE(got.size(), tail.size());
  EXPECT_EQ(got.substr(got.size() - tail.size()), tail);

  const std::string back = "Back on the board.\r\n";
  ASSERT_EQ(write(board, back.data(), back.size()), static_cast<ssize_t>(back.size()));
  EXPECT_TRUE(caller.WaitFor(back, 5000));
  close(board);
}

TEST(PtyCall, TheCallerHangingUpEndsTheDoor) {
  if (!HavePeers({"socat"})) GTEST_SKIP() << "socat is not installed";
  TempDir dir;
  PtyPair pair(dir.path());
  ASSERT_TRUE(pair.WaitForCallerSide());
  testing_support::CallerLine caller(OpenRawTty(pair.CallerPath()));
  ASSERT_TRUE(pair.WaitForDoorSide());
  auto door = StartDoor(dir, pair, CallerInfo());
  ASSERT_TRUE(caller.WaitFor(PressAnyKey)) << caller.Received();
  caller.CloseLine();
  EXPECT_EQ(door->Wait(), 0);
}

// A person calling with picocom: the box and the menu as they appear on a
// terminal that shows code page 437 (through luit).
TEST(TerminalCaller, SeesTheWelcomeBoxAndTheMenu) {
  if (!HavePeers({"socat", "tmux", "picocom", "luit"})) GTEST_SKIP() << "socat, tmux, picocom or luit is missing";
  for (const bool ansi : {false, true}) {
    SCOPED_TRACE(ansi ? "ansi" : "plain");
    TempDir dir;
    PtyPair pair(dir.path());
    ASSERT_TRUE(pair.WaitForCallerSide());
    TmuxSession term(dir.path(),
                     "luit -encoding CP437 -- picocom -q --nolock -b 38400 " + ShellQuote(pair.CallerPath()));
    ASSERT_TRUE(pair.WaitForDoorSide());
    DoorInfoFile info = CallerInfo();
    info.ansi = ansi;
    auto door = StartDoor(dir, pair, info);

    ASSERT_TRUE(term.WaitForScreen(PressAnyKey)) << term.Capture();
    const std::string box = term.Capture();
    std::string rule;
    for (int i = 0; i < 53; ++i) rule += "═";
    std::string shadow;
    for (int i = 0; i < 56; ++i) shadow += "█";
    if (!ansi) {
      EXPECT_NE(box.find("    ╔" + rule + "╗\n"), std::string::npos) << box;
      EXPECT_NE(box.find("    ║            Welcome to the KIOSKA Door               ║██\n"), std::string::npos) << box;
      EXPECT_NE(box.find("    ╚" + rule + "╝██\n"), std::string::npos) << box;
      EXPECT_NE(box.find("     " + shadow + "\n"), std::string::npos) << box;
    } else {
      EXPECT_NE(box.find("Welcome to the KIOSKA Door "), std::string::npos) << box;
      EXPECT_NE(box.find("    " + shadow), std::string::npos) << box;  // the box's bottom shadow
    }
    EXPECT_NE(box.find("KIOSKA Maintenance Door - Version 4.2ß"), std::string::npos) << box;

    term.SendLiteral("x");
    ASSERT_TRUE(term.WaitForScreen(OnScreen(MainMenuPrompt))) << term.Capture();
    const std::string menu = term.Capture();
    EXPECT_NE(menu.find("The KIOSKA Door - Main Menu"), std::string::npos) << menu;
    EXPECT_NE(menu.find("<D>... Download the ads to your PC"), std::string::npos) << menu;
    EXPECT_NE(menu.find("<Q>... Return to BBS"), std::string::npos) << menu;
    EXPECT_NE(menu.find("You have 60 minutes left"), std::string::npos) << menu;
    // Colour sequences are obeyed, never shown.
    EXPECT_EQ(menu.find("[4"), std::string::npos) << menu;
    EXPECT_EQ(menu.find('\x1B'), std::string::npos) << menu;
    if (ansi) {
      EXPECT_NE(term.Capture(true).find("44m"), std::string::npos) << "no blue panel";
    }

    term.SendLiteral("q");
    EXPECT_TRUE(term.WaitForScreen("One second please...")) << term.Capture();
    EXPECT_EQ(door->Wait(), 0);
  }
}

// The sysop's screen: the door in tmux with its local screen on the pane.
TEST(SysopScreen, APortThatCannotBeOpenedGivesTheFourLineReport) {
  if (!HavePeers({"tmux"})) GTEST_SKIP() << "tmux is not installed";
  struct Case {
    const char* comPort;
    std::string line;  // KIOSKA_COMn=...
    std::string stderrLine;
  };
  for (const Case& c :
       {Case{"1", "KIOSKA_COM1=/nonexistent/ttyS9", "kioska: COM1: /nonexistent/ttyS9: No such file or directory"},
        Case{"2", "KIOSKA_COM2=fd:99", "kioska: COM2: fd:99: Bad file descriptor"},
        Case{"1", "KIOSKA_COM1=SFDOORS.DAT", "kioska: COM1: SFDOORS.DAT: not a terminal or a stream socket"}}) {
    SCOPED_TRACE(c.line);
    TempDir dir;
    DoorInfoFile info = CallerInfo();
    info.comPort = c.comPort;
    testing_support::WriteDoorInfo(dir.path(), info);
    TmuxSession sysop(dir.path(), "env -u KIOSKA_COM1 -u KIOSKA_COM2 " + c.line + " " + KIOSKA_BIN + " /NOLOG");
    int status = -1;
    sysop.WaitForEnd(status);
    EXPECT_EQ(status, 8);
    // The door's last screen stays on the sysop's terminal; the line for
    // standard error waits until the screen is no longer drawn there.
    const std::string screen = sysop.CaptureWithHistory();
    EXPECT_NE(screen.find(std::string("Port failed the open - 001\nPort open error: 8\nPortnumber is ") + c.comPort +
                          "\nAborting program...\n\n" + c.stderrLine),
              std::string::npos)
        << screen;
  }
}

TEST(SysopScreen, ALostCarrierLeavesABlankLine) {
  if (!HavePeers({"socat", "tmux"})) GTEST_SKIP() << "socat or tmux is missing";
  TempDir dir;
  PtyPair pair(dir.path());
  ASSERT_TRUE(pair.WaitForCallerSide());
  testing_support::CallerLine caller(OpenRawTty(pair.CallerPath()));
  ASSERT_TRUE(pair.WaitForDoorSide());
  testing_support::WriteDoorInfo(dir.path(), CallerInfo());
  // END marks where the door's last screen, printed at its end, stops.
  TmuxSession sysop(dir.path(), "env KIOSKA_COM1=" + ShellQuote(pair.DoorPath()) + " " + KIOSKA_BIN +
                                    " /NOLOG; code=$?; echo END; exit $code");
  ASSERT_TRUE(caller.WaitFor(PressAnyKey)) << caller.Received();
  ASSERT_TRUE(sysop.WaitForScreen(PressAnyKey)) << sysop.Capture();
  caller.CloseLine();
  int status = -1;
  sysop.WaitForEnd(status);
  EXPECT_EQ(status, 0);
  const std::string screen = sysop.CaptureWithHistory();
  EXPECT_NE(screen.find(PressAnyKey + "\n\nEND\n"), std::string::npos) << screen;
}

}  // namespace
