// Menu D with the real door, the way a board runs it: the caller on a
// socketpair as COM1, tools/dsz on PATH over lrzsz, and the caller's side of
// each transfer played by lrzsz's own receivers (rz, rb, rx) on the other end
// of the line. Also zip as the sysop's compressor, a caller who aborts or
// hangs up, a DSZ that is missing or fails, and a local call in tmux.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/download/ad_fixture.h"
#include "tests/support/door_texts.h"
#include "tests/support/files.h"
#include "tests/support/session.h"

namespace {

using testing_support::DoorProcess;
using testing_support::DownloadStartPrompt;
using testing_support::FileExists;
using testing_support::HaveProgram;
using testing_support::MainMenuPrompt;
using testing_support::OnScreen;
using testing_support::PressAnyKey;
using testing_support::ProtocolPrompt;
using testing_support::ReadFile;
using testing_support::RunCommand;
using testing_support::RunReceiver;
using testing_support::TempDir;
using testing_support::TransferBegins;
using testing_support::WriteFile;

// The waits for what follows a typed choice: a transfer's end may take the
// sender a while.
constexpr int ReplyTimeoutMs = 15000;

class DownloadSession : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveProgram("sz") || !HaveProgram("rz")) GTEST_SKIP() << "lrzsz is not installed";
    download_test::WriteSmallDatabase(board_.path());
    mkdir((board_ / "recv").c_str(), 0755);
    mkdir((board_ / "bin").c_str(), 0755);
    testing_support::DoorInfoFile info;
    info.comPort = "1";
    info.baudRate = "38400";
    testing_support::WriteDoorInfo(board_.path(), info);
    const char* path = std::getenv("PATH");
    oldPath_ = path != nullptr ? path : "";
  }
  void TearDown() override { setenv("PATH", oldPath_.c_str(), 1); }
  // The door with tools/dsz (or, with fakeDsz, bin/dsz of the test) on PATH.
  std::unique_ptr<DoorProcess> Start(bool withTools = true) {
    DoorProcess::Options o;
    o.dir = board_.path();
    o.args = {"/LOG=" + board_ / "CALLER.LOG"};
    const std::string tools = std::string(KIOSKA_SOURCE_DIR) + "/tools";
    // The door inherits PATH (an extra entry would come after the inherited one).
    setenv("PATH", (board_ / "bin" + ":" + (withTools ? tools + ":" : "") + "/usr/bin:/bin").c_str(), 1);
    auto door = std::make_unique<DoorProcess>(o);
    ToMenu(*door);
    return door;
  }
  // Past the greeting to the menu.
  static void ToMenu(testing_support::CallerLine& caller) {
    EXPECT_TRUE(caller.WaitFor(PressAnyKey));
    caller.Send(" ");
    EXPECT_TRUE(caller.WaitFor(MainMenuPrompt));
  }
  // D at the menu, the start typed, and (when asked) the compression answer;
  // returns at the protocol prompt.
  static void BeginDownload(testing_support::CallerLine& door, const std::string& start,
                            const std::string& compress = "") {
    const std::size_t seen = door.Received().size();
    door.Send("D");
    ASSERT_TRUE(door.WaitForAfter(seen, DownloadStartPrompt, ReplyTimeoutMs));
    door.Send(start + "\r");
    if (!compress.empty()) {
      ASSERT_TRUE(door.WaitForAfter(seen, "the file [Y/n]? ", ReplyTimeoutMs));
      door.Send(compress);
    }
    ASSERT_TRUE(door.WaitForAfter(seen, ProtocolPrompt, ReplyTimeoutMs));
  }
  // Back at the menu after the download: Q ends the visit.
  void Leave(DoorProcess& door) {
    const std::size_t seen = door.Received().rfind(ProtocolPrompt);
    ASSERT_TRUE(door.WaitForAfter(seen, "\r\n\r\n\r\n", ReplyTimeoutMs)) << door.Received().substr(seen);
    ASSERT_TRUE(door.WaitForAfter(seen, MainMenuPrompt, ReplyTimeoutMs)) << door.Received().substr(seen);
    door.Send("Q");
    EXPECT_EQ(door.Wait(), 0);
  }
  std::string Log() const {
    const std::string log = ReadFile(board_ / "CALLER.LOG");
    return std::regex_replace(log, std::regex("\\d\\d:\\d\\d:\\d\\d"), "hh:mm:ss");
  }
  void FakeDsz(const std::string& body) {
    WriteFile(board_ / "bin/dsz", "#!/bin/sh\necho \"$@\" > dsz-ran\n" + body + "\n");
    chmod((board_ / "bin/dsz").c_str(), 0755);
  }
  static std::string Extract(const std::vector<int>& ads) {
    std::string text = download_test::ExpectedHeader();
    for (int n : ads) text += download_test::ExpectedBlock(n);
    return text;
  }

  TempDir board_;
  std::string oldPath_;
};

