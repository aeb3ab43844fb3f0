// Transfers over a telnet line: the door relays between the transfer
// program's own descriptor and the socket, doubling FFh and un-escaping the
// caller's; real rz behind a client-side telnet relay gets the file byte for
// byte. A hang-up during the transfer ends the child and the door. And the
// telnet shapes of today's boards, each a whole call.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/ads/ad_fixture.h"
#include "tests/e2e/telnet_caller.h"
#include "tests/support/door_texts.h"
#include "tests/support/files.h"
#include "tests/support/session.h"

namespace {

using namespace telnet_test;
using testing_support::CallerLine;
using testing_support::DoorProcess;
using testing_support::DownloadStartPrompt;
using testing_support::MainMenuPrompt;
using testing_support::PressAnyKey;
using testing_support::ProtocolPrompt;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::TransferBegins;

// Ads whose extract holds every byte that telnet treats specially: FFh, CR
// NUL, CR LF, and a lone IAC-like run.
void WriteAds(const std::string& dir) {
  ads_test::Database()
      .Add({.title = "FFh \xFF and \xFF\xFF twice",
            .author = "Ann Author",
            .category = 5,
            .keywords = "FF",
            .lines = {std::string("cr\r\0nul", 7), "cr\r\nlf", "\xFF\xFB\x01 looks like a command"},
            .contacts = {"\xFF"}})
      .Add({.title = "Second", .category = 1, .lines = {"x"}})
      .Write(dir);
}

// A board directory with the ads, a drop file, tools/dsz on PATH.
struct TransferBoard {
  TransferBoard() {
    WriteAds(dir.path());
    mkdir((dir / "recv").c_str(), 0755);
    testing_support::WriteDoorInfo(dir.path(), testing_support::DoorInfoFile{});
    const char* path = std::getenv("PATH");
    oldPath = path != nullptr ? path : "";
    setenv("PATH", (std::string(KIOSKA_SOURCE_DIR) + "/tools:/usr/bin:/bin").c_str(), 1);
  }
  ~TransferBoard() { setenv("PATH", oldPath.c_str(), 1); }
  // bin/dsz of the test in place of tools/dsz.
  void FakeDsz(const std::string& body) {
    mkdir((dir / "bin").c_str(), 0755);
    testing_support::WriteFile(dir / "bin/dsz", "#!/bin/sh\n" + body + "\n");
    chmod((dir / "bin/dsz").c_str(), 0755);
    setenv("PATH", (dir / "bin:/usr/bin:/bin").c_str(), 1);
  }
  // The door up to the transfer's start.
  std::unique_ptr<DoorProcess> Start(bool telnet, bool utf8 = false, std::vector<std::string> wrapper = {}) {
    auto door = StartDownload(telnet, utf8, std::move(wrapper));
    EXPECT_TRUE(door->WaitFor(ProtocolPrompt));
    door->Send("Z");
    EXPECT_TRUE(door->WaitFor(TransferBegins));
    return door;
  }
  // The door up to the download's start answered (all ads).
  std::unique_ptr<DoorProcess> StartDownload(bool telnet, bool utf8, std::vector<std::string> wrapper) {
    DoorProcess::Options o;
    o.dir = dir.path();
    o.wrapper = std::move(wrapper);
    o.args = {"/LOG=" + dir / "CALLER.LOG"};
    if (utf8) o.args.push_back("/CHARSET=UTF8");
    if (telnet) o.env = {"KIOSKA_COM1=telnet:fd:10"};
    auto door = std::make_unique<DoorProcess>(o);
    if (telnet) {
      EXPECT_TRUE(door->WaitFor(Opening));
      door->Send(ClientAgrees);
    }
    EXPECT_TRUE(door->WaitFor(PressAnyKey));
    door->Send(" ");
    EXPECT_TRUE(door->WaitFor(MainMenuPrompt));
    door->Send("D");
    EXPECT_TRUE(door->WaitFor(DownloadStartPrompt));
    door->Send("\r");
    return door;
  }
  std::string Log() const {
    return std::regex_replace(ReadFile(dir / "CALLER.LOG"), std::regex("\\d\\d:\\d\\d:\\d\\d"), "hh:mm:ss");
  }
  TempDir dir;
  std::string oldPath;
};

TEST(TelnetTransfer, ZmodemDeliversTheExtractByteForByte) {
  ASSERT_TRUE(testing_support::HaveProgram("rz"));
  std::string reference;
  {
    // The same download on a raw line: the extract as every caller gets it.
    TransferBoard board;
    auto door = board.Start(false);
    ASSERT_EQ(testing_support::RunReceiver(door->CallerFd(), board.dir / "recv", {"rz", "-q", "-y"}), 0);
    reference = ReadFile(board.dir / "recv/ads1.txt");
    ASSERT_TRUE(door->WaitForAfter(door->Received().size(), MainMenuPrompt));
    door->Send("Q");
    EXPECT_EQ(door->Wait(), 0);
  }
  for (const std::string& special :
       {std::string("\xFF\xFF"), std::string("\r\0", 2), std::string("cr\r\nlf"), std::string("\xFF\xFB\x01")}) {
    EXPECT_NE(reference.find(special), std::string::npos) << "the extract holds it";
  }
  // A transfer is never translated, on a telnet line or not.
  const struct { bool telnet, utf8; } lines[] = {{true, false}, {true, true}, {false, true}};
  for (const auto& line : lines) {
    TransferBoard board;
    auto door = board.Start(line.telnet, line.utf8);
    std::string afterwards;
    if (line.telnet) {
      ASSERT_EQ(ReceiveZmodemOverTelnet(door->CallerFd(), board.dir / "recv", afterwards), 0);
    } else {
      ASSERT_EQ(testing_support::RunReceiver(door->CallerFd(), board.dir / "recv", {"rz", "-q", "-y"}), 0);
    }
    EXPECT_EQ(ReadFile(board.dir / "recv/ads1.txt"), reference) << line.telnet << line.utf8;
    if (afterwards.find(MainMenuPrompt) == std::string::npos) {
      ASSERT_TRUE(door->WaitForAfter(door->Received().size(), MainMenuPrompt));
    }
    door->Send("Q");
    EXPECT_EQ(door->Wait(), 0);
    EXPECT_NE(board.Log().find("DSZ completed at hh:mm:ss with DSZ code: 0"), std::string::npos) << board.Log();
  }
}

TEST(TelnetTransfer, AHangUpDuringTheTransferEndsTheChildAndTheDoor) {
  TransferBoard board;
  auto door = board.Start(true);
  const auto began = std::chrono::steady_clock::now();
  door->CloseLine();
  EXPECT_EQ(door->Wait(15000), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10))
      << "the sender was hung up, not left to time out";
  EXPECT_NE(board.Log().find("DSZ completed at hh:mm:ss with DSZ code: "), std::string::npos) << board.Log();
  EXPECT_EQ(board.Log().find("ended door with Quit"), std::string::npos);
  EXPECT_FALSE(testing_support::FileExists(board.dir / "ads1.txt"));
}

