// The door started as a board starts it: a board directory, the caller on a
// socket as COM1 (or the sysop at a real terminal in tmux), the exact bytes
// the caller receives and the lines left in the caller log.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <sstream>
#include <vector>
#include <string>

#include "tests/support/door_texts.h"
#include "tests/support/files.h"
#include "tests/support/session.h"

namespace {

using testing_support::DoorInfoFile;
using testing_support::DoorProcess;
using testing_support::MainMenuPrompt;
using testing_support::OnScreen;
using testing_support::PressAnyKey;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::TmuxSession;
using testing_support::WriteFile;

std::string Rep(int n, char c) { return std::string(n, c); }

// The plain greeting and menu, laid out from the screens' description.
std::string PlainGreeting(const std::string& welcomeName) {
  const std::string v = "\xBA";
  const std::string shadow = "\xDB\xDB";
  auto row = [&](const std::string& inside, bool withShadow) {
    return "    " + v + inside + Rep(53 - static_cast<int>(inside.size()), ' ') + v + (withShadow ? shadow : "") +
           "\r\n";
  };
  std::string s = "\r\nKIOSKA Maintenance Door - Version 4.2\xE1\r\n\r\n\r\n";
  s += "Welcome to the Kioska door - this is your first time here!\r\n";
  s += "\r\n\r\n";
  s += "    \xC9" + Rep(53, '\xCD') + "\xBB\r\n";
  s += row("", false);
  s += row(Rep(12, ' ') + "Welcome to the KIOSKA Door", true);
  s += row(Rep(8, ' ') + "Classified ads for callers and sysops", true);
  s += row(Rep(9, ' ') + "Post, browse and download want ads", true);
  s += row("", true);
  s += "    \xC8" + Rep(53, '\xCD') + "\xBC" + shadow + "\r\n";
  s += "     " + Rep(56, '\xDB') + "\r\n";
  s += PressAnyKey + "\r\n\r\n\r\n";
  s += "Welcome to the KIOSKA Door, " + welcomeName + "\r\n";
  s += "You have accessed this door 1 times.\r\n";
  s += "There are 0 ads on this database;\r\n";
  s += "You have submitted 0 of those ads.\r\n";
  s += "Opening Databases - please wait... \r\n";
  return s;
}

std::string PlainMenu() {
  auto entry = [](const std::string& text) {
    return Rep(8, ' ') + text + Rep(49 - static_cast<int>(text.size()), ' ') + "\r\n";
  };
  return "\r\n" + Rep(48, ' ') + "\r\n" + "     ------------ The KIOSKA Door - Main Menu -----------\r\n" +
         Rep(57, ' ') + "\r\n" + Rep(57, ' ') + "\r\n" + entry("<1>... View the ads     ( full text )") +
         entry("<2>... Scan the ads     ( short descriptions )") + entry("<3>... Add your own AD") +
         entry("<4>... Edit one of your ADs") + entry("<5>... Delete one of your Ads") +
         entry("<6>... Un-Delete one of your Ads") + entry("<D>... Download the ads to your PC") +
         entry("<Q>... Return to BBS") + Rep(57, ' ') + "\r\n";
}

void PastAnyKey(DoorProcess& door, std::string_view keys) {
  ASSERT_TRUE(door.WaitFor(PressAnyKey));
  door.Send(keys);
}

class Session : public ::testing::Test {
 protected:
  TempDir dir_;
};

TEST_F(Session, RemoteCallerGetsGreetingMenuAndQuit) {
  DoorInfoFile info;
  info.thisTime = "30";
  WriteDoorInfo(dir_.path(), info);
  DoorProcess door({dir_.path(), {"/LOG=" + dir_.path() + "/CALLERS.LOG"}, {}, {}, "", true});
  PastAnyKey(door, "x");
  ASSERT_TRUE(door.WaitFor("]: "));
  door.Send("\r");  // Enter: an empty line, a second's wait, the menu again
  ASSERT_TRUE(door.WaitFor("]: \r\r\n" + PlainMenu() + "\r\nYou have"));
  door.Send("l");  // not a sysop: ignored without echo
  door.Send("q");
  EXPECT_EQ(door.Wait(), 0);
  const std::string prompt = "\r\nYou have 31 minutes left\r\n" + MainMenuPrompt;
  // The minutes may have ticked down by one between the two prompts.
  const std::string got =
      std::regex_replace(door.Received(), std::regex("You have 3[01] minutes"), "You have 31 minutes");
  EXPECT_EQ(got, PlainGreeting("John") + PlainMenu() + prompt + "\r\r\n" + PlainMenu() + prompt + "Q\r\n" +
                     "One second please...\r\n");
  const std::string log = ReadFile(dir_ / "CALLERS.LOG");
  EXPECT_TRUE(std::regex_match(log, std::regex("        John Smith began KIOSKA on \\d\\d-\\d\\d-\\d\\d at "
                                               "\\d\\d:\\d\\d:\\d\\d\r\n        John Smith ended door with Quit\r\n")))
      << log;
}

// For its lifetime the next socketpair made in this process comes out as
// descriptors 9 and 10: whatever the process holds at 9 or 10 is moved away
// (and put back at the end), every free number below 9 is filled.
class NextSocketpairAt9And10 {
 public:
  NextSocketpairAt9And10() {
    for (const int fd : {9, 10}) {
      const int flags = fcntl(fd, F_GETFD);
      if (flags < 0) continue;
      moved_.push_back({fd, fcntl(fd, F_DUPFD_CLOEXEC, 100), flags});
      close(fd);
    }
    while (true) {
      const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (fd < 0) break;
      if (fd >= 9) {
        close(fd);
        break;
      }
      fillers_.push_back(fd);
    }
  }
  ~NextSocketpairAt9And10() {
    for (const int fd : fillers_) close(fd);
    for (const Moved& m : moved_) {
      dup2(m.copy, m.fd);
      fcntl(m.fd, F_SETFD, m.flags);
      close(m.copy);
    }
  }