struct ProtocolCase {
  char key;
  std::vector<std::string> receiver;
  const char* received;  // in recv/
  bool padded;           // XMODEM fills the last block with 1Ah
  const char* message;
};

void PrintTo(const ProtocolCase& c, std::ostream* os) { *os << c.key; }

class ProtocolSession : public DownloadSession, public ::testing::WithParamInterface<ProtocolCase> {};

TEST_P(ProtocolSession, DeliversTheExtract) {
  const ProtocolCase& c = GetParam();
  const std::string expected = Extract({1, 3});
  // Announced as 1,xxx bytes.
  ASSERT_TRUE(expected.size() >= 1100 && expected.size() < 2000) << expected.size();
  auto door = Start();
  BeginDownload(*door, "");
  door->Send(std::string(1, c.key));
  ASSERT_TRUE(door->WaitFor(TransferBegins));
  EXPECT_NE(door->Received().find("Ready to send ADS1.TXT  (total of 1," + std::to_string(expected.size() - 1000) +
                                  " bytes);\r\n" + c.message + "\r\n" + TransferBegins),
            std::string::npos)
      << door->Received();
  EXPECT_EQ(RunReceiver(door->CallerFd(), board_ / "recv", c.receiver), 0);
  Leave(*door);
  const std::string got = ReadFile(board_ / ("recv/" + std::string(c.received)));
  if (c.padded) {
    ASSERT_GE(got.size(), expected.size());
    EXPECT_EQ(got.substr(0, expected.size()), expected);
    EXPECT_EQ(got.substr(expected.size()), std::string(got.size() - expected.size(), '\x1A'));
  } else {
    EXPECT_EQ(got, expected);
  }
  EXPECT_FALSE(FileExists(board_ / "ads1.txt")) << "sent uncompressed: nothing remains";
  EXPECT_NE(Log().find("        .   Protocol chosen: " + std::string(1, c.key) +
                       "\r\n"
                       "        .   Sending ADS1.TXT; Total of 1," +
                       std::to_string(expected.size() - 1000) +
                       " bytes at hh:mm:ss\r\n"
                       "        .   DSZ completed at hh:mm:ss with DSZ code: 0\r\n"),
            std::string::npos)
      << Log();
}

INSTANTIATE_TEST_SUITE_P(
    Lrzsz, ProtocolSession,
    ::testing::Values(
        ProtocolCase{'Z', {"rz", "-q", "-y"}, "ads1.txt", false, "Begin receiving ZMODEM transfer of file..."},
        ProtocolCase{'B', {"rb", "-q", "-y"}, "ads1.txt", false, "Begin receiving YMODEM Batch transfer of file..."},
        ProtocolCase{'X', {"rx", "-q", "-c", "out.bin"}, "out.bin", true, "Begin receiving XMODEM transfer of file..."},
        ProtocolCase{
            'Y', {"rx", "-q", "-c", "out.bin"}, "out.bin", true, "Begin receiving YMODEM transfer of file..."}),
    [](const ::testing::TestParamInfo<ProtocolCase>& info) { return std::string(1, info.param.key); });

