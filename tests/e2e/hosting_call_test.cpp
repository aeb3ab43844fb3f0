// The real kioska started the way each kind of today's board starts it: the
// drop file it writes (SFDOORS.DAT, DOOR32.SYS, DOOR.SYS) in the door's
// directory, and the caller on the line form it hands over: a socket on an
// inherited descriptor (named by KIOSKA_COM1 or by DOOR32.SYS's handle),
// standard input and output on a pty or on two pipes that the board relays,
// or a TCP port the board listens on for the door to connect back. Each shape
// runs a whole call (greeting, menu, posting, reading, a ZMODEM download
// through tools/dsz over lrzsz, Q), loses its carrier, and the bad drop files
// get their reports.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/ads/ad_fixture.h"
#include "tests/download/ad_fixture.h"
#include "tests/e2e/remote_fixture.h"
#include "tests/support/door_texts.h"
#include "tests/support/files.h"
#include "tests/support/session.h"

namespace {

using namespace remote_test;
using testing_support::CallerLine;
using testing_support::DownloadStartPrompt;
using testing_support::FileExists;
using testing_support::MainMenuPrompt;
using testing_support::PressAnyKey;
using testing_support::ProtocolPrompt;
using testing_support::ReadFile;
using testing_support::ScanPrompt;
using testing_support::ScanStartPrompt;
using testing_support::TempDir;
using testing_support::TransferBegins;
using testing_support::ViewMorePrompt;
using testing_support::WriteFile;

long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

enum class DropFile { SfDoors, Door32, DoorSys };
// A pty named by its path, or handed over as a descriptor, is a terminal
// device (a modem may be behind it); the other forms have no modem.
enum class Io { Socket, StdioPty, StdioPipes, ConnectBack, PtyPath, PtyFd };
// For a socket: KIOSKA_COM1 names it (plain or as telnet), or is unset or set
// empty (DOOR32.SYS's handle is the line).
enum class Com1 { Names, Telnet, Unset, Empty };

struct Shape {
  const char* name;
  DropFile file;
  std::string firstLine;  // DOOR32.SYS comm type, DOOR.SYS COMn:
  Io io;
  Com1 com1;
  bool boardKeepsLine;  // the board holds a copy of the socket: Q leaves it usable
};

void PrintTo(const Shape& s, std::ostream* os) { *os << s.name; }

constexpr int DoorLineFd = 10;

// The drop file for John Smith, 60 minutes, level 10, node 1.
void WriteDropFile(const std::string& dir, const Shape& shape, int minutes = 60) {
  switch (shape.file) {
    case DropFile::SfDoors: {
      testing_support::DoorInfoFile info = CallerInfo(minutes);
      info.welcomeName = "John Smith";
      testing_support::WriteDoorInfo(dir, info);
      return;
    }
    case DropFile::Door32:
      WriteFile(dir + "/door32.sys", shape.firstLine + "\r\n" + std::to_string(DoorLineFd) +
                                         "\r\n38400\r\nTest BBS\r\n7\r\nJohn Smith\r\n\r\n10\r\n" +
                                         std::to_string(minutes) + "\r\n0\r\n1\r\n");
      return;
    case DropFile::DoorSys: {
      std::vector<std::string> lines(52, "0");
      lines[0] = shape.firstLine;
      lines[1] = "38400";
      lines[3] = "1";
      lines[9] = "John Smith";
      lines[14] = "10";
      lines[18] = std::to_string(minutes);
      lines[19] = "NG";
      lines[34] = "Sysop Name";
      lines[35] = "";  // no alias: the full name is the caller
      std::string bytes;
      for (const std::string& l : lines) bytes += l + "\r\n";
      WriteFile(dir + "/DOOR.SYS", bytes);
      return;
    }
  }
}

// A board that relays its caller's socket to the door's standard input and
// output (two pipes) and back; either side's end closes everything.
class PipeRelay {
 public:
  PipeRelay(int callerSide, int toDoor, int fromDoor) : thread_([=] { Run(callerSide, toDoor, fromDoor); }) {}
  ~PipeRelay() { thread_.join(); }

 private:
  static void Run(int caller, int toDoor, int fromDoor) {
    char buf[4096];
    while (true) {
      pollfd p[2] = {{caller, POLLIN, 0}, {fromDoor, POLLIN, 0}};
      if (poll(p, 2, -1) < 0) continue;
      if (p[0].revents != 0) {
        const ssize_t n = read(caller, buf, sizeof buf);
        if (n <= 0 || write(toDoor, buf, static_cast<std::size_t>(n)) != n) break;
      }
      if (p[1].revents != 0) {
        const ssize_t n = read(fromDoor, buf, sizeof buf);
        if (n <= 0 || send(caller, buf, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) break;
      }
    }
    close(caller);
    close(toDoor);
    close(fromDoor);
  }
  std::thread thread_;
};

int Listener(int& port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 1) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    close(fd);
    return -1;
  }
  port = ntohs(a.sin_port);
  return fd;
}

