// The CPU's side of hardware interrupts, emulated: the interrupt flag and the
// table of interrupt vectors, which hold handler functions.
//
// Delivery is synchronous, in the door's one thread. Whenever the emulation is
// serviced (every PortIn and PortOut, EnableInterrupts, every host wait) and
// the flag is set, each IRQ the 8259 offers is delivered as the hardware
// would: the flag is cleared, the vector's handler is called, and on its
// return the flag is set again. A handler may enable interrupts itself; then a
// higher-priority IRQ can nest inside it (the 8259 holds back equal and lower
// ones until the handler's EOI).
//
// Power-on: the flag set, every vector at a default handler that sends a
// non-specific EOI (and so leaves its device's cause pending).
#pragma once

#include <cstdint>

#include "platform/pc/pic.h"

namespace platform {

using InterruptHandler = void (*)();

namespace detail {
inline bool interruptFlag = true;
void DeliverPending();
}  // namespace detail

// Delivers every IRQ that may be delivered now (nothing while the flag is
// clear). The devices call it after each change of their state, and every
// port access does: inline, and asking the 8259 first, since nothing is
// deliverable at almost every access (the flag is set at most of them).
inline void DeliverInterrupts() {
  if (pic::AnyDeliverable() && detail::interruptFlag) detail::DeliverPending();
}

inline void DisableInterrupts() { detail::interruptFlag = false; }
// Sets the flag and delivers what is pending at once.
inline void EnableInterrupts() {
  detail::interruptFlag = true;
  DeliverInterrupts();
}
inline bool InterruptsEnabled() { return detail::interruptFlag; }

InterruptHandler GetInterruptVector(std::uint8_t vector);
void SetInterruptVector(std::uint8_t vector, InterruptHandler handler);  // nullptr: the default
// The power-on handler of every vector.
void DefaultInterruptHandler();

// Back to power-on: flag set, vectors at the default.
void ResetInterrupts();

}  // namespace platform