 private:
  struct Moved {
    int fd, copy, flags;
  };
  std::vector<Moved> moved_;
  std::vector<int> fillers_;
};

// A board hands the line over as fd:10 whatever number its own end had: the
// end that already is 10 reaches the door as well (its close-on-exec flag
// dropped, which a dup2 onto itself would leave set).
TEST_F(Session, TheLineReachesTheDoorWhenTheBoardsEndIsAlready10) {
  WriteDoorInfo(dir_.path(), DoorInfoFile{});
  NextSocketpairAt9And10 numbers;
  DoorProcess door({dir_.path(), {"/NOLOG"}, {}, {}, "", true});
  ASSERT_EQ(door.CallerFd(), 9);  // so the door's end was 10
  ASSERT_NO_FATAL_FAILURE(PastAnyKey(door, "x")) << "exit " << door.Wait() << ": " << door.Output();
  ASSERT_TRUE(door.WaitFor(MainMenuPrompt)) << door.Received();
  door.Send("q");
  EXPECT_EQ(door.Wait(), 0) << door.Output();
}

TEST_F(Session, AnsiCallerGetsColouredBoxAndMenu) {
  DoorInfoFile info;
  info.ansi = true;
  WriteDoorInfo(dir_.path(), info);
  DoorProcess door({dir_.path(), {"/NOLOG"}, {}, {}, "", true});
  PastAnyKey(door, " ");
  ASSERT_TRUE(door.WaitFor("]: "));
  door.Send("Q");
  EXPECT_EQ(door.Wait(), 0);
  const std::string& r = door.Received();
  EXPECT_EQ(r.rfind("\r\n\x1B[0;1mKIOSKA Maintenance Door - Version 4.2\xE1\r\n\r\n\r\n\x1B[0m"
                    "Welcome to the Kioska door - this is your first time here!\r\n\x1B[40m\r\n",
                    0),
            0u);
  EXPECT_NE(r.find("\x1B[39m\x1B[40m\r\n\x1B[1C\x1B[43m" + Rep(62, ' ') + "\x1B[40m\r\n"), std::string::npos);
  EXPECT_NE(r.find(Rep(13, ' ') + "\x1B[0;1;44mWelcome to the KIOSKA Door"), std::string::npos);
  EXPECT_NE(r.find("\x1B[43m\x1B[40m\r\n\x1B[43m\x1B[0m\r\n\x1B[0m" + PressAnyKey), std::string::npos);
  EXPECT_NE(r.find("\r\n\r\n\r\n\x1B[1;35mWelcome to the KIOSKA Door, John\r\n"), std::string::npos);
  EXPECT_NE(r.find("\x1B[39m\x1B[2C\x1B[41m" + Rep(15, ' ') + "\x1B[0;1;41mThe KIOSKA Door - Main Menu" + Rep(16, ' ') +
                   "\x1B[40m\r\n"),
            std::string::npos);
  EXPECT_NE(r.find("\x1B[41m\x1B[2C  \x1B[44m <6>... Un-delete one of your Ads" + Rep(51 - 32, ' ') +
                   "\x1B[2C\x1B[41m  \x1B[40m\r\n"),
            std::string::npos);
  EXPECT_NE(r.find("\x1B[41m\x1B[0m\r\n\x1B[0m\r\nYou have "), std::string::npos);
}

TEST_F(Session, KeyDuringTheBannerIsTakenAsTheChoice) {
  DoorInfoFile info;
  WriteDoorInfo(dir_.path(), info);
  DoorProcess door({dir_.path(), {"/NOLOG"}, {}, {}, "", true});
  PastAnyKey(door, "xq");  // the second key arrives while the banner is drawn
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_NE(door.Received().find("]: Q\r\nOne second please...\r\n"), std::string::npos);
}

TEST_F(Session, LogLinesGoToTheFallbackWhenTheLogCannotBeOpened) {
  DoorInfoFile info;
  WriteDoorInfo(dir_.path(), info);
  // A directory that does not exist: every line goes to the fallback log in
  // the start directory (drive C: unmapped), without the eight blanks.
  DoorProcess door({dir_.path(), {"/LOG=" + dir_.path() + "/missing/CALLERS.LOG"}, {}, {}, "", true});
  PastAnyKey(door, "xq");
  EXPECT_EQ(door.Wait(), 0);
  const std::string log = ReadFile(dir_ / "PRIVATE.LOG");
  EXPECT_TRUE(
      std::regex_match(log, std::regex("John Smith began KIOSKA on [^\r]*\r\nJohn Smith ended door with Quit\r\n")))
      << log;
}

TEST_F(Session, NoLogWritesNothingEvenWithALogValue) {
  DoorInfoFile info;
  WriteDoorInfo(dir_.path(), info);
  DoorProcess door({dir_.path(), {"/NOLOG", "/LOG=CALLERS.LOG"}, {}, {}, "", true});
  PastAnyKey(door, "xq");
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_FALSE(testing_support::FileExists(dir_ / "CALLERS.LOG"));
  EXPECT_FALSE(testing_support::FileExists(dir_ / "PRIVATE.LOG"));
}

TEST_F(Session, AnExistingLogThatCannotBeOpenedIsLeftAsItWas) {
  if (!testing_support::HaveProgram("setpriv")) GTEST_SKIP() << "setpriv is not installed";
  DoorInfoFile info;
  WriteDoorInfo(dir_.path(), info);
  chmod(dir_.path().c_str(), 0777);
  WriteFile(dir_ / "CALLERS.LOG", "old line\r\n");
  chmod((dir_ / "CALLERS.LOG").c_str(), 0444);
  chmod((dir_ / "SFDOORS.DAT").c_str(), 0644);
  // As an ordinary user (the tests may run as root, for whom nothing is
  // read-only).
  DoorProcess door({dir_.path(),
                    {"/LOG=CALLERS.LOG"},
                    {},
                    {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"},
                    "",
                    true});
  PastAnyKey(door, "xq");
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_EQ(ReadFile(dir_ / "CALLERS.LOG"), "old line\r\n");
  EXPECT_NE(ReadFile(dir_ / "PRIVATE.LOG").find("John Smith ended door with Quit\r\n"), std::string::npos);
}

TEST_F(Session, PortThatCannotBeOpenedGivesTheFourLineReport) {
  DoorInfoFile info;
  info.comPort = "2";
  WriteDoorInfo(dir_.path(), info);
  // COM2 names nothing: the port has no UART.
  TmuxSession t(dir_.path(), std::string("env KIOSKA_COM2=") + dir_.path() + "/nothing " + KIOSKA_BIN + " /NOLOG");
  int status = -1;
  t.WaitForEnd(status);
  EXPECT_EQ(status, 8);
  const std::string screen = t.CaptureWithHistory();
  EXPECT_NE(screen.find("Port failed the open - 001\nPort open error: 8\nPortnumber is 2\nAborting program..."),
            std::string::npos)
      << screen;
}

TEST_F(Session, MissingDoorInformationStopsWithItsReport) {
  TmuxSession t(dir_.path(), std::string(KIOSKA_BIN) + " /NOLOG /DAT=NOWHERE.DAT");
  int status = -1;
  t.WaitForEnd(status);
  EXPECT_EQ(status, 2);
  EXPECT_NE(t.CaptureWithHistory().find("Unable to find NOWHERE.DAT\n2: File not found"), std::string::npos)
      << t.CaptureWithHistory();
}

TEST_F(Session, LocalSysopCallInATerminal) {
  // The local-mode file makes the sysop the caller (level 999); the board's
  // files make 100 the sysop level, so L is offered.
  mkdir((dir_ / "sf").c_str(), 0755);
  testing_support::WriteBoardSystemFiles(dir_ / "sf", dir_ / "sf", dir_ / "sf", 100);
  TmuxSession t(dir_.path(),
                std::string("env KX=YES ") + KIOSKA_BIN + " /L /NOLOG /DEBUG \"/P=" + dir_.path() + "/sf\"");
  ASSERT_TRUE(t.WaitForScreen(PressAnyKey)) << t.Capture();
  EXPECT_NE(t.Capture().find("<<<<<     Running this program locally     >>>>>"), std::string::npos);
  EXPECT_NE(t.Capture().find("SFDOORS.DAT processed!"), std::string::npos);
  EXPECT_NE(t.Capture().find("Port not opened - a local connection is made"), std::string::npos);
  EXPECT_NE(t.Capture().find("\u2554\u2550\u2550"), std::string::npos);  // the box, as the sysop sees it
  t.SendLiteral("x");
  ASSERT_TRUE(t.WaitForScreen("Enter Choice [1 2 3 4 5 6 D Q L]:")) << t.Capture();
  // 255 minutes from the start: 256 while the first second runs (a started
  // minute counts whole), 255 after it.
  EXPECT_TRUE(std::regex_search(t.Capture(), std::regex("You have 25[56] minutes left"))) << t.Capture();
  t.SendLiteral("q");
  ASSERT_TRUE(t.WaitForScreen("One second please...")) << t.Capture();
  int status = -1;
  t.WaitForEnd(status);
  EXPECT_EQ(status, 0);
  const std::string written = ReadFile(dir_ / "SFDOORS.DAT");
  EXPECT_EQ(written.substr(0, 20), "0\r\nSysop\r\nSysop\r\nSys");
  EXPECT_NE(written.find("\r\n" + dir_.path() + "/sf\\\r\nFALSE\r\n999\r\n"), std::string::npos) << written;
}

TEST_F(Session, LocalCallEndsWhenTheSysopsTerminalCloses) {
  DoorInfoFile info;
  info.baudRate = "0";
  WriteDoorInfo(dir_.path(), info);
  // The sanitized door's leak check at exit was seen to spin for good once
  // its terminal had gone; the door's leaks are every other test's to find.
#ifdef KIOSKA_SANITIZED
  const std::string noLeakCheck = "ASAN_OPTIONS=detect_leaks=0 ";
#else
  const std::string noLeakCheck;
#endif
  TmuxSession t(dir_.path(), "sh -c 'echo $$ > door.pid; " + noLeakCheck + "exec " + KIOSKA_BIN + " /NOLOG'");
  ASSERT_TRUE(t.WaitForScreen(PressAnyKey)) << t.Capture();
  const pid_t pid = std::atoi(ReadFile(dir_ / "door.pid").c_str());
  ASSERT_GT(pid, 0);
  t.KillServer();
  // Not the three-minute idle limit: the call is over at once. A minute is
  // a deadline only a hang reaches, however loaded the machine. The door is
  // init's child once its terminal is gone, and init may reap it only much
  // later: a zombie has ended.
  const bool gone = testing_support::WaitUntil([&] { return testing_support::ProcessGone(pid); }, 60000);
  EXPECT_TRUE(gone) << ReadFile("/proc/" + std::to_string(pid) + "/stat")
                    << ReadFile("/proc/" + std::to_string(pid) + "/wchan");
  if (!gone) kill(pid, SIGKILL);
}

TEST_F(Session, TheSysopSeesThePromptAndTheStatusLinesAtAnyTerminalSize) {
  // A remote caller on a pty; the door's own terminal is the sysop's, first
  // 80 x 24 (xterm's and tmux's default), then resized while the door waits
  // for a key.
  DoorInfoFile info;
  WriteDoorInfo(dir_.path(), info);
  testing_support::PtyCallerLine caller;
  TmuxSession t(dir_.path(), "env KIOSKA_COM1=" + caller.SlavePath() + " " + KIOSKA_BIN + " /NOLOG", 80, 24);
  ASSERT_TRUE(caller.WaitFor(PressAnyKey));
  caller.Send(" ");
  const std::string prompt = MainMenuPrompt;
  ASSERT_TRUE(caller.WaitFor(prompt));
  struct Size {
    int columns;
    int rows;
  };
  for (const Size size : {Size{80, 24}, Size{60, 20}, Size{100, 30}, Size{80, 24}}) {
    SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.rows));
    t.Resize(size.columns, size.rows);
    const std::string shown = OnScreen(MainMenuPrompt).substr(0, size.columns);
    std::string rule;
    for (int i = 0; i < std::min(size.columns, 80); ++i) rule += "\u2550";
    // What the sysop must see: the status lines on top, the cursor on the
    // prompt's row below the minutes left, and (larger) nothing below row 25.
    auto seen = [&](const std::string& screen) {
      std::vector<std::string> lines;
      std::istringstream in(screen);
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      const int row = t.CursorRow();
      if (static_cast<int>(lines.size()) != size.rows || row < 4 || row >= size.rows) return false;
      bool beyond = true;
      for (int y = 25; y < size.rows; ++y) beyond = beyond && lines[y].empty();
      return std::regex_search(lines[0], std::regex("^ {22,24}John Smith  has 6[01] minutes left$")) &&
             lines[1].find("KIOSKA") != std::string::npos && lines[2] == rule && lines[row] == shown &&
             std::regex_search(lines[row - 1], std::regex("^You have 6[01] minutes left$")) && beyond;
    };
    // Without a key: the door is blocked in its key wait.
    EXPECT_TRUE(testing_support::WaitUntil([&] { return seen(t.Capture()); })) << t.Capture();
  }
  caller.Send("Q");
  int status = -1;
  t.WaitForEnd(status);
  EXPECT_EQ(status, 0);
}