// The door of one shape and the caller's end of its line.
class HostedDoor {
 public:
  HostedDoor(const std::string& dir, const Shape& shape, std::vector<std::string> args = {"/NOLOG"},
             std::vector<std::string> wrapper = {})
      : shape_(shape), output_(dir + "/door-output.txt") {
    std::vector<std::string> env = testing_support::DoorEnvironment();
    std::erase_if(env, [](const std::string& e) { return e.rfind("PATH=", 0) == 0; });
    env.push_back("PATH=" + std::string(KIOSKA_SOURCE_DIR) + "/tools:/usr/bin:/bin");
    int doorIn = -1, doorOut = -1;  // what the door gets as 0 and 1
    int lineFd = -1;                // what the door gets as DoorLineFd
    std::string slavePath;
    int listener = -1;
    switch (shape.io) {
      case Io::Socket: {
        int sv[2];
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv);
        caller_ = std::make_unique<CallerLine>(sv[0]);
        lineFd = sv[1];
        if (shape.com1 == Com1::Names) env.push_back("KIOSKA_COM1=fd:" + std::to_string(DoorLineFd));
        if (shape.com1 == Com1::Telnet) env.push_back("KIOSKA_COM1=telnet:fd:" + std::to_string(DoorLineFd));
        if (shape.com1 == Com1::Empty) env.push_back("KIOSKA_COM1=");
        break;
      }
      case Io::PtyPath:
      case Io::PtyFd: {
        const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        grantpt(master);
        unlockpt(master);
        caller_ = std::make_unique<CallerLine>(master);
        if (shape.io == Io::PtyPath) {
          env.push_back(std::string("KIOSKA_COM1=") + ptsname(master));
        } else {
          lineFd = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
          env.push_back("KIOSKA_COM1=fd:" + std::to_string(DoorLineFd));
        }
        break;
      }
      case Io::StdioPty: {
        const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        grantpt(master);
        unlockpt(master);
        slavePath = ptsname(master);
        caller_ = std::make_unique<CallerLine>(master);
        env.push_back("KIOSKA_COM1=stdio");
        break;
      }
      case Io::StdioPipes: {
        int in[2], out[2], sv[2];
        // Without the board's pipes there is no call to test.
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) std::abort();
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv);
        caller_ = std::make_unique<CallerLine>(sv[0]);
        doorIn = in[0];
        doorOut = out[1];
        board_ = {sv[1], in[1], out[0]};
        env.push_back("KIOSKA_COM1=stdio");
        break;
      }
      case Io::ConnectBack: {
        int port = 0;
        listener = Listener(port);
        env.push_back("KIOSKA_COM1=tcp:127.0.0.1:" + std::to_string(port));
        break;
      }
    }
    std::vector<std::string> argv = wrapper;
    argv.push_back(KIOSKA_BIN);
    argv.insert(argv.end(), args.begin(), args.end());
    pid_ = fork();
    if (pid_ == 0) {
      testing_support::OwnGroup();
      if (chdir(dir.c_str()) != 0) _exit(126);
      if (lineFd >= 0) testing_support::InheritAs(lineFd, DoorLineFd);
      const int out = open(output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int nul = open("/dev/null", O_RDWR);
      dup2(nul, 0);
      dup2(out, 1);
      dup2(out, 2);
      if (!slavePath.empty()) {
        // The board's pty is the door's terminal, as a board's relay makes it.
        setsid();
        const int slave = open(slavePath.c_str(), O_RDWR);
        dup2(slave, 0);
        dup2(slave, 1);
        close(slave);
      }
      if (doorIn >= 0) dup2(doorIn, 0);
      if (doorOut >= 0) dup2(doorOut, 1);
      std::vector<char*> cargv, cenv;
      for (std::string& a : argv) cargv.push_back(a.data());
      cargv.push_back(nullptr);
      for (std::string& e : env) cenv.push_back(e.data());
      cenv.push_back(nullptr);
      execvpe(cargv[0], cargv.data(), cenv.data());
      _exit(127);
    }
    if (doorIn >= 0) close(doorIn);
    if (doorOut >= 0) close(doorOut);
    if (shape.io == Io::StdioPipes) relay_ = std::make_unique<PipeRelay>(board_[0], board_[1], board_[2]);
    if (lineFd >= 0) {
      if (shape.boardKeepsLine) {
        boardFd_ = lineFd;
      } else {
        close(lineFd);
      }
    }
    if (listener >= 0) {
      pollfd p{listener, POLLIN, 0};
      const int fd = poll(&p, 1, 10000) == 1 ? accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
      caller_ = std::make_unique<CallerLine>(fd);
      close(listener);
    }
  }
  ~HostedDoor() {
    if (exitCode_ == -2 && pid_ > 0) testing_support::KillChildGroup(pid_);
    caller_->CloseLine();
    relay_.reset();
    if (boardFd_ >= 0) close(boardFd_);
  }

  CallerLine& Caller() { return *caller_; }
  int BoardFd() const { return boardFd_; }
  pid_t Pid() const { return pid_; }
  std::string Output() const { return ReadFile(output_); }
  // The exit code, 128 + signal, or -1 after timeoutMs (the door is killed).
  int Wait(int timeoutMs = testing_support::HangMs) {
    if (exitCode_ != -2) return exitCode_;
    const long long end = NowMs() + timeoutMs;
    while (true) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        caller_->Drain(200);
        return exitCode_;
      }
      if (NowMs() >= end) {
        testing_support::KillChildGroup(pid_);
        return exitCode_ = -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

 private:
  Shape shape_;
  std::string output_;
  std::unique_ptr<CallerLine> caller_;
  std::unique_ptr<PipeRelay> relay_;
  std::array<int, 3> board_{-1, -1, -1};
  int boardFd_ = -1;
  pid_t pid_ = -1;
  int exitCode_ = -2;
};

// Past the greeting's key to the menu prompt.
::testing::AssertionResult ToMenu(HostedDoor& door, const std::string& prompt = "Enter Choice [1 2 3 4 5 6 D Q") {
  CallerLine& caller = door.Caller();
  if (!caller.WaitFor(PressAnyKey)) return ::testing::AssertionFailure() << caller.Received() << door.Output();
  caller.Send("x");
  if (!caller.WaitForNext(prompt)) return ::testing::AssertionFailure() << caller.Received();
  return ::testing::AssertionSuccess();
}

// Menu 3 from the main menu back to it: the ad's fields as typed (category,
// title, contacts, text, keywords), then A to add it.
::testing::AssertionResult PostAd(CallerLine& caller, const std::string& fields) {
  const std::pair<const char*, std::string> steps[] = {
      {"3", "Continue [Y/n]: "},
      {"\r", "Select a Classification: "},
      {nullptr, "<A>dd it,  <E>dit it, or <Q>uit [A E Q]: "},
      {"a", "Record has been added- press a key to continue"},
      {"x", MainMenuPrompt},
  };
  for (const auto& [keys, answer] : steps) {
    caller.Send(keys != nullptr ? std::string(keys) : fields);
    if (!caller.WaitForNext(answer)) return ::testing::AssertionFailure() << caller.Received();
  }
  return ::testing::AssertionSuccess();
}

