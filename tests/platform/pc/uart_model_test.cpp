// The UART driven at random beside a small model of the 8250's rules for
// IIR, LSR and MSR, every read compared, and the IRQ line compared with the
// 8259's request bit after every access. The seed is printed; set
// KIOSKA_UART_SEED to replay one.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <random>
#include <sstream>
#include <string>

#include "platform/core/host_wait.h"
#include "platform/pc/io_ports.h"
#include "tests/support/serial_fixture.h"

namespace serial_test {
namespace {

// What the datasheet says, for a line that never reports errors and a
// transmitter that always has room (the peer reads everything at once).
// DTR and RTS stay up: flow control is not what this model covers.
struct Model {
  std::uint8_t ier = 0, lcr = 0, mcr = 0, rbr = 0, scr = 0, dll = 0x0C, dlm = 0;
  bool dataReady = false;
  bool thrPending = false;
  std::uint8_t msr = 0xB0;      // a connected socket: DCD, DSR, CTS
  std::deque<std::uint8_t> in;  // arrived from the peer, not yet in RBR
  std::string out;              // written to THR

  bool Dlab() const { return (lcr & 0x80) != 0; }
  std::uint8_t ShownIir() const {
    const int pending = (dataReady ? 0x01 : 0) | (thrPending ? 0x02 : 0) | ((msr & 0x0F) != 0 ? 0x08 : 0);
    const int active = pending & ier;
    if (active & 0x01) return 0x04;
    if (active & 0x02) return 0x02;
    if (active & 0x08) return 0x00;
    return 0x01;
  }
  bool Irq() const { return ShownIir() != 0x01 && (mcr & 0x08) != 0; }
  void Refill() {
    if (dataReady || in.empty()) return;
    rbr = in.front();
    in.pop_front();
    dataReady = true;
  }

  std::uint8_t Read(int reg) {
    switch (reg) {
      case Rbr: {
        if (Dlab()) return dll;
        const std::uint8_t v = rbr;
        dataReady = false;
        Refill();  // the next byte moves in as soon as RBR has been read
        return v;
      }
      case Ier: return Dlab() ? dlm : ier;
      case Iir: {
        const std::uint8_t v = ShownIir();
        if (v == 0x02) thrPending = false;
        return v;
      }
      case Lcr: return lcr;
      case Mcr: return mcr;
      case Lsr: return static_cast<std::uint8_t>(0x60 | (dataReady ? 0x01 : 0));
      case Msr: {
        const std::uint8_t v = msr;
        msr &= 0xF0;
        return v;
      }
      default: return scr;
    }
  }
  void Write(int reg, std::uint8_t v) {
    switch (reg) {
      case Thr:
        if (Dlab()) {
          dll = v;
        } else {
          out += static_cast<char>(v);
          thrPending = true;
        }
        break;
      case Ier:
        if (Dlab()) {
          dlm = v;
        } else {
          if (((ier ^ v) & 0x02) != 0) thrPending = (v & 0x02) != 0;  // THR is always empty here
          ier = v & 0x0F;
        }
        break;
      case Lcr: lcr = v; break;
      case Mcr: mcr = v & 0x1F; break;
      case Scr: scr = v; break;
      default: break;
    }
  }
};

bool IrqRequested() {
  platform::PortOut(0x20, 0x0A);  // OCW3: read IRR; IRQ 4 stays masked, so IRR follows the line
  return (platform::PortIn(0x20) & 0x10) != 0;
}

class UartModel : public SerialTest {};

TEST_F(UartModel, EveryReadMatchesTheModel) {
  const char* fixed = std::getenv("KIOSKA_UART_SEED");
  const std::uint32_t seed =
      fixed != nullptr ? static_cast<std::uint32_t>(std::strtoul(fixed, nullptr, 10)) : std::random_device{}();
  std::printf("KIOSKA_UART_SEED=%u\n", seed);
  RecordProperty("seed", std::to_string(seed));
  std::mt19937 rng(seed);
  const auto pick = [&](std::uint32_t n) { return rng() % n; };

  // Lives of a line: a stretch of traffic, the peer hanging up (the one
  // modem input a socket changes), a stretch on the dead line, then the
  // hardware reset and a new line.
  std::ostringstream trail;  // the last steps, for the failure message
  for (int life = 0; life < 40 && !HasFailure(); ++life) {
    platform::ResetPcHardwareForTest();
    int peer = SocketPeer(1);
    Model m;
    const auto out = [&](int reg, std::uint8_t v) {
      trail << " out+" << reg << "=" << int{v};
      Out(Com1, reg, v);
      m.Write(reg, v);
    };
    out(Lcr, 0x03);
    out(Mcr, 0x0B);
    std::string received;
    const int hangUpAt = 100 + static_cast<int>(pick(900));
    for (int step = 0; step < hangUpAt + 300 && !HasFailure(); ++step) {
      if (step % 32 == 0) trail.str("");
      const std::string where =
          "seed " + std::to_string(seed) + ", life " + std::to_string(life) + ", step " + std::to_string(step);
      if (step == hangUpAt) {
        trail << " hang-up";
        platform::HostWait(0);
        received += Drain(peer);
        EXPECT_EQ(received, m.out) << where;
        close(peer);
        peer = -1;
        platform::HostWait(0);
        m.msr = 0x38;  // DCD falls: DDCD; CTS and DSR stay on
        m.Refill();
      }
      switch (pick(12)) {
        case 0: out(Ier, static_cast<std::uint8_t>(rng())); break;
        case 1: out(Mcr, static_cast<std::uint8_t>(0x03 | (rng() & 0x1C))); break;  // OUT1, OUT2, loop
        case 2: out(Lcr, pick(4) == 0 ? 0x83 : 0x03); break;
        case 3:
        case 4: out(Thr, static_cast<std::uint8_t>(0x20 + pick(95))); break;
        case 5: out(Scr, static_cast<std::uint8_t>(rng())); break;
        case 6:
          if (peer >= 0) {
            std::string bytes(1 + pick(8), ' ');
            for (char& c : bytes) c = static_cast<char>(0x20 + pick(95));
            WriteAll(peer, bytes);
            m.in.insert(m.in.end(), bytes.begin(), bytes.end());
          }
          [[fallthrough]];
        case 7:
          // The host wait brings in what the peer sent and writes out what
          // THR took.
          trail << " wait";
          platform::HostWait(0);
          m.Refill();
          if (peer >= 0) received += Drain(peer);
          break;
        default: {
          const int reg = static_cast<int>(pick(8));
          trail << " in+" << reg;
          const std::uint8_t want = m.Read(reg);
          EXPECT_EQ(In(Com1, reg), want) << where << ", register +" << reg << "; lately:" << trail.str();
        }
      }
      EXPECT_EQ(IrqRequested(), m.Irq()) << where << "; lately:" << trail.str();
    }
  }
}

}  // namespace
}  // namespace serial_test