TEST_F(DownloadSession, TwoCompressedDownloadsInOneVisitSendFreshText) {
  if (!HaveProgram("zip") || !HaveProgram("unzip")) GTEST_SKIP() << "zip and unzip are needed";
  download_test::WriteCompressorFile(board_.path(), "zip -q -j ADS\x01.ZIP ads\x01.txt", "ADS\x01.ZIP");
  auto door = Start();
  const std::vector<std::vector<int>> rounds{{1, 3}, {3}};
  for (const std::vector<int>& ads : rounds) {
    RunCommand("rm -f '" + board_.path() + "'/recv/*");
    const std::size_t seen = door->Received().size();
    BeginDownload(*door, ads.size() == 1 ? "3" : "", "Y");
    door->Send("Z");
    ASSERT_TRUE(door->WaitForAfter(seen, TransferBegins, ReplyTimeoutMs));
    EXPECT_NE(door->Received().find("Ready to send ADS1.ZIP  (total of ", seen), std::string::npos);
    EXPECT_EQ(RunReceiver(door->CallerFd(), board_ / "recv", {"rz", "-q", "-y"}), 0);
    EXPECT_EQ(RunCommand("cd '" + board_.path() + "/recv' && unzip -p ADS1.ZIP ads1.txt"), Extract(ads));
    ASSERT_TRUE(door->WaitForAfter(seen, "\r\n\r\n\r\n", ReplyTimeoutMs));
    ASSERT_TRUE(door->WaitForAfter(seen, MainMenuPrompt, ReplyTimeoutMs));
    // The text stays until the next download overwrites it; the archive is gone.
    EXPECT_EQ(ReadFile(board_ / "ads1.txt"), Extract(ads));
    EXPECT_FALSE(FileExists(board_ / "ADS1.ZIP"));
  }
  door->Send("Q");
  EXPECT_EQ(door->Wait(), 0);
  EXPECT_NE(Log().find("        .   ZIP  -q -j ADS1.ZIP ads1.txt\r\n"
                       "        .   ZIP completed at hh:mm:ss with return code: 0\r\n"),
            std::string::npos)
      << Log();
}

TEST_F(DownloadSession, QuitAtTheProtocolMenuRunsNoDszAndDeletesTheFile) {
  FakeDsz("exit 0");
  auto door = Start();
  BeginDownload(*door, "");
  door->Send("q");
  ASSERT_TRUE(door->WaitFor("Q\r\n\r\n"));
  Leave(*door);
  EXPECT_FALSE(FileExists(board_ / "dsz-ran"));
  EXPECT_FALSE(FileExists(board_ / "ads1.txt"));
  EXPECT_NE(Log().find("        .   Protocol chosen: Q\r\n"), std::string::npos);
  EXPECT_EQ(Log().find("Sending"), std::string::npos);
}

