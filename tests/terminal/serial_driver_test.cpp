// The serial driver against the emulated UARTs and 8259, in-process. Each
// line is a socketpair: the driver's port sits on one end (KIOSKA_COMn=fd:N),
// the test is the caller on the other. A TestClock makes every host wait
// return at once and advance the clock by its length, so the driver's 1000 ms
// allowances are counted, not sat through.
#include "terminal/serial_driver.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/clock.h"
#include "platform/core/host_wait.h"
#include "platform/core/runtime.h"
#include "platform/pc/interrupts.h"
#include "platform/pc/io_ports.h"

namespace {

using namespace terminal;

constexpr std::uint16_t Base[5] = {0, 0x3F8, 0x2F8, 0x3E8, 0x2E8};
constexpr std::uint8_t Xon = 0x11;
constexpr std::uint8_t Xoff = 0x13;

std::uint8_t Reg(int port, int offset) { return platform::PortIn(Base[port] + offset); }
std::uint8_t Mcr(int port) { return Reg(port, 4); }
bool IrqMasked(int irq) { return (platform::PortIn(0x21) & (1u << irq)) != 0; }
bool VectorHooked(std::uint8_t vector) {
  return platform::GetInterruptVector(vector) != &platform::DefaultInterruptHandler;
}

void Pump(int waits = 5) {
  for (int i = 0; i < waits; ++i) platform::HostWait(0);
}

// Host waits until done() holds; false when it still does not after many.
bool PumpUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 500; ++i) {
    if (done()) return true;
    platform::HostWait(0);
  }
  return done();
}

// The caller's end of a line.
class Peer {
 public:
  explicit Peer(int port) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) std::abort();
    fd_ = sv[0];
    // The driver's end belongs to the line from now on (it closes it).
    const std::string name = "KIOSKA_COM" + std::to_string(port);
    setenv(name.c_str(), ("fd:" + std::to_string(sv[1])).c_str(), 1);
  }
  ~Peer() { Close(); }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  void Send(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else {
        ASSERT_TRUE(n < 0 && errno == EAGAIN) << "send failed";
        platform::HostWait(0);  // the socket is full: let the door take some
      }
    }
  }
  // Everything that has arrived by now.
  std::string Receive() {
    std::string got;
    char buf[4096];
    for (;;) {
      const ssize_t n = recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }
  // The door's end is closed (read gives end of file).
  bool HungUp() {
    char b;
    return recv(fd_, &b, 1, MSG_DONTWAIT | MSG_PEEK) == 0;
  }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

std::string AllByteValues() {
  std::string s;
  for (int i = 0; i < 256; ++i) s.push_back(static_cast<char>(i));
  return s;
}

// Bytes of every value except XON and XOFF, which the caller port acts on.
std::string Pattern(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t b = static_cast<std::uint8_t>(i * 7 + i / 256);
    if (b == Xon || b == Xoff) b = (i % 2) ? 0x00 : 0xFF;
    s.push_back(static_cast<char>(b));
  }
  return s;
}

std::string ReadAll(int port) {
  std::string got;
  std::uint8_t b;
  while (ComGetChar(port, b)) got.push_back(static_cast<char>(b));
  return got;
}

void PutAll(int port, const std::string& bytes) {
  for (char c : bytes) ASSERT_TRUE(ComPutChar(port, static_cast<std::uint8_t>(c)));
}

// The options the door's caller port uses.
void CallerPortOptions(int port) {
  PortOptions& o = ComOptions(port);
  o.rxSize = 4096;
  o.txSize = 4096;
  o.xonXoffOut = true;
  o.xonXoffIn = true;
  o.passFlowChars = false;
}

class SerialDriver : public testing::Test {
 protected:
  void SetUp() override {
    for (int n = 1; n <= 4; ++n) unsetenv(("KIOSKA_COM" + std::to_string(n)).c_str());
    platform::SetTestClock(&clock_);
    platform::ResetPcHardwareForTest();
    ComDriverStartUp();
  }
  void TearDown() override {
    platform::RunExitHandlersForTest();
    platform::SetTestClock(nullptr);
  }
  std::int64_t WaitedMs() const { return clock_.waitedMs; }