// A transfer program that never ends, on a relayed line: the caller's
// hang-up ends it, and so does silence for the idle limit (3 minutes, under
// a clock 60 times as fast), after which the call ends as the idle limit
// ends it.
TEST(TelnetTransfer, AProgramThatNeverEndsIsEndedByAHangUpOrTheIdleLimit) {
  bool fastClock = testing_support::HaveProgram("faketime");
#ifdef KIOSKA_SANITIZED
  fastClock = false;  // libfaketime cannot be preloaded into the sanitized build
#endif
  for (const bool hangUp : {true, false}) {
    if (!hangUp && !fastClock) continue;
    SCOPED_TRACE(hangUp ? "the caller hangs up" : "the caller stays silent");
    TransferBoard board;
    board.FakeDsz("trap '' TERM\nsleep 6000 &\necho $! > sleep-pid\nwait");
    auto door = board.Start(true, false,
                            hangUp ? std::vector<std::string>{} : std::vector<std::string>{"faketime", "-f", "+0 x60"});
    const std::size_t seen = door->Received().size();
    ASSERT_TRUE(testing_support::WaitUntil([&] { return testing_support::FileExists(board.dir / "sleep-pid"); }));
    const auto began = std::chrono::steady_clock::now();
    if (hangUp) door->CloseLine();
    EXPECT_EQ(door->Wait(15000), 0);
    // SIGTERM is ignored: SIGKILL comes 5 s later (at the fast clock, at once).
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(hangUp ? 10 : 8));
    const std::string why = hangUp ? "the caller hung up" : "nothing moved on the line for 3 minutes";
    EXPECT_NE(board.Log().find("DSZ completed at hh:mm:ss with DSZ code: 512\r\n"
                               "        .   DSZ ended by the door: " +
                               why + "\r\n"),
              std::string::npos)
        << board.Log();
    if (!hangUp) {
      EXPECT_NE(door->Received().find(
                    "\r\n\r\nYou are being logged off! \r\nYou have not pressed a key for 3 minutes!\r\n", seen),
                std::string::npos)
          << door->Received().substr(seen);
    }
    EXPECT_FALSE(testing_support::FileExists(board.dir / "ads1.txt"));
    const std::string pid = ReadFile(board.dir / "sleep-pid");
    ASSERT_NE(pid, "<missing>") << "DSZ ran";
    EXPECT_TRUE(testing_support::WaitUntil([&] { return testing_support::ProcessGone(std::stoi(pid)); }))
        << "what DSZ started still runs";
  }
}

