// The line forms as KIOSKA_COMn gives them, and the relay that lends a line
// of two descriptors to a child, in-process with a real child program.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <string>
#include <vector>

#include "platform/host_line.h"
#include "platform/line_relay.h"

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

pid_t StartChild(int line, const char* script) {
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(line, 0);
    dup2(line, 1);
    execl("/bin/sh", "sh", "-c", script, static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

std::string ReadAll(int fd) {
  std::string got;
  char buf[256];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
  return got;
}

TEST(LineRelay, CopiesBothWaysThroughItsFiltersUntilTheChildEnds) {
  PipeLine line;
  // The caller's bytes reach the child upper-cased; the child's reach the
  // caller with each byte doubled (as telnet doubles FFh).
  auto upper = [](const std::uint8_t* b, std::size_t n, std::string& out) {
    for (std::size_t i = 0; i < n; ++i) out += static_cast<char>(std::toupper(b[i]));
  };
  auto twice = [](const std::uint8_t* b, std::size_t n, std::string& out) {
    for (std::size_t i = 0; i < n; ++i) out.append(2, static_cast<char>(b[i]));
  };
  auto relay = platform::LineRelay::Create(line.toDoor[0], line.fromDoor[1], upper, twice);
  ASSERT_TRUE(relay);
  ASSERT_EQ(write(line.toDoor[1], "hello", 5), 5);
  // The child reads five bytes, answers, and ends; its last bytes still
  // reach the caller after its end.
  const pid_t pid = StartChild(relay->ChildFd(), "head -c 5; printf ' ok'");
  const int status = platform::RelayUntilChildExits(pid, {relay.get()});
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(relay->LineLost());
  relay.reset();
  close(line.fromDoor[1]);
  line.fromDoor[1] = -1;
  EXPECT_EQ(ReadAll(line.fromDoor[0]), "HHEELLLLOO  ookk");
}

TEST(LineRelay, AHangUpSendsTheChildSighupAndLosesTheLine) {
  PipeLine line;
  auto relay = platform::LineRelay::Create(line.toDoor[0], line.fromDoor[1], {}, {});
  ASSERT_TRUE(relay);
  // A child that would wait for ever.
  const pid_t pid = StartChild(relay->ChildFd(), "exec sleep 60");
  close(line.toDoor[1]);  // the caller hangs up
  line.toDoor[1] = -1;
  const int status = platform::RelayUntilChildExits(pid, {relay.get()});
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGHUP);
  EXPECT_TRUE(relay->LineLost());
}

}  // namespace