// D from the main menu, every ad, ZMODEM: returns once the transfer is
// announced.
::testing::AssertionResult ChooseZmodem(CallerLine& caller) {
  for (const auto& [key, answer] : {std::pair<const char*, const std::string&>{"D", DownloadStartPrompt},
                                    {"\r", ProtocolPrompt},
                                    {"Z", TransferBegins}}) {
    caller.Send(key);
    if (!caller.WaitForNext(answer)) return ::testing::AssertionFailure() << caller.Received();
  }
  return ::testing::AssertionSuccess();
}

const Shape Shapes[] = {
    {"SfdoorsOnFd", DropFile::SfDoors, "", Io::Socket, Com1::Names, true},
    {"Door32SocketOnFd", DropFile::Door32, "1", Io::Socket, Com1::Names, true},
    {"Door32InheritedHandle", DropFile::Door32, "1", Io::Socket, Com1::Unset, true},
    {"Door32StdioOnAPty", DropFile::Door32, "0", Io::StdioPty, Com1::Names, false},
    {"DoorSysStdioOnTwoPipes", DropFile::DoorSys, "COM0:", Io::StdioPipes, Com1::Names, false},
    {"DoorSysConnectBack", DropFile::DoorSys, "COM1:", Io::ConnectBack, Com1::Names, false},
    {"Door32ConnectBack", DropFile::Door32, "0", Io::ConnectBack, Com1::Names, false},
};

class HostedCall : public ::testing::TestWithParam<Shape> {
 protected:
  TempDir dir_;
};

// What the caller gets from the greeting's key to the menu prompt, with the
// minutes the prompt shows (60, or 61 within the call's first second).
std::string FirstVisitToMenu(int minutes) {
  return "\r\n\r\n\r\nWelcome to the KIOSKA Door, John Smith\r\nYou have accessed this door 1 times.\r\n"
         "There are 0 ads on this database;\r\nYou have submitted 0 of those ads.\r\n"
         "Opening Databases - please wait... \r\n" +
         PlainMenuBanner() + MenuPrompt(minutes);
}

int PromptMinutes(const std::string& text) {
  std::smatch m;
  static const std::regex minutes("You have (\\d+) minutes left");
  return std::regex_search(text, m, minutes) ? std::stoi(m[1]) : -1;
}