// The sysop's compressor hangs on a relayed line while the caller waits in
// silence: the idle limit ends it, its half-written archive goes, the call
// ends as the idle limit ends it.
TEST(TelnetTransfer, ACompressorThatHangsIsEndedByTheIdleLimit) {
#ifdef KIOSKA_SANITIZED
  GTEST_SKIP() << "libfaketime cannot be preloaded into the sanitized build";
#endif
  if (!testing_support::HaveProgram("faketime")) GTEST_SKIP() << "faketime is needed";
  TransferBoard board;
  board.FakeDsz("exit 0");
  testing_support::WriteFile(board.dir / "bin/hang",
                             "#!/bin/sh\ntrap '' TERM\necho partial > \"$1\"\nsleep 6000 &\nwait\n");
  chmod((board.dir / "bin/hang").c_str(), 0755);
  testing_support::WriteFile(board.dir / "KIOS.DAT", "hang ADS\x01.ZIP\r\nADS\x01.ZIP\r\n");
  auto caller = board.StartDownload(true, false, {"faketime", "-f", "+0 x60"});
  DoorProcess& door = *caller;
  ASSERT_TRUE(door.WaitFor("the file [Y/n]? "));
  door.Send("Y");
  const std::size_t seen = door.Received().size();
  EXPECT_EQ(door.Wait(15000), 0);
  EXPECT_NE(door.Received().find("You are being logged off! \r\nYou have not pressed a key for 3 minutes!\r\n", seen),
            std::string::npos)
      << door.Received().substr(seen);
  EXPECT_EQ(door.Received().find(ProtocolPrompt, seen), std::string::npos);
  EXPECT_NE(board.Log().find("        .   HANG ended by the door: nothing moved on the line for 3 minutes\r\n"),
            std::string::npos)
      << board.Log();
  EXPECT_FALSE(testing_support::FileExists(board.dir / "ADS1.ZIP"));
  EXPECT_TRUE(testing_support::FileExists(board.dir / "ads1.txt")) << "the extract stays, as after any compression";
}

