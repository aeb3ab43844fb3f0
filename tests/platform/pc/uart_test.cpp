// The UART and 8259 registers as a program sees them through PortIn/PortOut.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/host_wait.h"
#include "platform/pc/io_ports.h"
#include "tests/support/files.h"
#include "tests/support/serial_fixture.h"

namespace serial_test {
namespace {

using platform::HostWait;

// Drives COM1 and the interrupt controller by port number and checks the bytes that come back.
// Where a line is needed, a test puts a socket behind COM1 and plays the far end through the peer
// descriptor. What the peer sends or closes shows in the registers only after a HostWait, and some
// reads clear what they report, so the order of the steps matters.
class UartRegisters : public SerialTest {};

TEST_F(UartRegisters, PowerOnValues) {
  const int peer = SocketPeer(1);
  struct Case {
    int reg;
    std::uint8_t value;
  };
  // A connected socket: CTS, DSR and DCD on, no change pending.
  for (const Case c : {Case{Ier, 0x00}, {Iir, 0x01}, {Lcr, 0x00}, {Mcr, 0x00}, {Lsr, 0x60}, {Msr, 0xB0}}) {
    EXPECT_EQ(In(Com1, c.reg), c.value) << "register +" << c.reg;
  }
  EXPECT_EQ(platform::PortIn(0x21), 0xB8) << "IRQ 3 and 4 masked";
  close(peer);
}

TEST_F(UartRegisters, NoLineReadsFFhEverywhere) {
  testing_support::TempDir dir;
  testing_support::WriteFile(dir / "plain", "not a line");
  mkdir((dir / "sub").c_str(), 0755);
  const int closedFd = open("/dev/null", O_RDONLY);
  close(closedFd);
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  for (const std::string& setting :
       {dir / "missing", dir / "sub", dir / "plain", std::string("/dev/null"), "fd:" + std::to_string(closedFd),
        "fd:" + std::to_string(pipeFds[0]), std::string("fd:"), std::string("fd:x1"), std::string("fd:-3")}) {
    platform::ResetPcHardwareForTest();
    NameLine(1, setting);
    Out(Com1, Lcr, 0x03);
    // With a line present the scratch register gives back what was written, so FFh at offset 7
    // shows that this 55h was dropped.
    Out(Com1, Scr, 0x55);
    for (int reg = 0; reg < 8; ++reg) EXPECT_EQ(In(Com1, reg), 0xFF) << setting << " +" << reg;
    HostWait(0);
  }
  close(pipeFds[0]);
  close(pipeFds[1]);
}

TEST_F(UartRegisters, DlabSwitchesOffsetsZeroAndOne) {
  const int peer = SocketPeer(1);
  Out(Com1, Ier, 0x05);
  // Bit 7 of LCR is DLAB: while it is set, offsets 0 and 1 reach the divisor latch instead of the
  // data register and IER.
  Out(Com1, Lcr, 0x80);
  Out(Com1, Dll, 0x30);
  Out(Com1, Dlm, 0x01);
  EXPECT_EQ(In(Com1, Dll), 0x30);
  EXPECT_EQ(In(Com1, Dlm), 0x01);
  EXPECT_EQ(In(Com1, Lsr), 0x60) << "a DLL write sends nothing";
  Out(Com1, Lcr, 0x1B);
  EXPECT_EQ(In(Com1, Ier), 0x05);
  EXPECT_EQ(In(Com1, Lcr), 0x1B);
  Out(Com1, Lcr, 0x9B);
  EXPECT_EQ(In(Com1, Dll), 0x30) << "the latch keeps its value";
  Out(Com1, Ier, 0xFF);
  Out(Com1, Lcr, 0x03);
  EXPECT_EQ(In(Com1, Ier), 0x05) << "upper bits of IER read 0; DLM took the write";
  Out(Com1, Scr, 0xA5);
  EXPECT_EQ(In(Com1, Scr), 0xA5);
  Out(Com1, Mcr, 0xFF);
  EXPECT_EQ(In(Com1, Mcr), 0x1F);
  close(peer);
}

TEST_F(UartRegisters, DataReadyAndThrEmpty) {
  const int peer = SocketPeer(1);
  OpenUart(Com1, 0);
  Out(Com1, Thr, 'x');
  EXPECT_EQ(In(Com1, Lsr), 0x60) << "the byte left the UART at once";
  HostWait(0);
  EXPECT_EQ(Drain(peer), "x");
  // The length is passed because a constructor given only the literal would stop at the NUL and
  // send one byte.
  WriteAll(peer, std::string("\xFF\0z", 3));
  EXPECT_EQ(In(Com1, Lsr) & 0x01, 0) << "nothing is read outside a host wait";
  HostWait(100);
  std::string got;
  while ((In(Com1, Lsr) & 0x01) != 0) got += static_cast<char>(In(Com1, Rbr));
  EXPECT_EQ(got, std::string("\xFF\0z", 3)) << "FFh and NUL are data like any other";
  EXPECT_EQ(In(Com1, Lsr), 0x60);
  close(peer);
}

// All four causes at once: a byte, THR empty, and a carrier change.
TEST_F(UartRegisters, IirReportsCausesInPriorityOrder) {
  const int peer = SocketPeer(1);
  OpenUart(Com1, 0x0F);
  WriteAll(peer, "A");
  close(peer);
  HostWait(100);
  // Received data (04h) outranks THR empty (02h), which outranks modem status (00h); 01h means
  // nothing is pending. A cause shows only once those above it are cleared.
  EXPECT_EQ(In(Com1, Iir), 0x04);
  EXPECT_EQ(In(Com1, Iir), 0x04) << "reading IIR does not clear received data";
  EXPECT_EQ(In(Com1, Rbr), 'A');
  EXPECT_EQ(In(Com1, Iir), 0x02);
  EXPECT_EQ(In(Com1, Iir), 0x00) << "reading IIR cleared THR empty";
  // 38h is 20h for DSR, 10h for CTS and 08h for DDCD; the 80h of DCD is gone. This read also
  // clears the last pending cause.
  EXPECT_EQ(In(Com1, Msr), 0x38) << "DCD dropped: DDCD, CTS and DSR still on";
  EXPECT_EQ(In(Com1, Iir), 0x01);
  EXPECT_EQ(In(Com1, Msr), 0x30) << "the delta is gone once read";
}

TEST_F(UartRegisters, IerGatesEachCause) {
  struct Case {
    std::uint8_t ier;
    std::uint8_t iir;
  };
  // The same events happen in each case, and IER alone decides what shows. With 02h the waiting
  // byte stays hidden and THR empty is reported; 04h enables only line status, which has no error
  // to report, so IIR stays 01h.
  for (const Case c : {Case{0x00, 0x01}, {0x01, 0x04}, {0x02, 0x02}, {0x04, 0x01}, {0x08, 0x00}}) {
    platform::ResetPcHardwareForTest();
    const int peer = SocketPeer(1);
    OpenUart(Com1, c.ier);
    WriteAll(peer, "B");
    close(peer);
    HostWait(100);
    EXPECT_EQ(In(Com1, Iir), c.iir) << "IER " << int(c.ier);
  }
}

TEST_F(UartRegisters, EnablingThrInterruptWithThrEmptyRaisesItAtOnce) {
  const int peer = SocketPeer(1);
  OpenUart(Com1, 0);
  EXPECT_EQ(In(Com1, Iir), 0x01);
  Out(Com1, Ier, 0x02);
  EXPECT_EQ(In(Com1, Iir), 0x02);
  EXPECT_EQ(In(Com1, Iir), 0x01);
  Out(Com1, Thr, 'q');
  EXPECT_EQ(In(Com1, Iir), 0x02) << "the byte left, THR is empty again";
  Out(Com1, Ier, 0x00);
  Out(Com1, Ier, 0x02);
  // The enable just above raised the cause again and no IIR read has cleared it, so the 01h below
  // shows that clearing the IER bit is enough to withdraw it.
  Out(Com1, Ier, 0x00);
  EXPECT_EQ(In(Com1, Iir), 0x01);
  close(peer);
}

TEST_F(UartRegisters, PicMaskAndInServiceRegisters) {
  platform::PortOut(0x21, 0xE7);
  EXPECT_EQ(platform::PortIn(0x21), 0xE7);
  // The choice holds for later reads of port 20h until another OCW3 changes it.
  platform::PortOut(0x20, 0x0B);  // OCW3: read ISR
  EXPECT_EQ(platform::PortIn(0x20), 0x00);
  platform::PortOut(0x20, 0x0A);  // read IRR
  EXPECT_EQ(platform::PortIn(0x20), 0x00);
  EXPECT_EQ(platform::PortIn(0x2F8 + Iir), 0xFF) << "COM2 has no line here";
  EXPECT_EQ(platform::PortIn(0x300), 0xFF) << "nothing on the bus";
}

}  // namespace
}  // namespace serial_test
