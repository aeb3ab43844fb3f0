// Delivery of UART interrupts through the 8259 to the vector table.
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/core/host_wait.h"
#include "platform/pc/interrupts.h"
#include "platform/pc/io_ports.h"
#include "tests/support/serial_fixture.h"

namespace serial_test {
namespace {

using platform::HostWait;

// What the handlers saw, in order.
std::vector<std::string> events;
// While false, Serve returns without an EOI, so its IRQ stays in service until a test writes 0x20
// to port 0x20 itself.
bool sendEoi = true;
bool enableInside = false;
std::uint8_t unmaskInside = 0;  // mask bits a handler clears once it has enabled interrupts

// Logs the flag on entry, each received byte and the end, so a run that takes one byte adds three
// events. A nested handler's events land between those of the one it interrupts.
void Serve(std::uint16_t base, const char* name) {
  events.push_back(std::string(name) + (platform::InterruptsEnabled() ? " IF=1" : " IF=0"));
  if (enableInside) platform::EnableInterrupts();
  if (unmaskInside != 0) {
    // Zeroed before the port write, because that write can deliver another IRQ at once and its
    // handler runs this same code.
    const std::uint8_t bits = unmaskInside;
    unmaskInside = 0;
    Out(0x21, 0, In(0x21, 0) & ~bits);
  }
  // Bit 0 of IIR is set when no cause is pending. Draining every cause lets the line fall, so that
  // the next byte makes a new edge.
  for (std::uint8_t iir = In(base, Iir); (iir & 1) == 0; iir = In(base, Iir)) {
    if (iir == 0x04) events.push_back(std::string(name) + " rx " + char(In(base, Rbr)));
    if (iir == 0x00) In(base, Msr);
  }
  events.push_back(std::string(name) + " end");
  // With the flag off before the EOI, a waiting IRQ is delivered after this handler returns, not
  // inside it.
  platform::DisableInterrupts();
  if (sendEoi) Out(0x20, 0, 0x20);
}
void Irq4() { Serve(Com1, "irq4"); }
void Irq3() { Serve(Com2, "irq3"); }

class Interrupts : public SerialTest {
 protected:
  void SetUp() override {
    SerialTest::SetUp();
    // The log and switches are globals and would otherwise carry over from the previous test.
    events.clear();
    sendEoi = true;
    enableInside = false;
    unmaskInside = 0;
  }
  // COM n hooked and unmasked as a driver does it, receive interrupts only.
  int HookedPeer(int com) {
    const int peer = SocketPeer(com);
    const std::uint16_t base = com == 1 ? Com1 : Com2;
    // IRQ n uses vector 8 + n and mask bit 1 << n: COM1 on IRQ 4 gives 0x0C and 0x10. The vector
    // is set before the unmask so that no interrupt reaches the old handler.
    platform::SetInterruptVector(com == 1 ? 0x0C : 0x0B, com == 1 ? &Irq4 : &Irq3);
    Out(0x21, 0, In(0x21, 0) & ~(com == 1 ? 0x10 : 0x08));
    OpenUart(base, 0x01);
    return peer;
  }
};

TEST_F(Interrupts, ByteArrivingIsDeliveredOnceWithTheFlagClearedDuringTheHandler) {
  const int peer = HookedPeer(1);
  WriteAll(peer, "k");
  HostWait(100);
  // A second wait gives a repeated delivery the chance to show up in the log.
  HostWait(0);
  EXPECT_EQ(events, (std::vector<std::string>{"irq4 IF=0", "irq4 rx k", "irq4 end"}));
  EXPECT_TRUE(platform::InterruptsEnabled()) << "the flag is restored on return";
  close(peer);
}

TEST_F(Interrupts, HeldBackWhileFlagClearMaskedOrInService) {
  const int peer = HookedPeer(1);

  platform::DisableInterrupts();
  WriteAll(peer, "a");
  HostWait(100);
  EXPECT_TRUE(events.empty()) << "flag clear";
  platform::EnableInterrupts();
  EXPECT_EQ(events.size(), 3u) << "delivered when the flag is set again";

  events.clear();
  Out(0x21, 0, In(0x21, 0) | 0x10);
  WriteAll(peer, "b");
  HostWait(100);
  EXPECT_TRUE(events.empty()) << "masked";
  Out(0x21, 0, In(0x21, 0) & ~0x10);
  EXPECT_EQ(events.size(), 3u) << "delivered when unmasked";

  events.clear();
  sendEoi = false;
  WriteAll(peer, "c");
  HostWait(100);
  ASSERT_EQ(events.size(), 3u);
  WriteAll(peer, "d");
  HostWait(100);
  EXPECT_EQ(events.size(), 3u) << "IRQ 4 still in service";
  // 0x0B makes the next read of port 0x20 return the in-service register; 0x10 is bit 4, IRQ 4.
  Out(0x20, 0, 0x0B);
  EXPECT_EQ(In(0x20, 0), 0x10);
  sendEoi = true;
  Out(0x20, 0, 0x20);
  ASSERT_EQ(events.size(), 6u) << "delivered on EOI";
  // Entries 0 to 2 belong to "c"; the second run adds 3 to 5, with its byte in the middle.
  EXPECT_EQ(events[4], "irq4 rx d");
  close(peer);
}

TEST_F(Interrupts, Out2GatesTheLine) {
  const int peer = HookedPeer(1);
  // 0x03 leaves OUT2 (0x08) clear; 0x0B below is the same value with it set.
  Out(Com1, Mcr, 0x03);
  WriteAll(peer, "e");
  HostWait(100);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(In(Com1, Iir), 0x04) << "the cause is there, only the line is gated";
  Out(Com1, Mcr, 0x0B);
  EXPECT_EQ(events.size(), 3u);
  close(peer);
}

TEST_F(Interrupts, DefaultVectorSendsEoiAndLeavesTheCause) {
  const int peer = SocketPeer(1);
  EXPECT_EQ(platform::GetInterruptVector(0x0C), &platform::DefaultInterruptHandler);
  // Unmasked by hand, since HookedPeer would replace the default vector. That handler never reads
  // the byte, so IIR still reports it afterwards.
  Out(0x21, 0, In(0x21, 0) & ~0x10);
  OpenUart(Com1, 0x01);
  WriteAll(peer, "f");
  HostWait(100);
  Out(0x20, 0, 0x0B);
  EXPECT_EQ(In(0x20, 0), 0x00) << "nothing left in service";
  EXPECT_EQ(In(Com1, Iir), 0x04);
  // Hooking now delivers nothing: the line stayed high, no new edge.
  platform::SetInterruptVector(0x0C, &Irq4);
  HostWait(0);
  EXPECT_TRUE(events.empty());
  close(peer);
}

TEST_F(Interrupts, FixedPrioritiesAndNesting) {
  const int peer1 = HookedPeer(1);
  const int peer2 = HookedPeer(2);
  WriteAll(peer1, "1");
  WriteAll(peer2, "2");
  // Both causes must be pending before the flag returns, so that priority and not arrival decides:
  // "1" is written first, yet IRQ 3 is served first.
  platform::DisableInterrupts();
  HostWait(100);
  HostWait(100);
  platform::EnableInterrupts();
  EXPECT_EQ(events,
            (std::vector<std::string>{"irq3 IF=0", "irq3 rx 2", "irq3 end", "irq4 IF=0", "irq4 rx 1", "irq4 end"}))
      << "IRQ 3 before IRQ 4";

  struct Case {
    std::uint8_t firstMask;  // the IRQ held back until the other's handler runs
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      // IRQ 4's handler enables interrupts: IRQ 3 nests inside it.
      {0x08, {"irq4 IF=0", "irq3 IF=0", "irq3 rx 4", "irq3 end", "irq4 rx 3", "irq4 end"}},
      // IRQ 3's handler does the same: IRQ 4 waits for its EOI.
      {0x10, {"irq3 IF=0", "irq3 rx 4", "irq3 end", "irq4 IF=0", "irq4 rx 3", "irq4 end"}},
  };
  enableInside = true;
  for (const Case& c : cases) {
    events.clear();
    Out(0x21, 0, In(0x21, 0) | c.firstMask);
    // Set anew for each case, as the first handler to run uses it up.
    unmaskInside = c.firstMask;
    WriteAll(peer1, "3");
    WriteAll(peer2, "4");
    platform::DisableInterrupts();
    HostWait(100);
    HostWait(100);
    platform::EnableInterrupts();
    EXPECT_EQ(events, c.expected) << "held back: " << int(c.firstMask);
  }
  close(peer1);
  close(peer2);
}

}  // namespace
}  // namespace serial_test
