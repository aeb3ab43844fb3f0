// The master 8259.
//
// Registers:
//   20h write  bit 4 set: ICW1 (ignored, see pic.h)
//              bits 4,3 = 0,0: OCW2; 20h non-specific EOI, 60h+n specific EOI of n
//              bits 4,3 = 0,1: OCW3; bits 1,0 = 10b read IRR, 11b read ISR at 20h
//   20h read   IRR (or ISR after OCW3 0Bh)
//   21h        IMR, bit n set: IRQ n masked
#include "platform/pc/pic.h"

namespace platform::pic {

using detail::RequestsChanged;
using detail::state;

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
  if (command == 1) {              // non-specific EOI
    EndHighestInService();
    return;
  }
  if (command == 3) state.isr &= static_cast<std::uint8_t>(~(1u << (value & 0x07)));  // specific EOI
  RequestsChanged();
}

void Reset() {
  state = detail::State{};
  RequestsChanged();
}

}  // namespace platform::pic