TEST_F(Session, ASecondDoorOnTheSameLineIsTurnedAwayByTheLineLock) {
  DoorInfoFile info;
  WriteDoorInfo(dir_.path(), info);
  TempDir locks;
  testing_support::PtyCallerLine caller;
  std::string name = caller.SlavePath().substr(5);  // pts/N
  std::replace(name.begin(), name.end(), '/', '_');
  const std::string lock = locks / ("LCK.." + name);
  auto pidText = [](pid_t pid) {
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
    return std::string(text);
  };
  // A stale lock of a process that is gone is no obstacle.
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  WriteFile(lock, pidText(gone));

  // The first door names the pty through a link: the lock is the device's.
  ASSERT_EQ(symlink(caller.SlavePath().c_str(), (dir_ / "ttyA").c_str()), 0);
  DoorProcess::Options o;
  o.dir = dir_.path();
  o.args = {"/NOLOG"};
  o.withLine = false;
  o.env = {"KIOSKA_COM1=" + dir_ / "ttyA", "KIOSKA_LOCK_DIR=" + locks.path()};
  DoorProcess first(o);
  ASSERT_TRUE(caller.WaitFor(PressAnyKey));
  EXPECT_EQ(ReadFile(lock), pidText(first.Pid()));

  // The second door, on the device's own path, does not touch the line.
  TempDir other;
  WriteDoorInfo(other.path(), info);
  o.dir = other.path();
  o.env[0] = "KIOSKA_COM1=" + caller.SlavePath();
  DoorProcess second(o);
  const std::size_t seen = caller.Received().size();
  EXPECT_EQ(second.Wait(), 8);  // a port that cannot be had
  EXPECT_NE(second.Output().find("kioska: COM1: " + caller.SlavePath() + ": locked by process " +
                                 std::to_string(first.Pid()) + " (kioska): " + lock + "\n"),
            std::string::npos)
      << second.Output();
  caller.Drain(300);
  EXPECT_EQ(caller.Received().size(), seen) << caller.Received().substr(seen);
  EXPECT_EQ(ReadFile(lock), pidText(first.Pid()));

  // The first goes on, and takes its lock away at the end.
  caller.Send(" ");
  ASSERT_TRUE(caller.WaitFor(MainMenuPrompt));
  caller.Send("Q");
  EXPECT_EQ(first.Wait(), 0);
  EXPECT_FALSE(testing_support::FileExists(lock));
}