// A link planted at the extract's name is never written through: the door
// (often run as root) stops naming it, and the file it points at and the link
// stay as they were. Ad files that the sysop linked to another disk are
// still followed.
TEST_F(DownloadSession, TheExtractIsNeverCreatedThroughALinkWhileLinkedAdFilesAreFollowed) {
  mkdir((board_ / "disk2").c_str(), 0755);
  for (const char* name : {"KIOSKA.PTR", "KIOSKA.DAT"}) {
    ASSERT_EQ(rename((board_ / name).c_str(), (board_ / ("disk2/" + std::string(name))).c_str()), 0);
    ASSERT_EQ(symlink((board_ / ("disk2/" + std::string(name))).c_str(), (board_ / name).c_str()), 0);
  }
  const std::string pointers = ReadFile(board_ / "disk2/KIOSKA.PTR");
  const std::string texts = ReadFile(board_ / "disk2/KIOSKA.DAT");
  WriteFile(board_ / "precious.txt", "the sysop's own file\n");
  ASSERT_EQ(symlink((board_ / "precious.txt").c_str(), (board_ / "ads1.txt").c_str()), 0);

  auto door = Start(false);
  EXPECT_NE(door->Received().find("There are 3 ads on this database;"), std::string::npos) << door->Received();
  door->Send("D");
  EXPECT_EQ(door->Wait(), 5);
  EXPECT_EQ(door->Output(),
            "kioska: ads1.txt: is a symbolic link: the door does not create a file through one (runtime error 5)\n");
  EXPECT_EQ(ReadFile(board_ / "precious.txt"), "the sysop's own file\n");
  char target[4096] = {};
  ASSERT_GT(readlink((board_ / "ads1.txt").c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ(std::string(target), board_ / "precious.txt");
  EXPECT_EQ(ReadFile(board_ / "disk2/KIOSKA.PTR"), pointers);
  EXPECT_EQ(ReadFile(board_ / "disk2/KIOSKA.DAT"), texts);
}

// KIOS.DAT's second line names the file that is sent and then deleted: one
// that is not a plain name in the door's directory makes KIOS.DAT unused
// (no question, the extract goes as it is), and the file it names stays.
TEST_F(DownloadSession, AKiosDatNamingAFileElsewhereIsNotUsed) {
  if (!HaveProgram("zip")) GTEST_SKIP() << "zip is not installed";
  mkdir((board_ / "SUB").c_str(), 0755);
  WriteFile(board_ / "SUB/V.X", "elsewhere\n");
  WriteFile(board_ / "V.X", "here, but named with a drive\n");
  auto files = [this] {
    // The visit's own files (the log, the caller's record, the lock, the
    // capture) left out.
    std::string listing = RunCommand("cd '" + board_.path() +
                                     "' && find . -type f ! -name CALLER.LOG ! -name KIOSKA.USR ! -name KIOSKA.RUN"
                                     " ! -name door-output.txt | sort");
    return listing + ReadFile(board_ / "SUB/V.X") + ReadFile(board_ / "V.X");
  };
  for (const std::string line2 : {"SUB/V.X", "SUB\\V.X", "C:V.X", "..", "."}) {
    SCOPED_TRACE(line2);
    RunCommand("rm -f '" + board_.path() + "'/CALLER.LOG");
    WriteFile(board_ / "KIOS.DAT", "zip -q -j ADS\001.ZIP ads\001.txt\r\n" + line2 + "\r\n");
    const std::string before = files();
    auto door = Start(false);
    BeginDownload(*door, "");
    EXPECT_EQ(door->Received().find("the file [Y/n]? "), std::string::npos) << "no compression question";
    door->Send("Q");
    Leave(*door);
    EXPECT_EQ(files(), before);
    EXPECT_NE(Log().find("        .   KIOS.DAT not used: its second line must name a file in the door's directory: " +
                         line2 + "\r\n"),
              std::string::npos)
        << Log();
  }
}

// A DSZ that cannot be started tells the caller so (instead of leaving the
// receiver waiting) and the log why; one that ran and failed is only logged.
// Either way the door is back at the menu.
TEST_F(DownloadSession, DszMissingOrFailingIsLoggedAndTheDoorGoesOn) {
  struct Case {
    const char* what;
    const char* dsz;  // bin/dsz's whole text; nullptr: no DSZ anywhere on PATH
    const char* code;
    std::string whyNotStarted;  // "" when DSZ ran; "@" stands for the board directory
  };
  const Case cases[] = {
      {"missing", nullptr, "255", "not found in the current directory or on PATH"},
      {"its interpreter missing", "#!/nonexistent/sh\n", "2", "@/bin/dsz: No such file or directory"},
      {"not a program",
       "\x7f"
       "ELF but not really\n",
       "11", "@/bin/dsz: Exec format error"},
      {"failing", "#!/bin/sh\nexit 5\n", "5", ""},
      {"killed", "#!/bin/sh\nkill -TERM $$\n", "512", ""},
  };
  const std::string sorry = "Sorry, the transfer could not be started.\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunCommand("rm -f '" + board_.path() + "'/bin/dsz '" + board_.path() + "'/CALLER.LOG");
    if (c.dsz != nullptr) {
      WriteFile(board_ / "bin/dsz", c.dsz);
      chmod((board_ / "bin/dsz").c_str(), 0755);
    }
    auto door = Start(false);
    BeginDownload(*door, "");
    door->Send("Z");
    ASSERT_TRUE(door->WaitFor(TransferBegins));
    Leave(*door);
    const std::string received = door->Received().substr(door->Received().find(TransferBegins));
    std::string why = c.whyNotStarted;
    if (const std::size_t at = why.find('@'); at != std::string::npos) why.replace(at, 1, board_.path());
    if (why.empty()) {
      EXPECT_EQ(received.find(sorry), std::string::npos) << received;
      EXPECT_EQ(Log().find("could not be started"), std::string::npos) << Log();
    } else {
      EXPECT_EQ(received.substr(0, TransferBegins.size() + sorry.size() + 6), TransferBegins + sorry + "\r\n\r\n\r\n")
          << received;
      EXPECT_NE(Log().find("        .   DSZ could not be started: " + why + "\r\n        .   DSZ completed at "),
                std::string::npos)
          << Log();
    }
    EXPECT_NE(Log().find(std::string("        .   DSZ completed at hh:mm:ss with DSZ code: ") + c.code + "\r\n"),
              std::string::npos)
        << Log();
    EXPECT_FALSE(FileExists(board_ / "ads1.txt"));
    EXPECT_EQ(door->Received().find("Unable to find"), std::string::npos) << "the report is the sysop's alone";
  }
}

// The caller's receiver starts as soon as it is told to and repeats its
// ZRINIT while no sender answers: with no DSZ to start, the frames it sends
// at once and a second later are discarded, and none becomes a menu choice
// (the frame holds 1, 2, 3 and 5).
TEST_F(DownloadSession, ReceiverFramesAfterAFailedStartAreNoChoice) {
  const std::string zrinit =
      "**\x18"
      "B0100000023be50\r\x8a\x11";  // as rz 0.12.21 sends it
  auto door = Start(false);
  BeginDownload(*door, "");
  door->Send("Z");
  ASSERT_TRUE(door->WaitFor(TransferBegins));
  door->Send(zrinit);
  ASSERT_TRUE(door->WaitFor("Sorry, the transfer could not be started.\r\n"));
  door->Send(zrinit);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  door->Send(zrinit);
  const std::size_t seen = door->Received().find("Sorry, the transfer");
  ASSERT_TRUE(door->WaitForAfter(seen, MainMenuPrompt, ReplyTimeoutMs)) << door->Received().substr(seen);
  door->Drain(1500);
  const std::string after = door->Received().substr(seen);
  EXPECT_EQ(after.substr(after.size() - MainMenuPrompt.size()), MainMenuPrompt) << "nothing after the menu";
  EXPECT_EQ(after.find("Quick Scan"), std::string::npos) << after;
  door->Send("Q");
  EXPECT_EQ(door->Wait(), 0);
}

// A caller's side that never falls quiet cannot hold the door either: the
// discarding ends after 10 s and the menu comes.
TEST_F(DownloadSession, TheQuietAfterAFailedStartEndsUnderAFlood) {
  auto door = Start(false);
  BeginDownload(*door, "");
  door->Send("Z");
  ASSERT_TRUE(door->WaitFor("Sorry, the transfer could not be started.\r\n"));
  const std::size_t seen = door->Received().size();
  const auto began = std::chrono::steady_clock::now();
  std::atomic<bool> stop{false};
  std::thread flood([&] {
    const std::string junk(64, 'x');  // no choice at the menu
    while (!stop) {
      if (send(door->CallerFd(), junk.data(), junk.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  const bool menu = door->WaitForAfter(seen, MainMenuPrompt, 20000);
  const auto waited = std::chrono::steady_clock::now() - began;
  stop = true;
  flood.join();
  ASSERT_TRUE(menu);
  EXPECT_GE(waited, std::chrono::milliseconds(9000));
  EXPECT_LT(waited, std::chrono::milliseconds(12500));
  door->Send("Q");
  EXPECT_EQ(door->Wait(), 0);
}

// A DSZ that never ends (it ignores SIGTERM, and so does what its shell
// started) holds the node no longer than the caller stays: a hang-up on a
// line it got as it is (a socket, a pty) ends its whole group, and the door
// ends as on a lost carrier, the extract deleted. SIGTERM to the door ends
// it the same way.
struct EndlessCase {
  const char* name;
  bool pty;
  bool sigterm;  // instead of the caller's hang-up
};

void PrintTo(const EndlessCase& c, std::ostream* os) { *os << c.name; }

class EndlessDsz : public DownloadSession, public ::testing::WithParamInterface<EndlessCase> {};

TEST_P(EndlessDsz, IsEndedWithTheCall) {
  const bool pty = GetParam().pty;
  FakeDsz("trap '' TERM\nsleep 600 &\necho $! > sleep-pid\nwait");
  testing_support::PtyCallerLine ptyCaller;
  DoorProcess::Options o;
  o.dir = board_.path();
  o.args = {"/LOG=" + board_ / "CALLER.LOG"};
  if (pty) {
    o.withLine = false;
    o.env = {"KIOSKA_COM1=" + ptyCaller.SlavePath()};
  }
  setenv("PATH", (board_ / "bin:/usr/bin:/bin").c_str(), 1);
  DoorProcess door(o);
  testing_support::CallerLine& caller = pty ? static_cast<testing_support::CallerLine&>(ptyCaller) : door;
  ToMenu(caller);
  BeginDownload(caller, "");
  caller.Send("Z");
  ASSERT_TRUE(caller.WaitFor(TransferBegins));
  std::string sleepPid;
  testing_support::WaitUntil([&] {
    if (FileExists(board_ / "sleep-pid")) sleepPid = ReadFile(board_ / "sleep-pid");
    return !sleepPid.empty() && sleepPid.back() == '\n';
  });
  ASSERT_FALSE(sleepPid.empty()) << "DSZ ran";
  const auto began = std::chrono::steady_clock::now();
  if (GetParam().sigterm) {
    kill(door.Pid(), SIGTERM);
  } else {
    caller.CloseLine();
  }
  // SIGTERM is ignored: SIGKILL comes 5 s later.
  EXPECT_EQ(door.Wait(15000), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
  EXPECT_TRUE(testing_support::WaitUntil([&] { return testing_support::ProcessGone(std::stoi(sleepPid)); }))
      << "what DSZ started still runs";
  EXPECT_NE(
      Log().find("        .   DSZ completed at hh:mm:ss with DSZ code: 512\r\n" +
                 std::string(GetParam().sigterm ? "" : "        .   DSZ ended by the door: the caller hung up\r\n")),
      std::string::npos)
      << Log();
  if (!GetParam().sigterm) {
    EXPECT_FALSE(FileExists(board_ / "ads1.txt"));
  }
}

INSTANTIATE_TEST_SUITE_P(Lines, EndlessDsz,
                         ::testing::Values(EndlessCase{"Socket", false, false}, EndlessCase{"Pty", true, false},
                                           EndlessCase{"SigtermToTheDoor", false, true}),
                         [](const ::testing::TestParamInfo<EndlessCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(DownloadSession, CallerAbortsWithControlX) {
  auto door = Start();
  BeginDownload(*door, "");
  door->Send("Z");
  ASSERT_TRUE(door->WaitFor(TransferBegins));
  // Once the sender is there (its ZRQINIT header) the caller gives up.
  ASSERT_TRUE(
      door->WaitFor("**\x18"
                    "B00"));
  door->Send(std::string(10, '\x18'));
  Leave(*door);
  const std::string log = Log();
  EXPECT_NE(log.find("        .   DSZ completed at hh:mm:ss with DSZ code: "), std::string::npos) << log;
  EXPECT_EQ(log.find("with DSZ code: 0\r\n"), std::string::npos) << log;
  EXPECT_FALSE(FileExists(board_ / "ads1.txt"));
}

TEST_F(DownloadSession, CallerHangsUpDuringTheTransfer) {
  auto door = Start();
  BeginDownload(*door, "");
  door->Send("X");
  ASSERT_TRUE(door->WaitFor(TransferBegins));
  door->CloseLine();
  EXPECT_EQ(door->Wait(25000), 0);
  EXPECT_NE(Log().find("        .   DSZ completed at hh:mm:ss with DSZ code: "), std::string::npos) << Log();
  EXPECT_FALSE(FileExists(board_ / "ads1.txt"));
  EXPECT_EQ(Log().find("ended door with Quit"), std::string::npos);
}

TEST_F(DownloadSession, OnAPtyTheSenderEndsCleanlyAndALateEndFrameIsNoChoice) {
  // The line is a pty, as on a virtual null modem: the sender's closing "OO"
  // must reach the caller, or the receiver repeats its end frame for ever.
  testing_support::PtyCallerLine caller;
  DoorProcess::Options o;
  o.dir = board_.path();
  o.args = {"/LOG=" + board_ / "CALLER.LOG"};
  o.withLine = false;
  o.env = {"KIOSKA_COM1=" + caller.SlavePath()};
  setenv("PATH", (std::string(KIOSKA_SOURCE_DIR) + "/tools:/usr/bin:/bin").c_str(), 1);
  DoorProcess door(o);
  ToMenu(caller);
  BeginDownload(caller, "");
  caller.Send("Z");
  ASSERT_TRUE(caller.WaitFor(TransferBegins));
  // Without the "OO" rz waits ten seconds for it after each end frame.
  const auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(RunReceiver(caller.CallerFd(), board_ / "recv", {"rz", "-q", "-y"}), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(8));
  EXPECT_EQ(ReadFile(board_ / "recv/ads1.txt"), Extract({1, 3}));

  // A receiver's end frame that comes 3.5 s after the transfer, then
  // nothing: its "2" is no quick scan.
  const std::size_t seen = caller.Received().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));
  caller.Send(
      "**\x18"
      "B0800000000022d\r\x8a");
  ASSERT_TRUE(caller.WaitForAfter(seen, MainMenuPrompt, ReplyTimeoutMs)) << caller.Received().substr(seen);
  caller.Drain(1500);
  const std::string after = caller.Received().substr(seen);
  EXPECT_EQ(after.substr(after.size() - MainMenuPrompt.size()), MainMenuPrompt) << after;
  EXPECT_EQ(Log().find("Quick Scanning"), std::string::npos) << Log();
  caller.Send("Q");
  EXPECT_EQ(door.Wait(), 0);
}

TEST_F(DownloadSession, TheSysopsScreenShowsTheTransferUnderWay) {
  if (!HaveProgram("tmux")) GTEST_SKIP() << "tmux is needed";
  // The door in a terminal (the sysop's), the caller on a pty, with the door
  // information file of the README's recipe.
  int status = -1;
  RunCommand(std::string(KIOSKA_SOURCE_DIR) + "/tools/board/board --door-file '" + board_ / "SFDOORS.DAT'", &status);
  ASSERT_EQ(status, 0);
  testing_support::PtyCallerLine caller;
  testing_support::TmuxSession t(board_.path(), "env PATH=" + std::string(KIOSKA_SOURCE_DIR) +
                                                    "/tools:/usr/bin:/bin KIOSKA_COM1=" + caller.SlavePath() + " " +
                                                    KIOSKA_BIN + " /NOLOG");
  ToMenu(caller);
  BeginDownload(caller, "");
  caller.Send("Z");
  ASSERT_TRUE(caller.WaitFor(TransferBegins));
  // While the sender waits for the receiver, the sysop reads what it does.
  EXPECT_TRUE(t.WaitForScreen("dsz: sending ads1.txt to the caller on COM1 (ZMODEM)")) << t.Capture();
  const std::size_t seen = caller.Received().size();
  EXPECT_EQ(RunReceiver(caller.CallerFd(), board_ / "recv", {"rz", "-q", "-y"}), 0);
  // Then the door's screen is back.
  ASSERT_TRUE(caller.WaitForAfter(seen, MainMenuPrompt, ReplyTimeoutMs));
  EXPECT_TRUE(t.WaitForScreen(OnScreen(MainMenuPrompt))) << t.Capture();
  EXPECT_EQ(t.Capture().find("dsz: sending"), std::string::npos) << t.Capture();
  caller.Send("Q");
  status = -1;
  t.WaitForEnd(status);
  EXPECT_EQ(status, 0);
  // lrzsz's own progress stayed on the terminal's normal screen.
  const std::string history = t.CaptureWithHistory();
  EXPECT_NE(history.find("Bytes Sent:"), std::string::npos) << history;
  EXPECT_NE(history.find("Transfer complete"), std::string::npos) << history;
}

TEST(DownloadLocalSession, LocalCallCompressesButSendsNothing) {
  if (!HaveProgram("tmux") || !HaveProgram("zip")) GTEST_SKIP() << "tmux and zip are needed";
  TempDir board;
  download_test::WriteSmallDatabase(board.path());
  download_test::WriteCompressorFile(board.path(), "zip -q -j ADS\x01.ZIP ads\x01.txt", "ADS\x01.ZIP");
  testing_support::DoorInfoFile info;
  info.comPort = "0";
  info.baudRate = "0";
  testing_support::WriteDoorInfo(board.path(), info);
  WriteFile(board / "dsz", "#!/bin/sh\ntouch dsz-ran\n");
  chmod((board / "dsz").c_str(), 0755);
  testing_support::TmuxSession tmux(board.path(), std::string("PATH=.:/usr/bin:/bin ") + KIOSKA_BIN + " /NOLOG");
  ASSERT_TRUE(tmux.WaitForScreen(PressAnyKey)) << tmux.Capture();
  tmux.SendKeys("Space");
  ASSERT_TRUE(tmux.WaitForScreen(OnScreen(MainMenuPrompt))) << tmux.Capture();
  tmux.SendLiteral("d");
  ASSERT_TRUE(tmux.WaitForScreen(OnScreen(DownloadStartPrompt))) << tmux.Capture();
  tmux.SendKeys("Enter");
  ASSERT_TRUE(tmux.WaitForScreen("the file [Y/n]?")) << tmux.Capture();
  tmux.SendLiteral("y");
  // The compressor ran with the sysop's terminal; the door's screen is back
  // and goes on.
  ASSERT_TRUE(tmux.WaitForScreen("OOPS! - You are running local...")) << tmux.Capture();
  ASSERT_TRUE(tmux.WaitForScreen("You have 60 minutes left\n" + OnScreen(MainMenuPrompt))) << tmux.Capture();
  tmux.SendLiteral("q");
  int status = -1;
  tmux.WaitForEnd(status);
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(FileExists(board / "dsz-ran"));
  EXPECT_FALSE(FileExists(board / "ADS1.ZIP")) << "the file to send is deleted";
  EXPECT_EQ(ReadFile(board / "ads1.txt"),
            download_test::ExpectedHeader() + download_test::ExpectedBlock(1) + download_test::ExpectedBlock(3));
}

}  // namespace