// What every whole call must leave: the posting in the files, its title
// listed with FFh, the extract with it.
void ExpectWholeCall(const std::string& dir, const std::string& data) {
  EXPECT_NE(data.find(PostedTitle + "\n\r"), std::string::npos) << "the echo";
  EXPECT_NE(data.find("  " + PostedTitle + "\r\n"), std::string::npos) << "the scan";
  const std::string extract = ReadFile(dir + "/recv/ads1.txt");
  EXPECT_NE(extract.find("\r\n" + PostedTitle + "\r\n"), std::string::npos) << extract;
  EXPECT_NE(extract.find(std::string("cr\r\0nul", 7)), std::string::npos);
}

// A socket door of a Linux board: DOOR32.SYS with comm type 2, the telnet
// socket inherited on the descriptor of its line 2, KIOSKA_COM1 unset.
TEST(TelnetShapes, SocketDoorWithDoor32CommType2) {
  TempDir dir;
  WriteAds(dir.path());
  mkdir((dir / "recv").c_str(), 0755);
  testing_support::WriteFile(dir / "door32.sys",
                             "2\r\n10\r\n38400\r\nTest BBS\r\n7\r\nJohn Smith\r\nJohn\r\n10\r\n60\r\n0\r\n1\r\n");
  const char* path = std::getenv("PATH");
  const std::string oldPath = path != nullptr ? path : "";
  setenv("PATH", (std::string(KIOSKA_SOURCE_DIR) + "/tools:/usr/bin:/bin").c_str(), 1);
  DoorProcess::Options o;
  o.dir = dir.path();
  o.args = {"/NOLOG"};
  o.wrapper = {"env", "-u", "KIOSKA_COM1"};
  DoorProcess door(o);
  std::string data;
  EXPECT_TRUE(WholeCall(door, dir / "recv", data));
  setenv("PATH", oldPath.c_str(), 1);
  EXPECT_EQ(door.Wait(), 0);
  ExpectWholeCall(dir.path(), data);
}

// The door alone on a port: tools/board --telnet, a caller that connects and
// speaks telnet.
TEST(TelnetShapes, TheDoorAloneOnAPort) {
  TempDir dir;
  const std::string data_dir = dir / "data";
  mkdir(data_dir.c_str(), 0755);
  WriteAds(data_dir);
  mkdir((dir / "recv").c_str(), 0755);
  const std::string board = std::string(KIOSKA_SOURCE_DIR) + "/tools/board/board";
  const std::string log = dir / "board.log";
  const std::string script = "PATH=" + testing_support::ShellQuote(std::string(KIOSKA_SOURCE_DIR) + "/tools") +
                             ":/usr/bin:/bin exec /usr/bin/python3 " + testing_support::ShellQuote(board) +
                             " --port 0 --telnet --nolog --door " + testing_support::ShellQuote(KIOSKA_BIN) +
                             " --data " + testing_support::ShellQuote(data_dir) + " > " +
                             testing_support::ShellQuote(log) + " 2>&1 & echo $!";
  const pid_t boardPid = std::atoi(testing_support::RunCommand(script).c_str());
  ASSERT_GT(boardPid, 0);
  int port = 0;
  testing_support::WaitUntil([&] {
    const std::string text = ReadFile(log);
    const std::size_t at = text.find("listening on 127.0.0.1:");
    if (at != std::string::npos && text.find('\n', at) != std::string::npos) port = std::atoi(text.c_str() + at + 23);
    return port != 0;
  });
  ASSERT_GT(port, 0) << ReadFile(log);
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  CallerLine caller(fd);
  std::string data;
  EXPECT_TRUE(WholeCall(caller, dir / "recv", data));
  EXPECT_NE(data.find("Back on the board. Thanks for calling - goodbye!"), std::string::npos) << data;
  kill(boardPid, SIGTERM);
  ExpectWholeCall(data_dir.substr(0, data_dir.size() - 5), data);
  EXPECT_NE(ReadFile(log).find("door ended (code 0), caller back on the board"), std::string::npos) << ReadFile(log);
}

}  // namespace