TEST_F(Session, MissingLogSwitchStopsAfterItsWait) {
#ifdef KIOSKA_SANITIZED
  GTEST_SKIP() << "libfaketime cannot be preloaded into the sanitized build";
#endif
  if (!testing_support::HaveProgram("faketime")) GTEST_SKIP() << "faketime is not installed";
  DoorInfoFile info;
  WriteDoorInfo(dir_.path(), info);
  // The 32-second wait passes in about half a second at 60 times the speed.
  TmuxSession t(dir_.path(), testing_support::FakeClockCommand("+0 x60") + KIOSKA_BIN + " /CALLER");
  ASSERT_TRUE(t.WaitForScreen("For example: /LOG=C:\\SF\\WORK\\CALLERS.LOG")) << t.Capture();
  const std::string screen = t.Capture();
  EXPECT_NE(screen.find("/CALLER keyword is no longer valid!\n/CALLER keyword should be changed to /LOG=\n"
                        "See the README.LOG file included...\n\n\n/LOG= keyword is missing (or has embedded spaces) !"),
            std::string::npos)
      << screen;
  int status = -1;
  t.WaitForEnd(status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(t.Capture().find("Press any key"), std::string::npos);
}

}  // namespace

namespace {

TEST(CommandFile, SwitchesFromAFileAndAQuotedPathHoldingASwitchName) {
  TempDir dir;
  DoorInfoFile info;
  info.baudRate = "0";  // a local call: the sysop's terminal is the caller's
  WriteDoorInfo(dir.path(), info);
  mkdir((dir / "debug").c_str(), 0755);
  // The log lies under a directory named "debug": the argument stays one
  // value and does not turn on /DEBUG. The file adds /NOLABELS.
  WriteFile(dir / "DOOR.CMD", "/NOLABELS\r\n");
  TmuxSession t(dir.path(), std::string(KIOSKA_BIN) + " /cmdline=DOOR.CMD \"/LOG=" + dir.path() + "/debug/calls.log\"");
  ASSERT_TRUE(t.WaitForScreen("Press any key")) << t.Capture();
  EXPECT_EQ(t.Capture().find("Command Line:"), std::string::npos) << t.Capture();
  t.SendLiteral("x");
  ASSERT_TRUE(t.WaitForScreen("Enter Choice")) << t.Capture();
  t.SendLiteral("q");
  int status = -1;
  t.WaitForEnd(status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(ReadFile(dir / "debug/calls.log").find("        John Smith ended door with Quit\r\n"), std::string::npos);
}

TEST(CommandFile, MissingFileAsksForEnterThenGoesOn) {
  TempDir dir;
  DoorInfoFile info;
  info.baudRate = "0";
  WriteDoorInfo(dir.path(), info);
  TmuxSession t(dir.path(), std::string("env PATH=/usr/bin:/bin ") + KIOSKA_BIN + " /DEBUG /NOLOG -cmdline=NOSUCH.CMD");
  ASSERT_TRUE(t.WaitForScreen("Press ENTER to continue")) << t.Capture();
  EXPECT_NE(t.Capture().find("Unable to find NOSUCH.CMD anywhere in your PATH\nPress ENTER to continue"),
            std::string::npos);
  t.SendKeys("Enter");
  ASSERT_TRUE(t.WaitForScreen("Press any key to continue")) << t.Capture();
  EXPECT_NE(t.Capture().find("Command Line:  /DEBUG /NOLOG -cmdline=NOSUCH.CMD"), std::string::npos) << t.Capture();
}

TEST(CommandFile, OverlongFileIsCutWithAWarning) {
#ifdef KIOSKA_SANITIZED
  GTEST_SKIP() << "libfaketime cannot be preloaded into the sanitized build";
#endif
  if (!testing_support::HaveProgram("faketime")) GTEST_SKIP() << "faketime is not installed";
  TempDir dir;
  DoorInfoFile info;
  info.baudRate = "0";
  WriteDoorInfo(dir.path(), info);
  WriteFile(dir / "LONG.CMD", "/NOLOG\r\n/X=" + Rep(300, 'y') + "\r\n");
  TmuxSession t(dir.path(), testing_support::FakeClockCommand("+0 x20") + KIOSKA_BIN + " /cmdline=LONG.CMD");
  ASSERT_TRUE(t.WaitForScreen("WARNING - Limit of 255 characters exceeded building command line!")) << t.Capture();
  EXPECT_NE(t.Capture().find("Command line processed is:"), std::string::npos);
  // After the pause the door goes on with the cut line, which still holds
  // /NOLOG.
  ASSERT_TRUE(t.WaitForScreen("Press any key to continue", 15000)) << t.Capture();
}

}  // namespace