  platform::TestClock clock_;
};

// ---------------------------------------------------------------------------
// Opening

struct OpenError {
  const char* what;
  int port;
  std::int32_t rate;
  int dataBits;
  int stopBits;
  char parity;
  int rxSize;
  int txSize;
  bool line;  // the port has a host line (else its UART reads FFh)
  int code;
};

TEST_F(SerialDriver, FailedOpensLeaveThePortClosedAndQuiet) {
  const OpenError cases[] = {
      {"port 0", 0, 2400, 8, 1, 'N', 2048, 2048, true, 1},
      {"port 5", 5, 2400, 8, 1, 'N', 2048, 2048, true, 1},
      {"rate 49", 1, 49, 8, 1, 'N', 2048, 2048, true, 2},
      {"rate 115201", 1, 115201, 8, 1, 'N', 2048, 2048, true, 2},
      {"4 data bits", 1, 2400, 4, 1, 'N', 2048, 2048, true, 3},
      {"9 data bits", 1, 2400, 9, 1, 'N', 2048, 2048, true, 3},
      {"3 stop bits", 1, 2400, 8, 3, 'N', 2048, 2048, true, 4},
      {"parity X", 1, 2400, 8, 1, 'X', 2048, 2048, true, 5},
      {"receive ring 1", 1, 2400, 8, 1, 'N', 1, 2048, true, 6},
      {"transmit ring 32768", 1, 2400, 8, 1, 'N', 2048, 32768, true, 6},
      {"rate checked before parity", 1, 49, 8, 1, 'X', 1, 2048, true, 2},
      {"no UART", 3, 2400, 8, 1, 'N', 2048, 2048, false, 8},
  };
  for (const OpenError& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    Peer peer(1);
    if (!c.line) setenv("KIOSKA_COM3", "/nonexistent/tty", 1);
    if (c.port >= 1 && c.port <= 4) {
      ComOptions(c.port).rxSize = static_cast<std::uint16_t>(c.rxSize);
      ComOptions(c.port).txSize = static_cast<std::uint16_t>(c.txSize);
    }
    EXPECT_FALSE(ComOpen(c.port, c.rate, c.dataBits, c.stopBits, c.parity));
    EXPECT_EQ(ComLastError(), c.code);
    EXPECT_FALSE(ComPutChar(c.port, 'A'));
    EXPECT_FALSE(VectorHooked(0x0C));
    EXPECT_FALSE(VectorHooked(0x0B));
    EXPECT_TRUE(IrqMasked(4));
    if (c.port == 1) {
      EXPECT_EQ(Reg(1, 1), 0) << "IER";
      EXPECT_EQ(Mcr(1), 0);
    }
    TearDown();
  }
}

struct LineSetting {
  std::int32_t rate;
  int dataBits;
  int stopBits;
  char parity;
  int divisor;
  std::uint8_t lcr;
};

TEST_F(SerialDriver, DivisorAndFramingReachTheUart) {
  const LineSetting cases[] = {
      {300, 8, 1, 'N', 384, 0x03},  {2400, 8, 1, 'N', 48, 0x03}, {9600, 7, 1, 'e', 12, 0x1A},
      {19200, 8, 2, 'O', 6, 0x0F},  {38400, 5, 1, '1', 3, 0x28}, {50, 6, 2, '0', 2304, 0x3D},
      {115200, 8, 1, 'n', 1, 0x03}, {57601, 8, 1, 'N', 1, 0x03}, {14400, 8, 1, 'E', 8, 0x1B},
  };
  for (const LineSetting& c : cases) {
    SCOPED_TRACE(c.rate);
    SetUp();
    Peer peer(1);
    ASSERT_TRUE(ComOpen(1, c.rate, c.dataBits, c.stopBits, c.parity)) << int(ComLastError());
    EXPECT_EQ(ComLastError(), 0);
    // With DLAB set, RBR and IER are the divisor latch: no interrupt may
    // read them meanwhile.
    platform::DisableInterrupts();
    const std::uint8_t lcr = Reg(1, 3);
    platform::PortOut(Base[1] + 3, lcr | 0x80);
    const int divisor = Reg(1, 0) | Reg(1, 1) << 8;
    platform::PortOut(Base[1] + 3, lcr);
    platform::EnableInterrupts();
    EXPECT_EQ(divisor, c.divisor);
    EXPECT_EQ(lcr, c.lcr);
    EXPECT_EQ(Mcr(1), 0x0B);
    EXPECT_EQ(Reg(1, 1), 0x0F) << "IER";
    TearDown();
  }
}

