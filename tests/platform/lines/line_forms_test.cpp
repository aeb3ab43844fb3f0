// The line forms as KIOSKA_COMn gives them, and the relay that lends a line
// of two descriptors to a child, in-process with a real child program.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/lines/host_line.h"
#include "platform/lines/line_relay.h"
#include "platform/programs/spawn.h"
#include "tests/support/files.h"
#include "tests/support/session.h"

namespace {

using Form = platform::LineDescription::Form;

TEST(LineForms, EachSettingIsDescribed) {
  struct Case {
    const char* setting;
    Form form;
    bool telnet;
    const char* path;
    int fd;
    const char* host;
    const char* service;
  };
  const Case cases[] = {
      {"/dev/ttyS0", Form::Path, false, "/dev/ttyS0", -1, "", ""},
      {"fd:3", Form::Fd, false, "", 3, "", ""},
      {"telnet:fd:12", Form::Fd, true, "", 12, "", ""},
      {"stdio", Form::Stdio, false, "", -1, "", ""},
      {"telnet:stdio", Form::Stdio, true, "", -1, "", ""},
      {"tcp:127.0.0.1:4000", Form::Tcp, false, "", -1, "127.0.0.1", "4000"},
      {"telnet:tcp:[::1]:23", Form::Tcp, true, "", -1, "::1", "23"},
      {"tcp:localhost:0", Form::Tcp, false, "", -1, "localhost", "0"},
      {"", Form::None, false, "", -1, "", ""},
      {"telnet:", Form::None, false, "", -1, "", ""},
      {"fd:", Form::None, false, "", -1, "", ""},
      {"fd:3x", Form::None, false, "", -1, "", ""},
      {"tcp:127.0.0.1", Form::None, false, "", -1, "", ""},
      {"tcp::23", Form::None, false, "", -1, "", ""},
      {"tcp:host:http", Form::None, false, "", -1, "", ""},
      {"stdio2", Form::Path, false, "stdio2", -1, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    const platform::LineDescription d = platform::DescribeLine(c.setting);
    EXPECT_EQ(d.form, c.form);
    EXPECT_EQ(d.telnet, c.telnet);
    EXPECT_EQ(d.path, c.path);
    EXPECT_EQ(d.fd, c.fd);
    EXPECT_EQ(d.host, c.host);
    EXPECT_EQ(d.service, c.service);
  }
}

// A line of two pipes whose far ends the test holds, and a child on the
// relay's end: the test plays the caller.
struct PipeLine {
  PipeLine() {
    EXPECT_EQ(pipe2(toDoor, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(fromDoor, O_CLOEXEC), 0);
  }
  ~PipeLine() {
    for (int fd : {toDoor[0], toDoor[1], fromDoor[0], fromDoor[1]}) {
      if (fd >= 0) close(fd);
    }
  }
  int toDoor[2];
  int fromDoor[2];
};

// The child leads a group of its own, as the door's children do, so that
// ending it reaches what its shell started.
pid_t StartChild(int line, const char* script) {
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    dup2(line, 0);
    dup2(line, 1);
    execl("/bin/sh", "sh", "-c", script, static_cast<char*>(nullptr));
    _exit(127);
  }
  setpgid(pid, pid);
  return pid;
}

std::string ReadAll(int fd) {
  std::string got;
  char buf[256];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
  return got;
}

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Short limits, so that the door's three minutes and five seconds are not sat
// through.
constexpr platform::ChildWatchLimits Quick{.idleMs = 300, .graceMs = 300};

TEST(LineRelay, CopiesBothWaysThroughItsFiltersUntilTheChildEnds) {
  PipeLine line;
  // The caller's bytes reach the child upper-cased; the child's reach the
  // caller with each byte doubled (as telnet doubles FFh), after the line's
  // own answer.
  std::string answers = "<answer>";
  platform::RelayFilters filters;
  filters.toChild = [](const std::uint8_t* b, std::size_t n, std::string& out) {
    for (std::size_t i = 0; i < n; ++i) out += static_cast<char>(std::toupper(b[i]));
  };
  filters.toLine = [](const std::uint8_t* b, std::size_t n, std::string& out) {
    for (std::size_t i = 0; i < n; ++i) out.append(2, static_cast<char>(b[i]));
  };
  filters.toLineGrowth = 2;
  filters.answers = [&answers]() -> std::string& { return answers; };
  auto relay = platform::LineRelay::Create(line.toDoor[0], line.fromDoor[1], filters);
  ASSERT_TRUE(relay);
  ASSERT_EQ(write(line.toDoor[1], "hello", 5), 5);
  // The child reads five bytes, answers, and ends; its last bytes still
  // reach the caller after its end.
  const pid_t pid = StartChild(relay->ChildFd(), "head -c 5; printf ' ok'");
  const platform::ChildWait wait = platform::SuperviseChild(pid, {relay.get()});
  ASSERT_TRUE(WIFEXITED(wait.status));
  EXPECT_EQ(WEXITSTATUS(wait.status), 0);
  EXPECT_EQ(wait.end, platform::ChildEnd::Itself);
  EXPECT_FALSE(relay->LineLost());
  relay.reset();
  close(line.fromDoor[1]);
  line.fromDoor[1] = -1;
  EXPECT_EQ(ReadAll(line.fromDoor[0]), "<answer>HHEELLLLOO  ookk");
}

// A child that closes its end of the line and runs on is waited for without
// spinning: its closed end is not polled.
TEST(LineRelay, AChildThatLetGoOfTheLineIsWaitedForQuietly) {
  PipeLine line;
  auto relay = platform::LineRelay::Create(line.toDoor[0], line.fromDoor[1], {});
  ASSERT_TRUE(relay);
  const pid_t pid = StartChild(relay->ChildFd(), "exec 0<&- 1>&-; sleep 2");
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  const platform::ChildWait wait = platform::SuperviseChild(pid, {relay.get()});
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  ASSERT_TRUE(WIFEXITED(wait.status));
  const auto cpuUs = [](const rusage& r) {
    return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000000LL + r.ru_utime.tv_usec + r.ru_stime.tv_usec;
  };
  EXPECT_LT(cpuUs(after) - cpuUs(before), 200000) << "two seconds of waiting, in microseconds of CPU";
  EXPECT_FALSE(relay->LineLost());
}

// The door ends a child that would run for ever: the caller left, or nothing
// moved for the idle limit; one that ignores SIGTERM is killed after the
// grace, and what its shell started goes with it.
TEST(LineRelay, AChildThatWouldRunForEverIsEnded) {
  struct Case {
    const char* what;
    const char* script;
    bool callerLeaves;
    platform::ChildEnd end;
    int signal;
  };
  const Case cases[] = {
      {"the caller hangs up", "exec sleep 60", true, platform::ChildEnd::LineDropped, SIGTERM},
      {"silence", "exec sleep 60", false, platform::ChildEnd::IdleLimit, SIGTERM},
      {"silence, SIGTERM ignored", "trap '' TERM; sleep 60 & echo $! > grandchild; wait; wait", false,
       platform::ChildEnd::IdleLimit, SIGKILL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    char dir[] = "/tmp/relay-test-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string grandchild = std::string(dir) + "/grandchild";
    PipeLine line;
    auto relay = platform::LineRelay::Create(line.toDoor[0], line.fromDoor[1], {});
    ASSERT_TRUE(relay);
    const std::string script = std::string("cd ") + dir + " && " + c.script;
    const pid_t pid = StartChild(relay->ChildFd(), script.c_str());
    if (c.callerLeaves) {
      close(line.toDoor[1]);
      line.toDoor[1] = -1;
    }
    const std::int64_t began = NowMs();
    const platform::ChildWait wait = platform::SuperviseChild(pid, {relay.get()}, Quick);
    EXPECT_LT(NowMs() - began, 5000);
    ASSERT_TRUE(WIFSIGNALED(wait.status));
    EXPECT_EQ(WTERMSIG(wait.status), c.signal);
    EXPECT_EQ(wait.end, c.end);
    EXPECT_EQ(relay->LineLost(), c.callerLeaves);
    FILE* f = fopen(grandchild.c_str(), "r");
    if (f != nullptr) {
      int other = 0;
      ASSERT_EQ(fscanf(f, "%d", &other), 1);
      fclose(f);
      // Killed with its group (it may linger a moment as a zombie of init).
      EXPECT_TRUE(testing_support::WaitUntil([&] { return testing_support::ProcessGone(other); }))
          << "the shell's child still runs";
      unlink(grandchild.c_str());
    }
    rmdir(dir);
  }
}

// Neither side can make the relay hold more than its cap: a child that never
// reads while the caller floods, a caller who never reads while the child
// floods (its bytes doubled by the filter). The relay stops reading, nothing
// moves, and the idle limit ends the child.
TEST(LineRelay, NeitherDirectionGrowsPastItsCap) {
  for (const bool callerFloods : {true, false}) {
    SCOPED_TRACE(callerFloods ? "the caller floods" : "the child floods");
    PipeLine line;
    platform::RelayFilters filters;
    filters.toLine = [](const std::uint8_t* b, std::size_t n, std::string& out) {
      for (std::size_t i = 0; i < n; ++i) out.append(2, static_cast<char>(b[i]));
    };
    filters.toLineGrowth = 2;
    auto relay = platform::LineRelay::Create(line.toDoor[0], line.fromDoor[1], filters);
    ASSERT_TRUE(relay);
    // The caller: more than every kernel buffer on the way holds.
    const pid_t caller = callerFloods ? StartChild(line.toDoor[1], "exec head -c 8000000 /dev/zero") : -1;
    const pid_t pid = StartChild(relay->ChildFd(), callerFloods ? "exec sleep 60" : "exec cat /dev/zero");
    const platform::ChildWait wait = platform::SuperviseChild(pid, {relay.get()}, Quick);
    EXPECT_EQ(wait.end, platform::ChildEnd::IdleLimit);
    EXPECT_LE(relay->PendingToChild(), platform::LineRelay::PendingCap);
    EXPECT_LE(relay->PendingToLine(), platform::LineRelay::PendingCap);
    if (callerFloods) {
      // What the relay did not take is still the caller's, in the pipe.
      int unread = 0;
      ASSERT_EQ(ioctl(line.toDoor[0], FIONREAD, &unread), 0);
      EXPECT_GT(unread, 0);
      kill(caller, SIGKILL);
      waitpid(caller, nullptr, 0);
    }
  }
}

}  // namespace
