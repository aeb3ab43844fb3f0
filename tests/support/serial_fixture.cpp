/*
 * Gives serial tests register access to the emulated UARTs, peers for the COM lines and a fixture
 * that resets the hardware around each test. A line is chosen through the environment, so a test
 * names it after SetUp has pointed all four at nothing. The test then drives the registers on one
 * side and reads or writes the peer descriptor on the other.
 */
#include "tests/support/serial_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/core/host_wait.h"
#include "platform/pc/io_ports.h"

namespace serial_test {

std::uint8_t In(std::uint16_t base, int reg) { return platform::PortIn(base + reg); }
void Out(std::uint16_t base, int reg, std::uint8_t value) { platform::PortOut(base + reg, value); }

void NameLine(int com, const std::string& setting) {
  setenv(("KIOSKA_COM" + std::to_string(com)).c_str(), setting.c_str(), 1);
}

int SocketPeer(int com) {
  int sv[2];
  // Both ends are close-on-exec, so a program started meanwhile cannot hold the line open. Closing
  // the returned end is up to the test.
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  NameLine(com, "fd:" + std::to_string(sv[0]));
  fcntl(sv[1], F_SETFL, fcntl(sv[1], F_GETFL) | O_NONBLOCK);
  return sv[1];
}

Pty OpenPty() {
  Pty p;
  p.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  EXPECT_GE(p.master, 0);
  EXPECT_EQ(grantpt(p.master), 0);
  EXPECT_EQ(unlockpt(p.master), 0);
  p.slavePath = ptsname(p.master);
  p.slave = open(p.slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  EXPECT_GE(p.slave, 0);
  return p;
}

std::string Drain(int fd, bool* eof) {
  std::string got;
  if (eof != nullptr) *eof = false;
  char buf[65536];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) break;
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) {
      if (eof != nullptr && (n == 0 || errno == EIO)) *eof = true;
      break;
    }
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

// A write that takes nothing waits up to 5 s for room. On a stall ASSERT_GT leaves just this
// function: the failure is recorded and the test goes on.
void WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else {
      pollfd p{fd, POLLOUT, 0};
      ASSERT_GT(poll(&p, 1, 5000), 0) << "peer write stalled";
    }
  }
}

long CpuMs() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000L + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1000L;
}

void OpenUart(std::uint16_t base, std::uint8_t ier) {
  // Bit 7 of LCR turns offsets 0 and 1 into the divisor latch: 115200 / 3 = 38400. It must be
  // cleared again before IER is written, since Dlm and Ier share offset 1.
  Out(base, Lcr, 0x80);
  Out(base, Dll, 3);
  Out(base, Dlm, 0);
  Out(base, Lcr, 0x03);
  Out(base, Mcr, 0x0B);
  Out(base, Ier, ier);
}

void SerialTest::SetUp() {
  // Never the machine's own /dev/ttyS*: a COM line a test does not name is
  // none ("fd:" with no number names no line; an empty value would mean unset).
  for (int com = 1; com <= 4; ++com) NameLine(com, "fd:");
  platform::ClearHangupForTest();
  platform::ResetPcHardwareForTest();
}

void SerialTest::TearDown() {
  platform::ResetPcHardwareForTest();
  platform::ClearHangupForTest();
}

}  // namespace serial_test