// ---------------------------------------------------------------------------
// Shared interrupt lines

TEST_F(SerialDriver, Com1AndCom3ShareVector0ChUntilTheLastCloses) {
  Peer peer1(1), peer3(3);
  platform::InterruptHandler before = platform::GetInterruptVector(0x0C);
  ASSERT_TRUE(ComOpen(1, 38400, 8, 1, 'N'));
  const platform::InterruptHandler hooked = platform::GetInterruptVector(0x0C);
  EXPECT_NE(hooked, before);
  EXPECT_FALSE(IrqMasked(4));
  ASSERT_TRUE(ComOpen(3, 38400, 8, 1, 'N'));
  EXPECT_EQ(platform::GetInterruptVector(0x0C), hooked) << "COM3 joins COM1's slot";

  // One interrupt line, both ports served.
  peer1.Send("one");
  peer3.Send("three");
  ASSERT_TRUE(PumpUntil([] { return ComInputCount(1) == 3 && ComInputCount(3) == 5; }));
  EXPECT_EQ(ReadAll(1), "one");
  EXPECT_EQ(ReadAll(3), "three");
  PutAll(1, "to1");
  PutAll(3, "to3");
  Pump();
  EXPECT_EQ(peer1.Receive(), "to1");
  EXPECT_EQ(peer3.Receive(), "to3");

  ComClose(1);
  EXPECT_EQ(platform::GetInterruptVector(0x0C), hooked);
  EXPECT_FALSE(IrqMasked(4));
  peer3.Send("still");
  ASSERT_TRUE(PumpUntil([] { return ComInputCount(3) == 5; }));
  EXPECT_EQ(ReadAll(3), "still");

  ComClose(3);
  EXPECT_EQ(platform::GetInterruptVector(0x0C), before);
  EXPECT_TRUE(IrqMasked(4));
}

TEST_F(SerialDriver, APortJoinsItsVectorsSlotEvenPastAnEmptyOne) {
  Peer peer1(1), peer2(2), peer3(3);
  ASSERT_TRUE(ComOpen(2, 9600, 8, 1, 'N'));  // slot 1, vector 0Bh
  ASSERT_TRUE(ComOpen(1, 9600, 8, 1, 'N'));  // slot 2, vector 0Ch
  ComClose(2);                               // slot 1 empty again
  EXPECT_FALSE(VectorHooked(0x0B));
  EXPECT_TRUE(IrqMasked(3));
  ASSERT_TRUE(ComOpen(3, 9600, 8, 1, 'N'));  // must join slot 2, not take slot 1
  ComClose(1);
  EXPECT_TRUE(VectorHooked(0x0C));
  EXPECT_FALSE(IrqMasked(4));
  peer3.Send("x");
  ASSERT_TRUE(PumpUntil([] { return ComInputCount(3) == 1; }));
  ComClose(3);
  EXPECT_FALSE(VectorHooked(0x0C));
  EXPECT_TRUE(IrqMasked(4));
}

// ---------------------------------------------------------------------------
// Data and flow control

