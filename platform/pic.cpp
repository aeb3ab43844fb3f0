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
#include <bit>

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

// The lowest IRQ number of the set bits (the highest priority); 8 for none.
int HighestPriority(std::uint8_t bits) { return std::countr_zero(bits); }

void RequestsChanged() {
  const auto pending = static_cast<std::uint8_t>(state.irr & ~state.imr);
  detail::deliverable = pending != 0 && HighestPriority(pending) < HighestPriority(state.isr);
}

}  // namespace

void SetIrqLevel(int irq, int source, bool high) {
  if (irq < 0 || irq > 7 || source < 0 || source > 31) return;
  std::uint32_t& sources = state.sources[irq];
  const bool was = sources != 0;
  sources = high ? sources | (1u << source) : sources & ~(1u << source);
  const bool now = sources != 0;
  if (was == now) return;
  const auto bit = static_cast<std::uint8_t>(1u << irq);
  if (now) {
    state.irr |= bit;
  } else {
    state.irr &= static_cast<std::uint8_t>(~bit);
  }
  RequestsChanged();
}

std::uint8_t Read(std::uint16_t port) {
  if (port == MaskPort) return state.imr;
  return state.readIsr ? state.isr : state.irr;
}

void Write(std::uint16_t port, std::uint8_t value) {
  if (port == MaskPort) {
    state.imr = value;
    RequestsChanged();
    return;
  }
  if ((value & 0x10) != 0) return;  // ICW1
  if ((value & 0x08) != 0) {        // OCW3
    if ((value & 0x02) != 0) state.readIsr = (value & 0x01) != 0;
    return;
  }
  const int command = value >> 5;  // OCW2: R, SL, EOI
  if (command == 1) {              // non-specific EOI: the highest in service
    state.isr &= static_cast<std::uint8_t>(state.isr - 1);  // its lowest set bit
  } else if (command == 3) {  // specific EOI
    state.isr &= static_cast<std::uint8_t>(~(1u << (value & 0x07)));
  }
  RequestsChanged();
}

int AcknowledgeNext() {
  if (!detail::deliverable) return -1;
  // deliverable: the highest-priority request outranks everything in service.
  const int irq = HighestPriority(static_cast<std::uint8_t>(state.irr & ~state.imr));
  const auto bit = static_cast<std::uint8_t>(1u << irq);
  state.irr &= static_cast<std::uint8_t>(~bit);
  state.isr |= bit;
  RequestsChanged();
  return irq;
}

void Reset() {
  state = State{};
  RequestsChanged();
}

}  // namespace platform::pic
