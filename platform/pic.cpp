// The master 8259.
//
// Registers:
//   20h write  bit 4 set: ICW1 (ignored, see pic.h)
//              bits 4,3 = 0,0: OCW2; 20h non-specific EOI, 60h+n specific EOI of n
//              bits 4,3 = 0,1: OCW3; bits 1,0 = 10b read IRR, 11b read ISR at 20h
//   20h read   IRR (or ISR after OCW3 0Bh)
//   21h        IMR, bit n set: IRQ n masked
#include "platform/pic.h"

#include <array>

namespace platform::pic {
namespace {

struct State {
  std::uint8_t irr = 0;
  std::uint8_t isr = 0;
  std::uint8_t imr = PowerOnMask;
  bool readIsr = false;
  std::array<std::uint32_t, 8> sources{};  // per IRQ, a bit for each source driving it
};

State state;

bool LineHigh(int irq) { return state.sources[irq] != 0; }

}  // namespace

void SetIrqLevel(int irq, int source, bool high) {
  if (irq < 0 || irq > 7 || source < 0 || source > 31) return;
  const bool was = LineHigh(irq);
  if (high) {
    state.sources[irq] |= 1u << source;
  } else {
    state.sources[irq] &= ~(1u << source);
  }
  const bool now = LineHigh(irq);
  const auto bit = static_cast<std::uint8_t>(1u << irq);
  if (!was && now) state.irr |= bit;
  if (!now) state.irr &= static_cast<std::uint8_t>(~bit);
}

std::uint8_t Read(std::uint16_t port) {
  if (port == MaskPort) return state.imr;
  return state.readIsr ? state.isr : state.irr;
}

void Write(std::uint16_t port, std::uint8_t value) {
  if (port == MaskPort) {
    state.imr = value;
    return;
  }
  if ((value & 0x10) != 0) return;  // ICW1
  if ((value & 0x08) != 0) {        // OCW3
    if ((value & 0x02) != 0) state.readIsr = (value & 0x01) != 0;
    return;
  }
  const int command = value >> 5;  // OCW2: R, SL, EOI
  if (command == 1) {              // non-specific EOI: the highest in service
    for (int irq = 0; irq < 8; ++irq) {
      if ((state.isr & (1u << irq)) != 0) {
        state.isr &= static_cast<std::uint8_t>(~(1u << irq));
        break;
      }
    }
  } else if (command == 3) {  // specific EOI
    state.isr &= static_cast<std::uint8_t>(~(1u << (value & 0x07)));
  }
}

int AcknowledgeNext() {
  const std::uint8_t pending = state.irr & static_cast<std::uint8_t>(~state.imr);
  for (int irq = 0; irq < 8; ++irq) {
    const auto bit = static_cast<std::uint8_t>(1u << irq);
    if ((state.isr & bit) != 0) return -1;  // this or a higher priority is in service
    if ((pending & bit) != 0) {
      state.irr &= static_cast<std::uint8_t>(~bit);
      state.isr |= bit;
      return irq;
    }
  }
  return -1;
}

void Reset() { state = State{}; }

}  // namespace platform::pic