TEST_F(SerialDriver, EveryByteValueRoundTrips) {
  Peer peer(1);
  ASSERT_TRUE(ComOpen(1, 38400, 8, 1, 'N'));
  const std::string all = AllByteValues();
  peer.Send(all);
  ASSERT_TRUE(PumpUntil([] { return ComInputCount(1) == 256; }));
  EXPECT_TRUE(ComCharWaiting(1));
  EXPECT_EQ(ReadAll(1), all) << "XON and XOFF are data while flow control is off";
  EXPECT_FALSE(ComCharWaiting(1));
  PutAll(1, all);
  std::string got;
  ASSERT_TRUE(PumpUntil([&] { return (got += peer.Receive()).size() >= 256; }));
  EXPECT_EQ(got, all);
  EXPECT_EQ(ComOutputCount(1), 0);
  EXPECT_TRUE(ComCarrier(1));
}

TEST_F(SerialDriver, XoffHoldsOutputAndXonReleasesIt) {
  struct Case {
    bool passFlowChars;
    std::string delivered;
  };
  for (const Case& c : {Case{false, ""}, Case{true, "\x13\x11"}}) {
    SCOPED_TRACE(c.passFlowChars);
    SetUp();
    Peer peer(1);
    ComOptions(1).xonXoffOut = true;
    ComOptions(1).passFlowChars = c.passFlowChars;
    ASSERT_TRUE(ComOpen(1, 38400, 8, 1, 'N'));
    PutAll(1, "ab");
    Pump();
    EXPECT_EQ(peer.Receive(), "ab");

    peer.Send("\x13");
    Pump();
    PutAll(1, "cd");
    Pump();
    EXPECT_EQ(peer.Receive(), "") << "held at the byte boundary";
    EXPECT_EQ(ComOutputCount(1), 2);

    peer.Send("\x11");
    Pump();
    EXPECT_EQ(peer.Receive(), "cd");
    EXPECT_EQ(ComOutputCount(1), 0);
    EXPECT_EQ(ReadAll(1), c.delivered);
    TearDown();
  }
}

TEST_F(SerialDriver, HeldOutputFillsTheRingAndPutCharGivesUpAfterASecond) {
  Peer peer(1);
  ComOptions(1).xonXoffOut = true;
  ComOptions(1).txSize = 4;
  ASSERT_TRUE(ComOpen(1, 38400, 8, 1, 'N'));
  peer.Send("\x13");
  Pump();
  PutAll(1, "abc");  // a ring of 4 holds 3
  const std::int64_t before = WaitedMs();
  EXPECT_FALSE(ComPutChar(1, 'd'));
  EXPECT_EQ(WaitedMs() - before, 1000);
  EXPECT_EQ(ComOutputCount(1), 3);
  peer.Send("\x11");
  Pump();
  EXPECT_EQ(peer.Receive(), "abc") << "the given-up byte is dropped";
}

TEST_F(SerialDriver, AFillingReceiveRingPausesAndResumesTheRemote) {
  Peer peer(1);
  ComOptions(1).rxSize = 4096;
  ComOptions(1).xonXoffIn = true;  // RTS flow control is on by default
  ASSERT_TRUE(ComOpen(1, 38400, 8, 1, 'N'));
  const std::string data = Pattern(3073);

  peer.Send(data.substr(0, 3072));
  ASSERT_TRUE(PumpUntil([] { return ComInputCount(1) == 3072; }));
  Pump();
  EXPECT_EQ(peer.Receive(), "");
  EXPECT_EQ(Mcr(1) & 0x02, 0x02) << "RTS";

  peer.Send(data.substr(3072));
  ASSERT_TRUE(PumpUntil([] { return ComInputCount(1) == 3073; }));
  Pump();
  EXPECT_EQ(peer.Receive(), "\x13");
  EXPECT_EQ(Mcr(1) & 0x02, 0) << "RTS";

  std::string got;
  std::uint8_t b;
  while (ComInputCount(1) > 2048 && ComGetChar(1, b)) got.push_back(static_cast<char>(b));
  Pump();
  EXPECT_EQ(peer.Receive(), "") << "not yet below half";
  ASSERT_TRUE(ComGetChar(1, b));  // 2047 left
  got.push_back(static_cast<char>(b));
  Pump();
  EXPECT_EQ(peer.Receive(), "\x11");
  EXPECT_EQ(Mcr(1) & 0x02, 0x02) << "RTS";
  EXPECT_EQ(got + ReadAll(1), data);
}

