// A listing sent non-stop to a remote caller on a real socket, in-process: the
// door's own output operations over the emulated UART and its host line. The
// caller's line keeps up (the socket's buffer takes every byte), so the door
// never has to wait for the transmitter; what the caller types must still be
// seen within one host output buffer.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "call/door_info.h"
#include "platform/core/clock.h"
#include "platform/core/host_wait.h"
#include "platform/core/runtime.h"
#include "platform/lines/host_line.h"
#include "platform/pc/ansi_console.h"
#include "platform/pc/io_ports.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/video.h"
#include "terminal/caller_io.h"
#include "terminal/local_screen.h"
#include "terminal/serial_driver.h"

namespace {

constexpr std::size_t HostBuffer = platform::LineBuffer::Capacity;
const std::string Reset = "\x1B[0m";

class ListingOverASocket : public ::testing::Test {
 protected:
  void SetUp() override {
    // "fd:" names no line, so no port falls back to the machine's /dev/ttyS*.
    for (int com = 1; com <= 4; ++com) setenv(("KIOSKA_COM" + std::to_string(com)).c_str(), "fd:", 1);
    platform::ClearHangupForTest();
    platform::ResetPcHardwareForTest();
    platform::ResetVideoForTest(platform::VideoAdapter::Vga);
    platform::ResetKeyboardForTest();
    platform::ResetConsoleForTest();
    terminal::DetectVideoAdapter();
    clock_.Set(2026, 12, 22, 12, 0, 0);
    platform::SetTestClock(&clock_);
    call::DoorInfo = call::DoorInfoRecord{};
    call::DoorInfo.thisTime = 60;
    call::DoorInfo.timeOn = 12 * 3600;
    call::DoorInfo.dteLock = true;
    terminal::OutputInterrupted = false;
    terminal::StatusLabel1.clear();

    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    caller_ = sv[0];
    setenv("KIOSKA_COM1", ("fd:" + std::to_string(sv[1])).c_str(), 1);  // the line owns it now
    terminal::ComDriverStartUp();
    call::PortNumber = 1;
    terminal::OpenCallerPort(1, 38400, 8, 1, 'N');
  }
  void TearDown() override {
    platform::RunExitHandlersForTest();
    platform::ResetPcHardwareForTest();
    platform::SetTestClock(nullptr);
    call::PortNumber = 0;
    if (caller_ >= 0) close(caller_);
    for (int com = 1; com <= 4; ++com) unsetenv(("KIOSKA_COM" + std::to_string(com)).c_str());
  }

  void Type(const std::string& bytes) {
    ASSERT_EQ(send(caller_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }
  std::string Received() {
    std::string got;
    char buf[65536];
    for (;;) {
      const ssize_t n = recv(caller_, buf, sizeof buf, MSG_DONTWAIT);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }
  // 1000 lines of 77 characters and CR LF, sent line by line as listings do,
  // until a key stops it.
  std::string Listing() {
    std::string all;
    for (int i = 0; i < 1000 && !terminal::OutputInterrupted; ++i) {
      const std::string line = std::string(76, static_cast<char>('A' + i % 26)) + std::to_string(i % 10) + "\r\n";
      all += line;
      terminal::SendTextBreakable(1, line);
    }
    return all;
  }
  std::string ScreenText() {
    std::string s;
    for (int row = 1; row <= 25; ++row) {
      for (int col = 1; col <= 80; ++col) s += static_cast<char>(terminal::ReadScreenChar(col, row));
      s += '\n';
    }
    return s;
  }

  platform::TestClock clock_;
  int caller_ = -1;
};

TEST_F(ListingOverASocket, ARemoteKeyStopsItWithinOneHostBufferAndShowsIhow) {
  struct Case {
    std::string typed;
    std::uint8_t key;  // what the next key wait returns
  };
  // A space after an interrupted listing is swallowed; any other key counts.
  for (const Case& c : {Case{"k", 'k'}, Case{" x", 'x'}}) {
    SCOPED_TRACE(c.typed);
    terminal::OutputInterrupted = false;
    platform::ResetConsoleForTest();
    (void)Received();
    Type(c.typed);
    const std::string listing = Listing();
    ASSERT_TRUE(terminal::OutputInterrupted);
    platform::HostWait(0);  // what the UART still holds reaches the line
    const std::string got = Received();
    ASSERT_GE(got.size(), Reset.size());
    EXPECT_LE(got.size(), HostBuffer + Reset.size());
    EXPECT_EQ(got.substr(got.size() - Reset.size()), Reset);
    EXPECT_EQ(got.substr(0, got.size() - Reset.size()), listing.substr(0, got.size() - Reset.size()));
    EXPECT_TRUE(terminal::ComCharWaiting(1));  // the key is left for the key wait
    EXPECT_EQ(terminal::WaitKey(1), c.key);
    EXPECT_NE(ScreenText().find("Ihow"), std::string::npos) << ScreenText();
  }
}

TEST_F(ListingOverASocket, AnXoffWithoutXonHoldsItUntilTheTimeIsUp) {
  call::DoorInfo.thisTime = 1;
  Type("\x13");
  const int code = platform::HaltCaught([this] { (void)Listing(); });
  EXPECT_EQ(code, 0);
  // Held at the first byte after the XOFF was seen, ended when the minute ran out.
  EXPECT_LE(Received().size(), HostBuffer + 1);
  EXPECT_GE(clock_.waitedMs, 59000);
}

// A terminal that sends CR LF for Enter, or a line that delivers NULs: the
// bytes that make no key are taken one pass after another, without a wait.
TEST_F(ListingOverASocket, BytesThatMakeNoKeyCostNoWait) {
  Type(std::string(40, '\0') + "\n\n\n" + "x");
  platform::HostWait(0);  // the line's bytes reach the driver
  const std::int64_t waited = clock_.waitedMs;
  EXPECT_EQ(terminal::WaitKey(1), 'x');
  EXPECT_EQ(clock_.waitedMs, waited);
}

}  // namespace
