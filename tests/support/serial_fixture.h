// Shared by the serial hardware tests: the emulation reset around each test,
// every COM line unset-to-nothing unless a test names one, and peers (a
// socketpair, a pty pair) on the far side of COM lines.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace serial_test {

constexpr std::uint16_t Com1 = 0x3F8;
constexpr std::uint16_t Com2 = 0x2F8;
enum Reg { Rbr = 0, Thr = 0, Dll = 0, Ier = 1, Dlm = 1, Iir = 2, Lcr = 3, Mcr = 4, Lsr = 5, Msr = 6, Scr = 7 };

std::uint8_t In(std::uint16_t base, int reg);
void Out(std::uint16_t base, int reg, std::uint8_t value);

// COM n's line is this descriptor (KIOSKA_COMn=fd:N); the line owns it.
void NameLine(int com, const std::string& setting);
// A socketpair: one end becomes COM n's line, the other (non-blocking) is
// returned for the test to play the caller.
int SocketPeer(int com);

// A pty pair: master and slave descriptors and the slave's path.
struct Pty {
  int master = -1;
  int slave = -1;
  std::string slavePath;
};
Pty OpenPty();

// Everything the peer can read now (non-blocking), and whether it saw EOF.
std::string Drain(int fd, bool* eof = nullptr);
// Writes all of bytes (blocking on a non-blocking fd by poll).
void WriteAll(int fd, const std::string& bytes);

// The process's CPU time so far, in ms (user + system).
long CpuMs();

// The UART programmed as a driver does: 38400 8N1, DTR RTS OUT2, given IER.
void OpenUart(std::uint16_t base, std::uint8_t ier);

class SerialTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

}  // namespace serial_test