TEST_F(SerialDriver, AFullReceiveRingKeeps4095BytesAndDropsTheRest) {
  Peer peer(1);
  ComOptions(1).rxSize = 4096;
  ComOptions(1).rtsFlow = false;  // nothing holds the remote back
  ASSERT_TRUE(ComOpen(1, 38400, 8, 1, 'N'));
  const std::string data = Pattern(5000);
  peer.Send(data);
  Pump(50);
  EXPECT_EQ(ComInputCount(1), 4095);
  EXPECT_EQ(ReadAll(1), data.substr(0, 4095));
  Pump(50);
  EXPECT_EQ(ComInputCount(1), 0) << "the dropped bytes are gone";
  peer.Send("z");
  ASSERT_TRUE(PumpUntil([] { return ComInputCount(1) == 1; }));
  EXPECT_EQ(ReadAll(1), "z");
}

TEST_F(SerialDriver, PurgeEmptiesTheRingAndResumesTheRemote) {
  Peer peer(1);
  CallerPortOptions(1);
  ASSERT_TRUE(ComOpen(1, 38400, 8, 1, 'N'));
  const std::string data = Pattern(3500);
  peer.Send(data);
  ASSERT_TRUE(PumpUntil([] { return ComInputCount(1) >= 3073; }));
  Pump();
  EXPECT_EQ(peer.Receive(), "\x13");
  // The byte already in RBR when RTS fell is kept too.
  const int held = ComInputCount(1);
  ComPurgeInput(1);
  Pump();
  EXPECT_EQ(peer.Receive(), "\x11");
  ASSERT_TRUE(PumpUntil([&] { return ComInputCount(1) == 3500 - held; }));
  EXPECT_EQ(ReadAll(1), data.substr(held)) << "only what came after the purge";
}

// ---------------------------------------------------------------------------
// Closing

