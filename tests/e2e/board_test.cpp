// tools/board as a caller meets it: TCP connections to the board, each handed
// to the real kioska as COM1 on its own node.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/dos/held_lock.h"
#include "tests/download/ad_fixture.h"
#include "tests/e2e/remote_fixture.h"
#include "tests/support/door_texts.h"
#include "tests/support/files.h"

namespace {

using namespace remote_test;
using testing_support::DownloadStartPrompt;
using testing_support::MainMenuPrompt;
using testing_support::PressAnyKey;
using testing_support::ProtocolPrompt;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::TransferBegins;

constexpr const char* Python = "/usr/bin/python3";

class Board {
 public:
  explicit Board(const TempDir& dir, std::vector<std::string> options = {}) : log_(dir / "board.log") {
    std::vector<std::string> argv{Python,   std::string(KIOSKA_SOURCE_DIR) + "/tools/board/board",
                                  "--port", "0",
                                  "--door", KIOSKA_BIN,
                                  "--data", dir / "data",
                                  "--nolog"};
    argv.insert(argv.end(), options.begin(), options.end());
    pid_ = fork();
    if (pid_ == 0) {
      // Only the system's folders: the transfer program is the board's to add.
      setenv("PATH", "/usr/bin:/bin", 1);
      const int out = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, 1);
      dup2(out, 2);
      std::vector<char*> args;
      for (std::string& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      execv(Python, args.data());
      _exit(127);
    }
  }
  ~Board() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // The port from "board: listening on 127.0.0.1:PORT", or 0.
  int Port() {
    const std::string listening = "listening on 127.0.0.1:";
    int port = 0;
    testing_support::WaitUntil([&] {
      const std::string log = ReadFile(log_);
      const std::size_t at = log.find(listening);
      if (at != std::string::npos && log.find('\n', at) != std::string::npos) {
        port = std::atoi(log.c_str() + at + listening.size());
      }
      return port != 0;
    });
    return port;
  }
  bool LogHas(const std::string& text) {
    return testing_support::WaitUntil([&] { return ReadFile(log_).find(text) != std::string::npos; });
  }
  int Stop() {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Log() const { return ReadFile(log_); }

 private:
  std::string log_;
  pid_t pid_ = -1;
};

int Connect(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// A case's options as one line, for the trace.
std::string Joined(const std::vector<std::string>& options) {
  std::string line;
  for (const std::string& o : options) line += o + " ";
  return line;
}

TEST(BoardTool, HandsEachTcpCallerToTheDoorOnANodeOfItsOwn) {
  if (access(Python, X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3";
  TempDir dir;
  Board board(dir);
  const int port = board.Port();
  ASSERT_GT(port, 0) << board.Log();

  testing_support::CallerLine first(Connect(port));
  testing_support::CallerLine second(Connect(port));
  ASSERT_GE(first.CallerFd(), 0);
  ASSERT_GE(second.CallerFd(), 0);
  ASSERT_TRUE(first.WaitFor(PressAnyKey)) << first.Received();
  ASSERT_TRUE(second.WaitFor(PressAnyKey)) << second.Received();
  EXPECT_EQ(first.Received().substr(0, TitleLines(false).size()), TitleLines(false));

  // Two nodes, each with its own door information.
  const std::string info1 = ReadFile(dir / "data/nodes/1/SFDOORS.DAT");
  const std::string info2 = ReadFile(dir / "data/nodes/2/SFDOORS.DAT");
  ASSERT_EQ(Lines(info2).size(), 32u) << info2;
  EXPECT_EQ(Lines(info1)[23], "1");
  EXPECT_EQ(Lines(info2)[23], "2");
  EXPECT_EQ(Lines(info1)[1], "Test Caller");

  // Q leaves the caller with the board, which says goodbye and hangs up.
  first.Send("x");
  ASSERT_TRUE(first.WaitFor("Enter Choice")) << first.Received();
  first.Send("q");
  EXPECT_TRUE(first.WaitFor("One second please...\r\n\r\nBack on the board.")) << first.Received();
  EXPECT_TRUE(first.WaitForHangUp());
  EXPECT_TRUE(board.LogHas("node 1: door ended (code 0), caller back on the board")) << board.Log();

  // A caller who hangs up ends the door at once.
  second.CloseLine();
  EXPECT_TRUE(board.LogHas("node 2: door ended (code 0), line hung up")) << board.Log();
  EXPECT_EQ(board.Stop(), 0) << board.Log();
}

// A port the board cannot have is one line on stderr and exit 1: busy (held
// by a listener here), and privileged for an ordinary user.
TEST(BoardTool, APortItCannotHaveIsOneLineAndExitOne) {
  TempDir dir;
  chmod(dir.path().c_str(), 0755);
  mkdir((dir / "data").c_str(), 0777);
  const int busy = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(busy, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(busy, 1), 0);
  socklen_t len = sizeof a;
  getsockname(busy, reinterpret_cast<sockaddr*>(&a), &len);
  const int busyPort = ntohs(a.sin_port);
  // Below the first port an ordinary user may take (1024 unless the host
  // lowered it).
  const int privileged = std::atoi(ReadFile("/proc/sys/net/ipv4/ip_unprivileged_port_start").c_str()) - 1;

  struct Case {
    int port;
    std::string asUser;
    std::string reason;
  };
  std::vector<Case> cases{{busyPort, "", "Address already in use"}};
  if (privileged >= 1) {
    // As root, as nobody: root may bind any port.
    cases.push_back({privileged, geteuid() == 0 ? "setpriv --reuid=nobody --regid=nogroup --clear-groups " : "",
                     "Permission denied"});
  }
  const std::string board = std::string(KIOSKA_SOURCE_DIR) + "/tools/board/board";
  for (const Case& c : cases) {
    int status = -1;
    const std::string out =
        testing_support::RunCommand(c.asUser + Python + " " + board + " --port " + std::to_string(c.port) + " --data " +
                                        (dir / "data") + " 2>&1 </dev/null",
                                    &status);
    EXPECT_EQ(status, 1) << out;
    EXPECT_EQ(out, "board: cannot listen on 127.0.0.1:" + std::to_string(c.port) + ": " + c.reason + "\n");
  }
  close(busy);
}

// Each shape the board can play: the drop file it writes and how the door
// gets the caller. Q leaves the caller with the board; a hang-up ends the door.
TEST(BoardTool, PlaysEachShapeOfTodaysBoards) {
  if (access(Python, X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3";
  struct Case {
    std::vector<std::string> options;
    const char* dropFile;  // under data/nodes/1
    const char* firstLine;
  };
  const Case cases[] = {
      {{"--dropfile", "door32"}, "door32.sys", "1"},  // the socket's number on line 2
      {{"--dropfile", "doorsys"}, "DOOR.SYS", "COM1:"},
      {{"--io", "stdio", "--dropfile", "door32"}, "door32.sys", "0"},
      {{"--io", "stdio", "--dropfile", "doorsys"}, "DOOR.SYS", "COM0:"},
      {{"--io", "connect"}, "SFDOORS.DAT", "1"},
      {{"--io", "connect", "--dropfile", "door32"}, "door32.sys", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Joined(c.options));
    TempDir dir;
    Board board(dir, c.options);
    const int port = board.Port();
    ASSERT_GT(port, 0) << board.Log();
    testing_support::CallerLine caller(Connect(port));
    ASSERT_TRUE(caller.WaitFor(PressAnyKey)) << caller.Received() << board.Log();
    EXPECT_EQ(caller.Received().substr(0, TitleLines(false).size()), TitleLines(false));
    EXPECT_EQ(Lines(ReadFile(dir / ("data/nodes/1/" + std::string(c.dropFile))))[0], c.firstLine);
    caller.Send("x");
    ASSERT_TRUE(caller.WaitFor("Enter Choice")) << caller.Received();
    caller.Send("q");
    EXPECT_TRUE(caller.WaitFor("One second please...\r\n\r\nBack on the board.")) << caller.Received();
    EXPECT_TRUE(caller.WaitForHangUp());
    EXPECT_TRUE(board.LogHas("node 1: door ended (code 0), caller back on the board")) << board.Log();

    testing_support::CallerLine second(Connect(port));
    ASSERT_TRUE(second.WaitFor(PressAnyKey)) << second.Received() << board.Log();
    second.CloseLine();
    // On node 1 or 2: the first call may not have freed its node yet.
    EXPECT_TRUE(board.LogHas("door ended (code 0), line hung up")) << board.Log();
    EXPECT_EQ(board.Stop(), 0) << board.Log();
  }
}

// Callers who connect at the same moment all wait in the listen queue until
// the board takes them; none is left without the greeting.
TEST(BoardTool, FortyCallersConnectingAtOnceEachGetTheGreeting) {
  if (access(Python, X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3";
  constexpr int Callers = 40;
  TempDir dir;
  Board board(dir, {"--nodes", std::to_string(Callers)});
  const int port = board.Port();
  ASSERT_GT(port, 0) << board.Log();
  // The queue's length as the kernel holds it (ss shows it as Send-Q).
  const std::string queue = testing_support::RunCommand("ss -ltnH sport = :" + std::to_string(port));
  std::istringstream fields(queue);
  std::string state, waiting;
  int length = 0;
  fields >> state >> waiting >> length;
  EXPECT_GE(length, Callers) << queue;

  std::vector<std::unique_ptr<testing_support::CallerLine>> callers;
  for (int i = 0; i < Callers; ++i) {
    callers.push_back(std::make_unique<testing_support::CallerLine>(Connect(port)));
    ASSERT_GE(callers.back()->CallerFd(), 0) << i;
  }
  for (int i = 0; i < Callers; ++i) {
    ASSERT_TRUE(callers[i]->WaitFor(PressAnyKey, 60000)) << "caller " << i << ": " << callers[i]->Received();
    EXPECT_EQ(callers[i]->Received().substr(0, TitleLines(false).size()), TitleLines(false)) << i;
  }
  for (int node = 1; node <= Callers; ++node) {
    EXPECT_EQ(Lines(ReadFile(dir / ("data/nodes/" + std::to_string(node) + "/SFDOORS.DAT")))[23], std::to_string(node));
  }
  EXPECT_EQ(board.Stop(), 0) << board.Log();
}

// --charset reaches the door as /CHARSET=; a telnet board asks an ANSI
// caller's terminal (AUTO) unless told otherwise.
TEST(BoardTool, PassesTheCallersCharacterSet) {
  if (access(Python, X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3";
  const std::string probe = "\x1B[6n";
  struct Case {
    std::vector<std::string> options;
    std::string greeting;  // the version's last character as it arrives
    bool probed;
  };
  const Case cases[] = {
      {{}, "Version 4.2\xE1", false},
      {{"--charset", "utf8"}, "Version 4.2\xC3\x9F", false},
      {{"--charset", "CP437", "--ansi"}, "Version 4.2\xE1", false},
      {{"--telnet", "--ansi"}, "Version 4.2\xE1", true},  // no answer: CP437
      {{"--telnet", "--ansi", "--charset", "cp437"}, "Version 4.2\xE1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Joined(c.options));
    TempDir dir;
    Board board(dir, c.options);
    const int port = board.Port();
    ASSERT_GT(port, 0) << board.Log();
    testing_support::CallerLine caller(Connect(port));
    ASSERT_TRUE(caller.WaitFor(c.greeting)) << caller.Received() << board.Log();
    EXPECT_EQ(caller.Received().find(probe) != std::string::npos, c.probed) << caller.Received();
    EXPECT_EQ(board.Stop(), 0) << board.Log();
  }
}

// The board from the source tree puts tools/ on the door's PATH: a ZMODEM
// download finds the transfer program though the board's own PATH lacks it.
TEST(BoardTool, ADownloadFindsTheSourceTreesTransferProgram) {
  if (access(Python, X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3";
  TempDir dir;
  mkdir((dir / "data").c_str(), 0755);
  mkdir((dir / "recv").c_str(), 0755);
  download_test::WriteSmallDatabase(dir / "data");
  Board board(dir);
  const int port = board.Port();
  ASSERT_GT(port, 0) << board.Log();
  testing_support::CallerLine caller(Connect(port));
  ASSERT_TRUE(caller.WaitFor(PressAnyKey)) << caller.Received() << board.Log();
  caller.Send(" ");
  ASSERT_TRUE(caller.WaitFor(MainMenuPrompt)) << caller.Received();
  caller.Send("D");
  ASSERT_TRUE(caller.WaitFor(DownloadStartPrompt)) << caller.Received();
  caller.Send("\r");
  ASSERT_TRUE(caller.WaitFor(ProtocolPrompt)) << caller.Received();
  caller.Send("Z");
  ASSERT_TRUE(caller.WaitFor(TransferBegins)) << caller.Received();
  EXPECT_EQ(testing_support::RunReceiver(caller.CallerFd(), dir / "recv", {"rz", "-q", "-y"}), 0);
  EXPECT_EQ(ReadFile(dir / "recv/ads1.txt"),
            download_test::ExpectedHeader() + download_test::ExpectedBlock(1) + download_test::ExpectedBlock(3));
  const std::size_t transfer = caller.Received().rfind(TransferBegins);
  ASSERT_TRUE(caller.WaitForAfter(transfer, MainMenuPrompt, 15000)) << caller.Received();
  EXPECT_EQ(caller.Received().find("Unable to find"), std::string::npos) << caller.Received();
  caller.Send("Q");
  EXPECT_TRUE(caller.WaitFor("Back on the board.")) << caller.Received();
  EXPECT_EQ(board.Stop(), 0) << board.Log();
}

}  // namespace

namespace {

// The telnet service's own command (ExecStart of the packaged unit) with the
// source tree's board and door and a board directory of the test's, run
// through systemd-socket-activate as systemd runs it for each connection:
// standard input and output are the accepted socket. The listening socket
// is the test's, handed over as systemd hands one over (LISTEN_FDS), so its
// port is known before any caller dials.
class TelnetService {
 public:
  TelnetService(const TempDir& dir, std::vector<std::string> extra) : log_(dir / "service.log") {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listener_, 16);
    socklen_t len = sizeof a;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);

    std::vector<std::string> argv{"systemd-socket-activate", "--inetd", "--accept", "-E", "PATH=/usr/bin:/bin"};
    for (std::string word : ServiceCommand()) {
      if (word == "/usr/bin/kioska-board") {
        argv.push_back(Python);
        word = std::string(KIOSKA_SOURCE_DIR) + "/tools/board/board";
      } else if (word == "/var/lib/kioska") {
        word = dir / "data";
      }
      argv.push_back(word);
    }
    argv.insert(argv.end(), {"--door", KIOSKA_BIN});
    argv.insert(argv.end(), extra.begin(), extra.end());
    pid_ = fork();
    if (pid_ == 0) {
      const int out = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, 2);
      testing_support::InheritAs(listener_, 3);
      setenv("LISTEN_FDS", "1", 1);
      setenv("LISTEN_PID", std::to_string(getpid()).c_str(), 1);
      std::vector<char*> args;
      for (std::string& w : argv) args.push_back(w.data());
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
    close(listener_);
  }
  ~TelnetService() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  // The words of ExecStart= in the unit as the package installs it.
  static std::vector<std::string> ServiceCommand() {
    const std::string unit = ReadFile(std::string(KIOSKA_SOURCE_DIR) + "/packaging/systemd/kioska-board@.service");
    const std::size_t at = unit.find("\nExecStart=");
    std::istringstream line(unit.substr(at + 11, unit.find('\n', at + 1) - at - 11));
    std::vector<std::string> words;
    for (std::string w; line >> w;) words.push_back(w);
    return words;
  }
  int Port() const { return port_; }
  std::string Log() const { return ReadFile(log_); }

 private:
  std::string log_;
  int listener_ = -1;
  int port_ = 0;
  pid_t pid_ = -1;
};

// A telnet caller: the door's opening negotiation, the probe of AUTO (no
// answer: code page 437), the greeting, the menu.
void ReachTheMenu(testing_support::CallerLine& caller) {
  ASSERT_TRUE(caller.WaitFor(PressAnyKey)) << caller.Received();
  EXPECT_EQ(caller.Received().rfind("\xFF\xFB\x01\xFF\xFB\x03\xFF\xFD\x03\xFF\xFB\x00\xFF\xFD\x00", 0), 0u)
      << caller.Received();
  caller.Send(" ");
  ASSERT_TRUE(caller.WaitFor(MainMenuPrompt)) << caller.Received();
}

// The node a call holds: node.N cannot be had by the door's held-lock
// service while the call runs, and can once it has ended.
bool NodeHeld(const TempDir& dir, int node) {
  platform::HeldFileLock lock;
  return lock.Take(dir / ("data/node." + std::to_string(node)), platform::HeldLockKind::Exclusive, 0) != 0;
}

TEST(TelnetService, EachConnectionIsACallOnTheLowestNodeItCanHold) {
  if (access(Python, X_OK) != 0 || !testing_support::HaveProgram("systemd-socket-activate")) {
    GTEST_SKIP() << "needs /usr/bin/python3 and systemd-socket-activate (package systemd)";
  }
  TempDir dir;
  mkdir((dir / "data").c_str(), 0755);
  TelnetService service(dir, {"--nodes", "2"});  // the unit's 8, fewer to fill them
  testing_support::CallerLine first(Connect(service.Port()));
  ReachTheMenu(first);
  testing_support::CallerLine second(Connect(service.Port()));
  ReachTheMenu(second);
  // Each on a node of its own, with its own drop file in a folder of its own.
  EXPECT_EQ(Lines(ReadFile(dir / "data/nodes/1/SFDOORS.DAT"))[23], "1");
  EXPECT_EQ(Lines(ReadFile(dir / "data/nodes/2/SFDOORS.DAT"))[23], "2");
  EXPECT_EQ(Lines(ReadFile(dir / "data/nodes/2/SFDOORS.DAT"))[1], "Guest");
  EXPECT_TRUE(NodeHeld(dir, 1));
  EXPECT_TRUE(NodeHeld(dir, 2));

  // A third caller finds both nodes taken.
  testing_support::CallerLine third(Connect(service.Port()));
  EXPECT_TRUE(third.WaitForHangUp()) << third.Received();
  EXPECT_EQ(third.Received(), "\r\nThe board is full: all 2 nodes are busy. Please call again later.\r\n");

  // The first caller quits; node 1 is free again and the next caller has it.
  first.Send("Q");
  EXPECT_TRUE(first.WaitForHangUp()) << first.Received();
  EXPECT_TRUE(testing_support::WaitUntil([&] { return !NodeHeld(dir, 1); }));
  EXPECT_TRUE(NodeHeld(dir, 2));
  testing_support::CallerLine fourth(Connect(service.Port()));
  ReachTheMenu(fourth);
  EXPECT_NE(ReadFile(dir / "data/CALLERS.LOG").find("Guest"), std::string::npos) << ReadFile(dir / "data/CALLERS.LOG");
  second.CloseLine();
  fourth.CloseLine();
  EXPECT_NE(service.Log().find("board: node 1: call from 127.0.0.1"), std::string::npos) << service.Log();
}

}  // namespace
