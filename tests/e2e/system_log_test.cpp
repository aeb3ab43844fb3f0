// The system log as a sysop reading journald meets it: one line when a call
// starts and one when it ends, with the reason, whatever ends it; every fatal
// failure; and the reports that cannot go on standard error when standard
// error is the caller's line. Read through the log's test seam, the copy
// that KIOSKA_SYSLOG_COPY names.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include <regex>
#include <string>
#include <vector>

#include "tests/support/door_texts.h"
#include "tests/support/files.h"
#include "tests/support/session.h"

namespace {

namespace ts = testing_support;
using ts::DoorProcess;
using ts::ReadFile;
using ts::TempDir;

// The copy with the line's descriptor number taken out.
std::string LoggedLines(const TempDir& dir) {
  const std::string copy = ReadFile(dir / "syslog.txt");
  return copy == "<missing>" ? "" : std::regex_replace(copy, std::regex("fd:[0-9]+"), "fd:N");
}

std::size_t LineCount(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

std::string Began(const std::string& minutes) {
  return "user.notice kioska: node 1: John Smith began a call on COM1 (fd:N), " + minutes +
         " minutes left, drop file SFDOORS.DAT\n";
}

TEST(SystemLog, EachEndOfACallIsLoggedWithItsReason) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool pastItsTime;  // the call's minutes were used up before it began
    bool noAdFile;     // KIOSKA.PTR without KIOSKA.DAT: the ads cannot be opened
    // What the test does at "Press any key".
    enum class End { Quit, HangUp, Terminate, None } end;
    int exitCode;
    std::string ended;  // the end line, after "node 1: John Smith ended the call "
    std::size_t callerLogLines;
  };
  const std::vector<Case> cases = {
      {"quit", {}, false, false, Case::End::Quit, 0, "(quit) after 0 minutes on COM1 (fd:N), exit code 0", 2},
      // clang-format off
      {"carrier lost", {}, false, false, Case::End::HangUp, 0,
       "(carrier lost) after 0 minutes on COM1 (fd:N), exit code 0", 1},
      {"SIGTERM", {}, false, false, Case::End::Terminate, 0,
       "(signal SIGTERM) after 0 minutes on COM1 (fd:N), exit code 0", 1},
      {"time used up", {}, true, false, Case::End::None, 0,
       "(time used up) after 0 minutes on COM1 (fd:N), exit code 0", 1},
      {"a failure", {}, false, true, Case::End::None, 2,
       // clang-format on
       "(failure: KIOSKA.DAT: No such file or directory (runtime error 2)) after 0 minutes on COM1 (fd:N), exit code 2",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ts::DoorInfoFile info;
    if (c.pastItsTime) info.thisTime = "0";
    ts::WriteDoorInfo(dir.path(), info);
    if (c.noAdFile) ts::WriteFile(dir / "KIOSKA.PTR", "");
    std::vector<std::string> args{"/LOG=" + dir / "CALLERS.LOG"};
    DoorProcess door({dir.path(), args, {"KIOSKA_SYSLOG_COPY=" + dir / "syslog.txt"}});
    switch (c.end) {
      case Case::End::Quit:
        ASSERT_TRUE(door.WaitFor(ts::PressAnyKey)) << door.Received();
        door.Send("x");
        ASSERT_TRUE(door.WaitFor(ts::MainMenuPrompt)) << door.Received();
        door.Send("q");
        break;
      case Case::End::HangUp:
        ASSERT_TRUE(door.WaitFor(ts::PressAnyKey)) << door.Received();
        door.CloseLine();
        break;
      case Case::End::Terminate:
        ASSERT_TRUE(door.WaitFor(ts::PressAnyKey)) << door.Received();
        kill(door.Pid(), SIGTERM);
        break;
      case Case::End::None:
        if (c.noAdFile) {
          ASSERT_TRUE(door.WaitFor(ts::PressAnyKey)) << door.Received();
          door.Send("x");
        }
        break;
    }
    EXPECT_EQ(door.Wait(), c.exitCode);
    const std::string failure =
        c.noAdFile ? "user.err kioska: KIOSKA.DAT: No such file or directory (runtime error 2)\n" : "";
    EXPECT_EQ(LoggedLines(dir), Began(info.thisTime) + failure + (c.exitCode == 0 ? "user.notice" : "user.err") +
                                    " kioska: node 1: John Smith ended the call " + c.ended + "\n");
    // The caller log keeps its own lines: the start, and the end only on Q.
    EXPECT_EQ(LineCount(ReadFile(dir / "CALLERS.LOG")), c.callerLogLines);
  }
}

// /SYSLOG chooses the facility; a name that is none is said and the call
// goes on at the default.
TEST(SystemLog, TheFacilityIsASwitch) {
  for (const std::string& facility : {std::string("local3"), std::string("DAEMON"), std::string("bogus")}) {
    SCOPED_TRACE(facility);
    TempDir dir;
    ts::WriteDoorInfo(dir.path(), ts::DoorInfoFile{});
    DoorProcess door({dir.path(), {"/NOLOG", "/SYSLOG=" + facility}, {"KIOSKA_SYSLOG_COPY=" + dir / "syslog.txt"}});
    ASSERT_TRUE(door.WaitFor(ts::PressAnyKey)) << door.Received();
    door.CloseLine();
    EXPECT_EQ(door.Wait(), 0);
    const std::string expected = facility == "bogus" ? "user" : facility == "DAEMON" ? "daemon" : facility;
    const std::string lines = LoggedLines(dir);
    EXPECT_EQ(lines.rfind(expected + ".notice kioska: node 1: John Smith began a call", 0), 0u) << lines;
    EXPECT_EQ(door.Output(), facility == "bogus" ? "kioska: /SYSLOG=bogus is not a facility: logging to user (use "
                                                   "user, daemon or local0..local7)\n"
                                                 : "");
  }
}

// A board that gives the door one pty for standard input, output and error
// (KIOSKA_COM1=stdio): a warning or a failure written on standard error
// would reach the caller's screen, so it goes to the system log only.
TEST(SystemLog, ReportsGoThereOnlyWhenStderrIsTheCallersLine) {
  TempDir dir;
  ts::WriteDoorInfo(dir.path(), ts::DoorInfoFile{});
  ts::WriteFile(dir / "KIOSKA.PTR", "");  // no KIOSKA.DAT: the call fails after the greeting
  ts::PtyCallerLine caller;
  const std::string pty = ts::ShellQuote(caller.SlavePath());
  DoorProcess door({dir.path(),
                    {"/NOLOG", "/BOGUS"},
                    {"KIOSKA_COM1=stdio", "KIOSKA_SYSLOG_COPY=" + dir / "syslog.txt"},
                    {"sh", "-c", "exec \"$@\" 0<>" + pty + " 1>&0 2>&0", "sh"},
                    "",
                    false});
  ASSERT_TRUE(caller.WaitFor(ts::PressAnyKey)) << caller.Received();
  caller.Send("x");
  EXPECT_EQ(door.Wait(), 2);
  caller.Drain(200);
  EXPECT_EQ(caller.Received().find("kioska:"), std::string::npos) << caller.Received();
  const std::string lines = LoggedLines(dir);
  EXPECT_NE(lines.find("user.warning kioska: /BOGUS: not a switch of the door, ignored\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find("user.err kioska: KIOSKA.DAT: No such file or directory (runtime error 2)\n"), std::string::npos)
      << lines;
  EXPECT_NE(lines.find("began a call on COM1 (stdio)"), std::string::npos) << lines;
}

}  // namespace

namespace {

// The door's own messages reach the host's logger as syslog(3) sends them:
// through a private /dev/log (a mount namespace whose /dev is a tmpfs that
// links the real devices and names the test's socket as the log). Skipped
// where the namespace or the mounts are refused.
TEST(SystemLog, ReachesTheHostsLoggerThroughDevLog) {
  TempDir dir;
  int status = 0;
  ts::RunCommand("unshare -m sh -c " + ts::ShellQuote("mount --make-rprivate / && mount -t tmpfs tmpfs " + dir.path()) +
                     " 2>/dev/null",
                 &status);
  if (status != 0) GTEST_SKIP() << "no private mount namespace here (unshare -m and mount need CAP_SYS_ADMIN)";

  const std::string logPath = dir / "log";
  const int log = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(log, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(logPath.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, logPath.c_str(), logPath.size());
  ASSERT_EQ(bind(log, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  const std::string board = dir / "board";
  ASSERT_EQ(mkdir(board.c_str(), 0755), 0);
  ts::WriteDoorInfo(board, ts::DoorInfoFile{});
  const std::string real = dir / "realdev";
  const std::string script = "mount --make-rprivate / && mkdir " + real + " && mount --rbind /dev " + real +
                             " && mount -t tmpfs tmpfs /dev && for f in " + real + "/*; do ln -s \"$f\" /dev/; done" +
                             " && ln -s " + logPath + " /dev/log && exec \"$@\"";
  DoorProcess door({board, {"/NOLOG", "/SYSLOG=local3"}, {}, {"unshare", "-m", "sh", "-c", script, "sh"}});
  ASSERT_TRUE(door.WaitFor(ts::PressAnyKey)) << door.Received() << door.Output();
  door.CloseLine();
  EXPECT_EQ(door.Wait(), 0);

  std::vector<std::string> messages;
  char buffer[2048];
  for (ssize_t n; (n = recv(log, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;) messages.emplace_back(buffer, n);
  close(log);
  ASSERT_EQ(messages.size(), 2u);
  // local3 (19) * 8 + notice (5), the ident with the door's PID, the text.
  const std::string ident = "kioska[" + std::to_string(door.Pid()) + "]: ";
  EXPECT_EQ(messages[0].rfind("<157>", 0), 0u) << messages[0];
  EXPECT_NE(messages[0].find(ident + "node 1: John Smith began a call on COM1 (fd:10)"), std::string::npos)
      << messages[0];
  EXPECT_NE(messages[1].find(ident + "node 1: John Smith ended the call (carrier lost)"), std::string::npos)
      << messages[1];
}

}  // namespace

namespace {

// Alt-F2 at the sysop's keyboard ends a call at once; the log says it was
// the sysop, on a local call.
TEST(SystemLog, AltF2IsTheSysopsEnd) {
  TempDir dir;
  ts::DoorInfoFile info;
  info.baudRate = "0";
  ts::WriteDoorInfo(dir.path(), info);
  ts::TmuxSession t(dir.path(), "env KIOSKA_SYSLOG_COPY=" + dir / "syslog.txt" + " " + KIOSKA_BIN + " /NOLOG");
  ASSERT_TRUE(t.WaitForScreen(ts::PressAnyKey)) << t.Capture();
  t.SendKeys("M-F2");
  int status = -1;
  t.WaitForEnd(status);
  EXPECT_EQ(status, 0);
  const std::string lines = LoggedLines(dir);
  EXPECT_NE(lines.find("John Smith began a call on the local console, 60 minutes left"), std::string::npos) << lines;
  EXPECT_NE(lines.find("John Smith ended the call (Alt-F2 at the sysop's keyboard) after 0 minutes on the local "
                       "console, exit code 0\n"),
            std::string::npos)
      << lines;
}

}  // namespace

namespace {

// The idle limit, three minutes of the call's clock with no key (a clock
// sixty times as fast).
TEST(SystemLog, TheIdleLimitIsLoggedAsIdle) {
#ifdef KIOSKA_SANITIZED
  GTEST_SKIP() << "libfaketime cannot be preloaded into the sanitized build";
#endif
  if (!ts::HaveProgram("faketime")) GTEST_SKIP() << "faketime is not installed";
  TempDir dir;
  ts::WriteDoorInfo(dir.path(), ts::DoorInfoFile{});
  DoorProcess door(
      {dir.path(), {"/NOLOG"}, {"KIOSKA_SYSLOG_COPY=" + dir / "syslog.txt"}, {"faketime", "-f", "+0 x60"}});
  ASSERT_TRUE(door.WaitFor(ts::PressAnyKey)) << door.Received();
  ASSERT_TRUE(door.WaitFor("You have not pressed a key for 3 minutes!", 30000)) << door.Received();
  EXPECT_EQ(door.Wait(30000), 0);
  const std::string lines = LoggedLines(dir);
  EXPECT_TRUE(std::regex_search(lines, std::regex("John Smith ended the call \\(idle\\) after [34] minutes on COM1 "
                                                  "\\(fd:N\\), exit code 0\n$")))
      << lines;
}

}  // namespace
