// The PC's I/O port space, emulated: IN and OUT of a byte.
//
//   20h, 21h               the master 8259 (platform/pc/pic.h)
//   3F8h, 2F8h, 3E8h, 2E8h four UARTs, eight registers each (platform/pc/uart.h)
//   3DAh                   the CGA status register (platform/pc/video.h)
//   anything else          reads FFh, as an empty bus does; writes go nowhere
//
// Every access services the emulation: after it, each interrupt that may be
// delivered is (platform/pc/interrupts.h), so a handler can run inside PortIn or
// PortOut, before it returns.
#pragma once

#include <cstdint>

#include "platform/pc/interrupts.h"
#include "platform/pc/uart.h"

namespace platform {

// The ports other than the UARTs'.
std::uint8_t OtherPortIn(std::uint16_t port);
void OtherPortOut(std::uint16_t port, std::uint8_t value);

// Inline: the serial driver makes five accesses for every character it sends.
[[gnu::always_inline]] inline std::uint8_t PortIn(std::uint16_t port) {
  Uart* const uart = UartAt(port);
  const std::uint8_t value = uart != nullptr ? uart->Read(port & 7) : OtherPortIn(port);
  DeliverInterrupts();
  return value;
}

[[gnu::always_inline]] inline void PortOut(std::uint16_t port, std::uint8_t value) {
  if (Uart* const uart = UartAt(port); uart != nullptr) {
    uart->Write(port & 7, value);
  } else if (port == pic::CommandPort && value == pic::NonSpecificEoi) {
    pic::EndHighestInService();
  } else {
    OtherPortOut(port, value);
  }
  DeliverInterrupts();
}

// For in-process tests: the whole emulated PC hardware back to power-on (UARTs,
// their host lines closed and opened afresh at the next access, the 8259, the
// interrupt flag and vectors), and the serial hardware's exit handler chained
// again. A test that handed a descriptor over as fd:N must not close it
// itself: the line owns it.
void ResetPcHardwareForTest();

}  // namespace platform