TEST_F(SerialDriver, CloseDropsDtrAndCloseKeepLineLeavesIt) {
  struct Case {
    const char* what;
    void (*close)(int);
    std::uint8_t mcr;
    bool hangUp;
  };
  const Case cases[] = {{"ComClose", ComClose, 0x00, true}, {"ComCloseKeepLine", ComCloseKeepLine, 0x0B, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    Peer peer(1);
    ASSERT_TRUE(ComOpen(1, 38400, 8, 1, 'N'));
    PutAll(1, "Goodbye");
    c.close(1);
    EXPECT_EQ(Mcr(1), c.mcr);
    EXPECT_EQ(Reg(1, 1), 0) << "IER";
    EXPECT_FALSE(VectorHooked(0x0C));
    EXPECT_TRUE(IrqMasked(4));
    Pump();
    EXPECT_EQ(peer.Receive(), "Goodbye");
    EXPECT_EQ(peer.HungUp(), c.hangUp);
    EXPECT_FALSE(ComPutChar(1, 'x'));
    TearDown();
  }
}

TEST_F(SerialDriver, CloseGivesUpOnHeldOutputAfterASecondWithoutProgress) {
  Peer peer(1);
  CallerPortOptions(1);
  ASSERT_TRUE(ComOpen(1, 38400, 8, 1, 'N'));
  peer.Send("\x13");
  Pump();
  PutAll(1, "never sent");
  const std::int64_t before = WaitedMs();
  ComClose(1);
  EXPECT_EQ(WaitedMs() - before, 1000);
  Pump();
  EXPECT_EQ(peer.Receive(), "");
  EXPECT_TRUE(peer.HungUp());
}

TEST_F(SerialDriver, CloseKeepsDrainingWhileOutputTrickles) {
  Peer peer(1);
  CallerPortOptions(1);
  ASSERT_TRUE(ComOpen(1, 38400, 8, 1, 'N'));
  peer.Send("\x13");
  Pump();
  PutAll(1, "abc");
  // Every 900 ms the caller lets exactly one byte through: XON and XOFF
  // arrive together, and received data outranks the transmit interrupt.
  const int start = clock_.waits;
  clock_.afterWait = [&](int wait) {
    if ((wait - start) % 900 == 0) peer.Send("\x11\x13");
  };
  ComClose(1);
  clock_.afterWait = nullptr;
  Pump();
  EXPECT_EQ(peer.Receive(), "abc");
  EXPECT_TRUE(peer.HungUp());
}

TEST_F(SerialDriver, TheExitHandlerClosesEveryOpenPort) {
  Peer peer1(1), peer2(2);
  ASSERT_TRUE(ComOpen(1, 38400, 8, 1, 'N'));
  ASSERT_TRUE(ComOpen(2, 38400, 8, 1, 'N'));
  PutAll(2, "bye");
  platform::RunExitHandlersForTest();
  EXPECT_FALSE(VectorHooked(0x0C));
  EXPECT_FALSE(VectorHooked(0x0B));
  EXPECT_TRUE(IrqMasked(3));
  EXPECT_TRUE(IrqMasked(4));
  EXPECT_EQ(Mcr(1), 0);
  EXPECT_EQ(Mcr(2), 0);
  EXPECT_EQ(peer2.Receive(), "bye");
  EXPECT_TRUE(peer1.HungUp());
  EXPECT_TRUE(peer2.HungUp());
}

// ---------------------------------------------------------------------------
// Hostile callers

TEST_F(SerialDriver, AFloodingCallerIsHeldBackAndLosesNothing) {
  Peer peer(1);
  CallerPortOptions(1);
  ASSERT_TRUE(ComOpen(1, 38400, 8, 1, 'N'));
  const std::string data = Pattern(64 * 1024);  // NUL and FFh bytes included
  std::string got;
  std::size_t sent = 0;
  std::string flow;
  while (got.size() < data.size()) {
    const long waits = platform::HostWaitCount();
    if (sent < data.size()) {
      const std::size_t n = std::min<std::size_t>(8192, data.size() - sent);
      peer.Send(data.substr(sent, n));
      sent += n;
    }
    Pump(3);
    // The door reads slowly, in bursts, as a busy door does.
    std::uint8_t b;
    for (int i = 0; i < 1500 && ComGetChar(1, b); ++i) got.push_back(static_cast<char>(b));
    ASSERT_LE(ComInputCount(1), 4095);
    flow += peer.Receive();
    ASSERT_LT(platform::HostWaitCount() - waits, 200) << "no progress";
  }
  EXPECT_EQ(got, data);
  EXPECT_NE(flow.find('\x13'), std::string::npos) << "the caller was paused";
  EXPECT_EQ(flow.find_first_not_of("\x11\x13"), std::string::npos);
}

TEST_F(SerialDriver, ACallerHangingUpMidLineNeitherStallsNorCrashesTheDriver) {
  Peer peer(1);
  CallerPortOptions(1);
  ASSERT_TRUE(ComOpen(1, 38400, 8, 1, 'N'));
  peer.Send(std::string("hal\0\xff", 5));
  peer.Close();
  ASSERT_TRUE(PumpUntil([] { return !ComCarrier(1); }));
  EXPECT_EQ(ReadAll(1), std::string("hal\0\xff", 5));
  const std::int64_t before = WaitedMs();
  PutAll(1, Pattern(10000));  // discarded by the dead line, never stuck
  ComClose(1);
  EXPECT_LT(WaitedMs() - before, 100);
  EXPECT_FALSE(VectorHooked(0x0C));
}

}  // namespace