TEST_P(HostedCall, AWholeCallReadPostDownloadAndQuit) {
  const Shape& shape = GetParam();
  WriteDropFile(dir_.path(), shape);
  mkdir((dir_ / "recv").c_str(), 0755);
  HostedDoor door(dir_.path(), shape);
  CallerLine& caller = door.Caller();
  ASSERT_GE(caller.CallerFd(), 0) << door.Output();

  // The greeting and the menu, byte for byte.
  ASSERT_TRUE(caller.WaitFor(PressAnyKey)) << caller.Received() << door.Output();
  const std::string greeting = caller.TakeNew();
  const std::string head = TitleLines(false) + "Welcome to the Kioska door - this is your first time here!\r\n";
  EXPECT_EQ(greeting.substr(0, head.size()), head);
  EXPECT_EQ(greeting.substr(greeting.size() - PressAnyKey.size()), PressAnyKey);
  caller.Send("x");
  ASSERT_TRUE(caller.WaitForNext(MainMenuPrompt)) << caller.Received();
  const std::string menu = caller.TakeNew();
  const int minutes = PromptMinutes(menu);
  EXPECT_TRUE(minutes == 60 || minutes == 61) << menu;
  EXPECT_EQ(menu, FirstVisitToMenu(minutes));

  // Posting an ad.
  ASSERT_TRUE(PostAd(caller, "1Bike for sale\rJo Sample\r\r\r\rA red bike.\r\rbike\r"));

  // Reading it: the full scan from ad 2.
  caller.Send("1");
  ASSERT_TRUE(caller.WaitForNext(ScanPrompt));
  caller.Send("a");
  ASSERT_TRUE(caller.WaitForNext(ScanStartPrompt));
  caller.TakeNew();
  caller.Send("2\r");
  ASSERT_TRUE(caller.WaitForNext(ViewMorePrompt)) << caller.Received();
  const std::string shown = caller.TakeNew();
  EXPECT_NE(shown.find("<  RECORD #2  >"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Bike for sale\r\nSubmitted by: John Smith    Category:   For Sale\r\n"), std::string::npos)
      << shown;
  EXPECT_NE(shown.find(".  A red bike.\r\n"), std::string::npos) << shown;
  caller.Send("y");
  ASSERT_TRUE(caller.WaitForNext("No more data to view...\r\n"));
  ASSERT_TRUE(caller.WaitForNext(MainMenuPrompt));

  // The download, over ZMODEM: tools/dsz runs sz on the line the door lends
  // it (through the relay, for two pipes).
  ASSERT_TRUE(ChooseZmodem(caller));
  EXPECT_EQ(testing_support::RunReceiver(caller.CallerFd(), dir_ / "recv", {"rz", "-q", "-y"}), 0);
  const std::string extract = ReadFile(dir_ / "recv/ads1.txt");
  EXPECT_NE(extract.find("Bike for sale"), std::string::npos) << extract;
  EXPECT_NE(extract.find("A red bike."), std::string::npos) << extract;
  ASSERT_TRUE(caller.WaitForNext(MainMenuPrompt, 20000)) << caller.Received().substr(caller.Received().size() - 200);
  EXPECT_FALSE(FileExists(dir_ / "ads1.txt"));

  // Q: the goodbye, exit code 0, and the line is not hung up.
  caller.TakeNew();
  caller.Send("q");
  ASSERT_TRUE(caller.WaitForNext("Q\r\nOne second please...\r\n")) << caller.Received();
  EXPECT_EQ(door.Wait(), 0) << door.Output();
  EXPECT_EQ(caller.TakeNew(), "Q\r\nOne second please...\r\n");
  if (shape.boardKeepsLine) {
    EXPECT_FALSE(caller.LineClosedByDoor());
    const std::string board = "Back on the board.\r\n";
    ASSERT_EQ(send(door.BoardFd(), board.data(), board.size(), MSG_NOSIGNAL), static_cast<ssize_t>(board.size()));
    EXPECT_TRUE(caller.WaitFor(board, 5000));
  }
  if (shape.io == Io::StdioPty) {
    // The pty's settings are the board's again (they are shared by both ends).
    termios t{};
    ASSERT_EQ(tcgetattr(caller.CallerFd(), &t), 0);
    EXPECT_NE(t.c_lflag & ECHO, 0u) << "raw mode left on the board's pty";
    EXPECT_NE(t.c_lflag & ICANON, 0u);
  }
}

// The caller hangs up at the menu: the door ends within 2 s, code 0.
TEST_P(HostedCall, CarrierLossEndsTheDoor) {
  const Shape& shape = GetParam();
  WriteDropFile(dir_.path(), shape);
  HostedDoor door(dir_.path(), shape);
  CallerLine& caller = door.Caller();
  ASSERT_TRUE(ToMenu(door));
  const long long began = NowMs();
  caller.CloseLine();
  if (door.BoardFd() >= 0) {
    // A board that keeps its copy still hangs up by closing it.
    shutdown(door.BoardFd(), SHUT_RDWR);
  }
  EXPECT_EQ(door.Wait(2000), 0) << door.Output();
  EXPECT_LT(NowMs() - began, 2000);
}

// The caller hangs up while the transfer program holds the line (through the
// relay, for two pipes): the program ends, then the door, as on a lost
// carrier, and the extract is gone.
TEST_P(HostedCall, HangUpDuringTheDownloadEndsTheSenderAndTheDoor) {
  const Shape& shape = GetParam();
  WriteDropFile(dir_.path(), shape);
  HostedDoor door(dir_.path(), shape, {"/LOG=CALLERS.LOG"});
  CallerLine& caller = door.Caller();
  ASSERT_TRUE(ToMenu(door));
  caller.Send("D");
  ASSERT_TRUE(caller.WaitForNext(DownloadStartPrompt));
  caller.Send("\r");
  ASSERT_TRUE(caller.WaitForNext(ProtocolPrompt));
  caller.Send("Z");
  ASSERT_TRUE(caller.WaitForNext(TransferBegins));
  const long long began = NowMs();
  caller.CloseLine();
  if (door.BoardFd() >= 0) shutdown(door.BoardFd(), SHUT_RDWR);
  EXPECT_EQ(door.Wait(15000), 0) << door.Output();
  EXPECT_LT(NowMs() - began, 15000);
  const std::string log = ReadFile(dir_ / "CALLERS.LOG");
  EXPECT_NE(log.find("DSZ completed at"), std::string::npos) << log;
  EXPECT_EQ(log.find("ended door with Quit"), std::string::npos) << log;
  EXPECT_FALSE(FileExists(dir_ / "ads1.txt"));
}

INSTANTIATE_TEST_SUITE_P(Shapes, HostedCall, ::testing::ValuesIn(Shapes),
                         [](const ::testing::TestParamInfo<Shape>& info) { return std::string(info.param.name); });

// Every kind of line a board hands over: the shapes above, a telnet socket,
// and a pty as a terminal device, by its path and as a descriptor.
std::vector<Shape> LineKinds() {
  std::vector<Shape> kinds(std::begin(Shapes), std::end(Shapes));
  kinds.push_back({"TelnetSocketOnFd", DropFile::SfDoors, "", Io::Socket, Com1::Telnet, false});
  kinds.push_back({"SfdoorsPtyByPath", DropFile::SfDoors, "", Io::PtyPath, Com1::Names, false});
  kinds.push_back({"Door32PtyOnFd", DropFile::Door32, "1", Io::PtyFd, Com1::Names, false});
  return kinds;
}

class HostedLine : public ::testing::TestWithParam<Shape> {
 protected:
  TempDir dir_;
};

// The time used up: the door says so and drops the line. Only a terminal
// device gets the modem's escape and "ATH" CR (after their pauses); on every
// other kind nothing follows the text. The clock, and so the pauses, runs 60
// times faster from now, so it is the bytes that tell the two apart.
TEST_P(HostedLine, TimeUsedUpHangsUp) {
#ifdef KIOSKA_SANITIZED
  GTEST_SKIP() << "libfaketime cannot be preloaded into the sanitized build";
#else
  const Shape& shape = GetParam();
  const bool modemMayBeBehind = shape.io == Io::PtyPath || shape.io == Io::PtyFd;
  WriteDropFile(dir_.path(), shape, 1);
  HostedDoor door(dir_.path(), shape, {"/NOLOG"}, {"faketime", "-f", "+0 x60"});
  CallerLine& caller = door.Caller();
  ASSERT_TRUE(caller.WaitFor(PressAnyKey)) << caller.Received() << door.Output();
  ASSERT_TRUE(caller.WaitForHangUp()) << caller.Received();
  EXPECT_EQ(door.Wait(), 0) << door.Output();
  const std::string& got = caller.Received();
  const std::string ending = "\r\nYOU HAVE RUN OUT OF LOGON TIME!\r\n" + std::string(modemMayBeBehind ? "\x01\x01\x01"
                                                                                                        "ATH\r"
                                                                                                      : "");
  EXPECT_EQ(got.substr(got.find(PressAnyKey) + PressAnyKey.size()), ending);
#endif
}

// The caller leaves (SIGHUP) while a terminal device's hang-up pauses before
// the modem's escape: nothing more is sent, and the door ends at once instead
// of after the 3 s pause. The real clock runs: the call has 2 s left.
TEST(HangUpOnATerminal, ALostCarrierCutsItsPausesShort) {
  TempDir dir;
  const Shape shape{"pty by path", DropFile::SfDoors, "", Io::PtyPath, Com1::Names, false};
  testing_support::WriteDoorInfo(dir.path(), CallerInfo(1, 58));
  HostedDoor door(dir.path(), shape);
  CallerLine& caller = door.Caller();
  const std::string timeUp = "\r\nYOU HAVE RUN OUT OF LOGON TIME!\r\n";
  ASSERT_TRUE(caller.WaitFor(timeUp, 15000)) << caller.Received() << door.Output();
  const long long signalled = NowMs();
  kill(door.Pid(), SIGHUP);
  EXPECT_EQ(door.Wait(15000), 0) << door.Output();
  EXPECT_LT(NowMs() - signalled, 2000) << "the pause before the escape ran out";
  const std::string& got = caller.Received();
  EXPECT_EQ(got.substr(got.find(timeUp) + timeUp.size()), "");
}

// Long enough that a caller who stops reading it fills every buffer on the way.
void WriteManyAds(const std::string& dir) {
  ads_test::Database db;
  const std::vector<std::string> text(20, std::string(75, 'x'));
  for (int i = 1; i <= 2000; ++i) db.Add({.title = "Ad " + std::to_string(i), .lines = text});
  db.Write(dir);
}

// Waits until the bytes waiting for a caller who reads nothing stop growing:
// the door's output is held back all the way.
bool OutputStalls(int callerFd) {
  int last = -1;
  for (int i = 0; i < 100; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const int queued = testing_support::BytesQueued(callerFd);
    if (queued < 0) return false;
    if (queued > 0 && queued == last) return true;
    last = queued;
  }
  return false;
}

// SIGTERM (the board ends its door) and SIGHUP (the caller hung up) while the
// caller has stopped reading a non-stop listing: the door ends with 0 within
// the 3 s a board gives it. The end's write-out is bounded at about 2 s in
// all; on a pty its waits used to follow one another for 5 s, which the
// loose bound here still catches.
TEST_P(HostedLine, SignalsEndTheDoorPromptlyWhileOutputIsHeldBack) {
  const Shape& shape = GetParam();
  for (const int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGHUP");
    TempDir dir;
    WriteManyAds(dir.path());
    WriteDropFile(dir.path(), shape);
    HostedDoor door(dir.path(), shape);
    CallerLine& caller = door.Caller();
    // A small window, so that a TCP caller holds the door back as soon as the others do.
    const int window = 16384;
    setsockopt(caller.CallerFd(), SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
    ASSERT_TRUE(ToMenu(door)) << door.Output();
    caller.Send("2");
    ASSERT_TRUE(caller.WaitForNext("[A C K T U Q]: ")) << caller.Received();
    caller.Send("a");
    ASSERT_TRUE(caller.WaitForNext("<ENTER>=")) << caller.Received();
    caller.Send("1\r");
    ASSERT_TRUE(caller.WaitForNext("onStop")) << caller.Received();
    caller.Send("n");
    ASSERT_TRUE(OutputStalls(caller.CallerFd()));
    const long long signalled = NowMs();
    kill(door.Pid(), sig);
    EXPECT_EQ(door.Wait(15000), 0) << door.Output();
    EXPECT_LT(NowMs() - signalled, 4000);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, HostedLine, ::testing::ValuesIn(LineKinds()),
                         [](const ::testing::TestParamInfo<Shape>& info) { return std::string(info.param.name); });

// KIOSKA_COM1 set but empty names no line: DOOR32.SYS's handle is still the
// caller's line, for the drop file's reader and the line alike.
TEST(Door32Handle, IsTheLineUnderAnEmptyKioskaCom1) {
  TempDir dir;
  const Shape shape{"empty KIOSKA_COM1", DropFile::Door32, "1", Io::Socket, Com1::Empty, true};
  WriteDropFile(dir.path(), shape);
  HostedDoor door(dir.path(), shape);
  CallerLine& caller = door.Caller();
  ASSERT_TRUE(ToMenu(door)) << door.Output();
  caller.TakeNew();
  caller.Send("q");
  ASSERT_TRUE(caller.WaitForNext("Q\r\nOne second please...\r\n")) << caller.Received();
  EXPECT_EQ(door.Wait(), 0) << door.Output();
  EXPECT_FALSE(caller.LineClosedByDoor());
}

using testing_support::TmuxSession;

// The sysop of today's boards: /SYSOPLEVEL with DOOR32.SYS or DOOR.SYS, or
// DOOR.SYS's sysop name; the switch means nothing with SFDOORS.DAT, whose
// board files decide (there are none here). The sysop is offered L.
TEST(TodaysSysop, LevelSwitchOrDoorSysNameOffersTheCallerList) {
  struct Case {
    const char* name;
    DropFile file;
    const char* firstLine;
    std::string sysopLevel;
    std::string sysopName;  // DOOR.SYS line 35
    bool sysop;
  };
  const Case cases[] = {
      {"DOOR32.SYS at the level", DropFile::Door32, "1", "10", "", true},
      {"DOOR32.SYS below it", DropFile::Door32, "1", "11", "", false},
      {"DOOR32.SYS without the switch", DropFile::Door32, "1", "", "", false},
      {"DOOR.SYS by name", DropFile::DoorSys, "COM1:", "", "JOHN SMITH", true},
      {"DOOR.SYS another name", DropFile::DoorSys, "COM1:", "", "Sysop Name", false},
      {"SFDOORS.DAT ignores the switch", DropFile::SfDoors, "", "1", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const Shape shape{c.name, c.file, c.firstLine, Io::Socket, Com1::Names, false};
    WriteDropFile(dir.path(), shape);
    if (c.file == DropFile::DoorSys) {
      std::string bytes = ReadFile(dir / "DOOR.SYS");
      bytes.replace(bytes.find("Sysop Name"), 10, c.sysopName);
      WriteFile(dir / "DOOR.SYS", bytes);
    }
    std::vector<std::string> args{"/NOLOG"};
    if (!c.sysopLevel.empty()) args.push_back("/SYSOPLEVEL=" + c.sysopLevel);
    HostedDoor door(dir.path(), shape, args);
    CallerLine& caller = door.Caller();
    ASSERT_TRUE(ToMenu(door));
    EXPECT_TRUE(caller.WaitFor(c.sysop ? "Enter Choice [1 2 3 4 5 6 D Q L]: " : MainMenuPrompt)) << caller.Received();
    caller.Send("q");
    EXPECT_EQ(door.Wait(), 0);
  }
}

// The door in a terminal (tmux), its exit code written by the shell that ran
// it: tmux itself may not have a pane's status when the program ended at once.
std::string InTerminal(const TempDir& dir, const std::string& command) {
  return "sh -c " + testing_support::ShellQuote(command + "; echo $? > " + dir / "exit-code");
}

int ExitCode(const TempDir& dir) {
  std::string code;
  const bool written = testing_support::WaitUntil([&] {
    code = ReadFile(dir / "exit-code");
    return code != "<missing>" && !code.empty() && code.back() == '\n';
  });
  return written ? std::atoi(code.c_str()) : -1;
}

// A bad drop file: its report on the sysop's screen, the exit code, and the
// ad files as they were. A short or empty DOOR32.SYS or DOOR.SYS is fatal
// before any ad file is opened; a missing or unreadable file is today's
// "Unable to find" (the DOS error is the exit code); a bad number is reported
// and the call goes on.
TEST(BadDropFile, EachGetsItsReportAndLeavesTheAdFilesAlone) {
  struct Case {
    const char* name;
    const char* file;
    std::string contents;  // "" with exists false: no file
    bool exists;
    bool unreadable;
    std::string report;
    int exitCode;
    bool callGoesOn;
  };
  const std::string door32 = "0\r\n0\r\n0\r\nBBS\r\n1\r\nJohn Smith\r\n\r\n10\r\n60\r\n0\r\n1\r\n";
  std::string doorSys;
  for (int i = 1; i <= 19; ++i) doorSys += (i == 1 ? "COM0:" : "0") + std::string("\r\n");
  const Case cases[] = {
      {"short DOOR32.SYS", "door32.sys", door32.substr(0, door32.rfind("0\r\n1\r\n") + 3), true, false,
       "The door information file door32.sys is too short:\nline 11 is missing. Aborting program...", 1, false},
      {"short DOOR.SYS", "DOOR.SYS", doorSys, true, false,
       "The door information file DOOR.SYS is too short:\nline 20 is missing. Aborting program...", 1, false},
      {"empty DOOR32.SYS", "DOOR32.SYS", "", true, false,
       "The door information file DOOR32.SYS is too short:\nline 1 is missing. Aborting program...", 1, false},
      {"short SFDOORS.DAT", "SFDOORS.DAT", "7\r\nJohn Smith\r\n", true, false,
       "The door information file SFDOORS.DAT is too short:\nline 3 is missing. Aborting program...", 1, false},
      {"DOOR32.SYS handle -1 with no line named", "door32.sys", "2\r\n-1" + door32.substr(door32.find("\r\n", 3)), true,
       false,
       "The door information file door32.sys gives no line:\nline 2 is no descriptor number. Aborting program...", 8,
       false},
      {"missing", "door32.sys", "", false, false, "Unable to find door32.sys\n2: File not found", 2, false},
      {"unreadable", "door32.sys", door32, true, true, "Unable to find door32.sys\n5: Access denied", 5, false},
      {"non-numeric", "door32.sys", std::regex_replace(door32, std::regex("\r\n10\r\n"), "\r\nhigh\r\n"), true, false,
       "A problem occurred interpeting the SFDOORS.DAT file\n"
       "This may be due to someone creating a \"non standard\" file!\nSecurity Level",
       0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    chmod(dir.path().c_str(), 0777);
    ads_test::Database db;
    db.Add({.title = "An old ad", .category = 5, .lines = {"Kept as it was"}});
    db.Write(dir.path());
    const std::string ptr = ReadFile(dir / "KIOSKA.PTR");
    const std::string dat = ReadFile(dir / "KIOSKA.DAT");
    if (c.exists) {
      WriteFile(dir / c.file, c.contents);
      chmod((dir / c.file).c_str(), c.unreadable ? 0000 : 0644);
    }
    // As an ordinary user, for whom a file of mode 000 is unreadable.
    const std::string asUser = c.unreadable ? "setpriv --reuid=nobody --regid=nogroup --clear-groups " : "";
    TmuxSession t(dir.path(), InTerminal(dir, "env -u KIOSKA_COM1 " + asUser + KIOSKA_BIN + " /NOLOG /DAT=" + c.file));
    // The report's last line, before the greeting can push it off the screen.
    ASSERT_TRUE(t.WaitForScreen(c.report.substr(c.report.rfind('\n') + 1))) << t.CaptureWithHistory();
    const std::string screen = t.CaptureWithHistory();
    EXPECT_NE(screen.find(c.report), std::string::npos) << screen;
    if (c.callGoesOn) {
      ASSERT_TRUE(t.WaitForScreen(PressAnyKey)) << t.CaptureWithHistory();
      t.SendKeys("x");
      ASSERT_TRUE(t.WaitForScreen("Enter Choice")) << t.CaptureWithHistory();
      t.SendKeys("q");
    }
    EXPECT_EQ(ExitCode(dir), c.exitCode) << t.CaptureWithHistory();
    EXPECT_EQ(ReadFile(dir / "KIOSKA.PTR"), ptr);
    EXPECT_EQ(ReadFile(dir / "KIOSKA.DAT"), dat);
    if (!c.callGoesOn) {
      EXPECT_FALSE(FileExists(dir / "KIOSKA.USR"));
    }
  }
}

// A board that runs the door under one pty (standard error too) and names it
// as the line: a stop before the call shows the caller nothing, since the
// sysop's report would land on the caller's screen.
TEST(BadDropFile, NoReportReachesACallerWhoseLineIsStandardError) {
  TempDir dir;
  WriteFile(dir / "door32.sys", "2\r\n-1\r\n38400\r\nBBS\r\n");
  TmuxSession t(dir.path(),
                InTerminal(dir, "KIOSKA_COM1=stdio " + std::string(KIOSKA_BIN) + " /NOLOG /DAT=door32.sys"));
  EXPECT_EQ(ExitCode(dir), 1);
  const std::string screen = t.CaptureWithHistory();
  // Only tmux's own note of the end is there.
  EXPECT_EQ(screen.substr(0, screen.find("Pane is dead")).find_first_not_of(" \n"), std::string::npos) << screen;
}

// A line form that names no line it can have (a refused connection, standard
// streams that are no caller, a malformed form) is a port with no UART: the
// open's four-line report, as for a missing serial port.
TEST(UnreachableLine, IsAPortThatCannotBeHad) {
  int port = 0;
  const int closed = Listener(port);
  close(closed);  // nobody listens there now
  for (const std::string& setting : {"tcp:127.0.0.1:" + std::to_string(port), std::string("stdio"),
                                     std::string("tcp:127.0.0.1"), std::string("telnet:fd:x")}) {
    SCOPED_TRACE(setting);
    TempDir dir;
    testing_support::WriteDoorInfo(dir.path(), CallerInfo());
    // In tmux the door's standard streams are its terminal; "stdio" must be
    // tried where they are a file and /dev/null.
    const std::string streams = setting == "stdio" ? " </dev/null >" + dir / "out.txt" : "";
    TmuxSession t(dir.path(), InTerminal(dir, "KIOSKA_COM1='" + setting + "' " + KIOSKA_BIN + " /NOLOG" + streams));
    EXPECT_EQ(ExitCode(dir), 8);  // the open's error
    if (setting != "stdio") {
      const std::string screen = t.CaptureWithHistory();
      EXPECT_NE(screen.find("Port failed the open - 001\nPort open error: 8\nPortnumber is 1\nAborting program..."),
                std::string::npos)
          << screen;
    }
  }
}

}  // namespace

namespace {

// A board whose output path turns every LF the door sends into CR LF (and
// passes everything else, a code page 437 terminal type) and starts a
// connect-back door through /usr/bin/env with its DOOR32.SYS of comm type 2,
// handle -1. Plain ZMODEM breaks there (a frame type or CRC byte 0Ah grows a
// CR); with KIOSKA_ZMODEM_ESCAPE=all every control character is escaped and
// the extract arrives whole.
TEST(LfToCrLfBoard, ZmodemArrivesWholeOnlyWhenTheSenderEscapesControlCharacters) {
  struct Case {
    const char* name;
    std::vector<std::string> env;
    bool arrives;
  };
  const Case cases[] = {
      {"escaped", {"KIOSKA_ZMODEM_ESCAPE=all"}, true},
      {"plain", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    mkdir((dir / "recv").c_str(), 0755);
    download_test::WriteSmallDatabase(dir.path());
    WriteFile(dir / "door32.sys",
              "2\r\n-1\r\n115200\r\nTest BBS\r\n1\r\nJohn Smith\r\njohn\r\n10\r\n546\r\n1\r\n1\r\n");
    const Shape shape{"connect-back", DropFile::Door32, "2", Io::ConnectBack, Com1::Names, false};
    std::vector<std::string> wrapper{"/usr/bin/env"};
    wrapper.insert(wrapper.end(), c.env.begin(), c.env.end());
    HostedDoor door(dir.path(), shape, {"/DAT=door32.sys", "/LOG=CALLERS.LOG"}, wrapper);
    CallerLine& caller = door.Caller();
    ASSERT_GE(caller.CallerFd(), 0) << door.Output();
    ASSERT_TRUE(caller.WaitFor(PressAnyKey)) << caller.Received() << door.Output();
    caller.Send("x");
    ASSERT_TRUE(caller.WaitForNext(MainMenuPrompt)) << caller.Received();
    ASSERT_TRUE(ChooseZmodem(caller));
    // The board's conversion between the door and the caller's receiver;
    // the caller's bytes reach the door unchanged. (A background job's
    // standard input is /dev/null unless it is given one.)
    const std::string receive =
        "mkfifo line && exec 3<&0 && { perl -e '$| = 1; while (sysread(STDIN, $b, 4096)) { $b =~ s/\\n/\\r\\n/g; "
        "syswrite(STDOUT, $b) }' <&3 >line & p=$!; }; rz -q -y <line; s=$?; kill $p; exit $s";
    const int received = testing_support::RunReceiver(caller.CallerFd(), dir / "recv", {"sh", "-c", receive}, 60000);
    const std::string expected =
        download_test::ExpectedHeader() + download_test::ExpectedBlock(1) + download_test::ExpectedBlock(3);
    if (c.arrives) {
      EXPECT_EQ(received, 0);
      EXPECT_EQ(ReadFile(dir / "recv/ads1.txt"), expected);
    } else {
      EXPECT_NE(ReadFile(dir / "recv/ads1.txt"), expected);
    }
    caller.CloseLine();
    EXPECT_EQ(door.Wait(60000), 0) << door.Output();
  }
}

}  // namespace

namespace {

// A board that runs a door's script as "script NODE" on a pty of its own and
// relays the caller's socket to it, doing telnet itself: LF and NUL that the
// caller types are dropped, FFh going out is doubled. Its DOOR32.SYS says
// comm type 0, yet line 2 names the caller's socket, which the door inherits
// while the board goes on reading it.
class ScriptBoard {
 public:
  ScriptBoard(const TempDir& dir, const std::string& script) {
    int sv[2];
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv);
    caller_ = std::make_unique<CallerLine>(sv[0]);
    socket_ = sv[1];
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    grantpt(master_);
    unlockpt(master_);
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 80;
    const std::string slavePath = ptsname(master_);
    mkdir((dir / "tmp").c_str(), 0755);
    mkdir((dir / "tmp/1").c_str(), 0755);
    WriteFile(dir / "tmp/1/door32.sys",
              "0\r\n" + std::to_string(DoorLineFd) +
                  "\r\n38400\r\nEnvy 1.0\r\n3\r\nJohn Smith\r\njohn\r\n20\r\n45\r\n0\r\n1\r\n");
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      const int slave = open(slavePath.c_str(), O_RDWR);
      ioctl(slave, TIOCSWINSZ, &size);
      dup2(slave, 0);
      dup2(slave, 1);
      close(slave);
      testing_support::InheritAs(socket_, DoorLineFd);
      setenv("PATH", (std::string(KIOSKA_SOURCE_DIR) + "/tools:/usr/bin:/bin").c_str(), 1);
      unsetenv("KIOSKA_COM1");
      execl("/bin/sh", "sh", script.c_str(), "1", nullptr);
      _exit(127);
    }
    relay_ = std::thread([this] { Relay(); });
  }
  ~ScriptBoard() {
    caller_->CloseLine();
    if (pid_ > 0) {  // never kill(-1): that would reach every process
      kill(pid_, SIGHUP);
      waitpid(pid_, nullptr, 0);
    }
    relay_.join();
    close(master_);
    close(socket_);
  }
  CallerLine& Caller() { return *caller_; }
  int Wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  void Relay() {
    char buf[4096];
    while (true) {
      pollfd p[2] = {{socket_, POLLIN, 0}, {master_, POLLIN, 0}};
      if (poll(p, 2, -1) < 0) continue;
      if (p[0].revents != 0) {
        const ssize_t n = read(socket_, buf, sizeof buf);
        if (n <= 0) return;
        std::string typed(buf, static_cast<std::size_t>(n));
        std::erase_if(typed, [](char c) { return c == '\n' || c == '\0'; });
        if (write(master_, typed.data(), typed.size()) < 0) return;
      }
      if (p[1].revents != 0) {
        const ssize_t n = read(master_, buf, sizeof buf);
        if (n <= 0) return;  // EIO: the door let go of the pty
        std::string out;
        for (ssize_t i = 0; i < n; ++i) {
          out += buf[i];
          if (buf[i] == '\xFF') out += '\xFF';
        }
        if (send(socket_, out.data(), out.size(), MSG_NOSIGNAL) < 0) return;
      }
    }
  }
  std::unique_ptr<CallerLine> caller_;
  int socket_ = -1;
  int master_ = -1;
  pid_t pid_ = -1;
  std::thread relay_;
};

// The hosting guide's door script for that board, walked through a call:
// the real name greets, the alias is the caller; list, post, search, a
// ZMODEM download, Q.
TEST(ScriptDoorBoard, TheGuidesScriptRunsAWholeCall) {
  TempDir dir;
  mkdir((dir / "recv").c_str(), 0755);
  download_test::WriteSmallDatabase(dir.path());
  WriteFile(dir / "kioska.sh", "#!/bin/sh\ncd " + dir.path() + " || exit 1\nKIOSKA_COM1=stdio exec " + KIOSKA_BIN +
                                   " \"/DAT=" + dir.path() + "/tmp/$1/door32.sys\" \\\n    /LOG=" + dir.path() +
                                   "/CALLERS.LOG /SYSOPLEVEL=99 2>>" + dir.path() + "/stderr.log\n");
  ScriptBoard board(dir, dir / "kioska.sh");
  CallerLine& caller = board.Caller();
  ASSERT_TRUE(caller.WaitFor(PressAnyKey)) << caller.Received() << ReadFile(dir / "stderr.log");
  EXPECT_NE(caller.Received().find("Welcome to the Kioska door"), std::string::npos) << caller.Received();
  caller.Send("x");
  ASSERT_TRUE(caller.WaitForNext(MainMenuPrompt)) << caller.Received();
  // The greeting's name is the real name; the caller is the alias (below).
  EXPECT_NE(caller.Received().find("Welcome to the KIOSKA Door, John Smith\r\n"), std::string::npos)
      << caller.Received();

  // List: a scan of every ad.
  caller.Send("2");
  ASSERT_TRUE(caller.WaitForNext(ScanPrompt)) << caller.Received();
  caller.Send("a");
  ASSERT_TRUE(caller.WaitForNext("]  <ENTER>=")) << caller.Received();
  caller.Send("1\r\n");  // the board drops the LF
  ASSERT_TRUE(caller.WaitForNext("No more data to view...\r\n" + PressAnyKey)) << caller.Received();
  EXPECT_NE(caller.Received().find("#001 03/14/94  Red bike, hardly used\r\n#003 12/31/99  Wanted: a lamp\r\n"),
            std::string::npos);
  caller.Send("x");
  ASSERT_TRUE(caller.WaitForNext(MainMenuPrompt)) << caller.Received();

  // Post.
  ASSERT_TRUE(PostAd(caller, "1Tandem for sale\rJo Sample\r\r\r\rA blue tandem.\r\rtandem\r"));

  // Search by keyword: the new ad, by the alias.
  caller.Send("1");
  ASSERT_TRUE(caller.WaitForNext(ScanPrompt));
  caller.Send("k");
  ASSERT_TRUE(caller.WaitForNext("Specify the keyword (or portion) to search for: "));
  caller.Send("tand\r");
  ASSERT_TRUE(caller.WaitForNext(ScanStartPrompt));
  caller.TakeNew();
  caller.Send("\r");
  ASSERT_TRUE(caller.WaitForNext(ViewMorePrompt)) << caller.Received();
  EXPECT_NE(caller.TakeNew().find("Tandem for sale\r\nSubmitted by: john    Category:   For Sale\r\n"),
            std::string::npos);
  caller.Send("n");
  ASSERT_TRUE(caller.WaitForNext(MainMenuPrompt)) << caller.Received();

  // ZMODEM through the board's relay: the transfer program reads and writes
  // the door's controlling terminal, so it runs in the terminal's foreground.
  ASSERT_TRUE(ChooseZmodem(caller));
  EXPECT_EQ(testing_support::RunReceiver(caller.CallerFd(), dir / "recv", {"rz", "-q", "-y"}), 0);
  EXPECT_NE(ReadFile(dir / "recv/ads1.txt").find("A blue tandem."), std::string::npos);
  ASSERT_TRUE(caller.WaitForNext(MainMenuPrompt, 20000)) << caller.Received();

  caller.Send("q");
  ASSERT_TRUE(caller.WaitForNext("One second please...\r\n")) << caller.Received();
  EXPECT_EQ(board.Wait(), 0) << ReadFile(dir / "stderr.log");
  EXPECT_NE(ReadFile(dir / "CALLERS.LOG").find("DSZ code: 0"), std::string::npos) << ReadFile(dir / "CALLERS.LOG");
}

}  // namespace
