/*
 * Keeps the vector table and runs the handlers of acknowledged IRQs one after another, sharing the
 * interrupt flag with the inline functions that test it before coming here.
 */
#include "platform/pc/interrupts.h"

#include <array>

#include "platform/pc/io_ports.h"
#include "platform/pc/pic.h"

namespace platform {
namespace {

using detail::interruptFlag;

std::array<InterruptHandler, 256> vectors = [] {
  std::array<InterruptHandler, 256> v{};
  v.fill(&DefaultInterruptHandler);
  return v;
}();

}  // namespace

void DefaultInterruptHandler() { PortOut(pic::CommandPort, 0x20); }

InterruptHandler GetInterruptVector(std::uint8_t vector) { return vectors[vector]; }

void SetInterruptVector(std::uint8_t vector, InterruptHandler handler) {
  vectors[vector] = handler != nullptr ? handler : &DefaultInterruptHandler;
}

void detail::DeliverPending() {
  // The flag is tested again each round, and an IRQ that became deliverable during a handler is
  // taken next.
  while (interruptFlag) {
    const int irq = pic::AcknowledgeNext();
    if (irq < 0) return;
    const InterruptHandler handler = vectors[pic::VectorBase + irq];
    // Cleared before the call, so the handler's own port accesses don't nest another delivery
    // unless it enables interrupts.
    interruptFlag = false;
    // The return from interrupt sets the flag again, a Halt on the way included.
    struct Iret {
      ~Iret() { interruptFlag = true; }
    } iret;
    handler();
  }
}

void ResetInterrupts() {
  interruptFlag = true;
  vectors.fill(&DefaultInterruptHandler);
}

}  // namespace platform
