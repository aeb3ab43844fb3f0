// The PC's master 8259 interrupt controller (ports 20h and 21h), emulated.
//
// Only what a DOS program of the serial kind uses: the interrupt mask register
// (21h), in-service bits with fixed priorities (IRQ 0 highest), non-specific
// and specific end of interrupt, and reading IRR or ISR through OCW3. The
// inputs are edge-triggered, as the PC programs them: an IRQ is requested when
// its line rises, and stays requested until it is acknowledged or the line
// falls again; a line that stays high across an EOI requests nothing more.
// Initialisation words (ICW1..4) are ignored: the controller stays as the BIOS
// set it up (vectors 08h..0Fh, no slave at A0h).
#pragma once

#include <array>
#include <bit>
#include <cstdint>

namespace platform::pic {

constexpr std::uint16_t CommandPort = 0x20;
constexpr std::uint16_t MaskPort = 0x21;
constexpr std::uint8_t VectorBase = 0x08;  // IRQ n is vector 08h + n
// Power-on mask: IRQ 3, 4, 5 and 7 masked, timer, keyboard, cascade and
// floppy open, as an AT BIOS leaves it.
constexpr std::uint8_t PowerOnMask = 0xB8;

namespace detail {
struct State {
  std::uint8_t irr = 0;
  std::uint8_t isr = 0;
  std::uint8_t imr = PowerOnMask;
  bool readIsr = false;
  std::array<std::uint32_t, 8> sources{};  // per IRQ, a bit for each source driving it
};
inline State state;
// True exactly when AcknowledgeNext would acknowledge an IRQ now. Kept current
// by every change of IRR, IMR and ISR, because the CPU's side asks after every
// port access: with nothing to deliver it costs one load.
inline bool deliverable = false;

// A request outranks everything in service when its IRQ number is below the
// lowest one in service: the bits under ISR's lowest set bit (all eight when
// nothing is in service).
[[gnu::always_inline]] inline void RequestsChanged() {
  const auto pending = static_cast<std::uint8_t>(state.irr & ~state.imr);
  const auto above = static_cast<std::uint8_t>((state.isr & -state.isr) - 1);
  deliverable = (pending & above) != 0;
}
}  // namespace detail

// Each device that can drive an IRQ line is one source, named by its bit
// (1 << source, below 32); a line is high while any of its sources drives it
// (the emulated UARTs share IRQ 3 and 4 this way). A source raises only a
// line it left low. Every character a UART sends raises and lowers its line
// once: inline.
[[gnu::always_inline]] inline void RaiseLine(int irq, std::uint32_t sourceBit) {
  std::uint32_t& sources = detail::state.sources[irq];
  if (sources == 0) {
    detail::state.irr = static_cast<std::uint8_t>(detail::state.irr | (1u << irq));
    sources = sourceBit;
    detail::RequestsChanged();
  } else {
    sources |= sourceBit;
  }
}
// The line falls when its last source lets go, which withdraws a request not
// yet acknowledged (an acknowledged one has left IRR already).
[[gnu::always_inline]] inline void LowerLine(int irq, std::uint32_t sourceBit) {
  std::uint32_t& sources = detail::state.sources[irq];
  sources &= ~sourceBit;
  const auto bit = static_cast<std::uint8_t>(1u << irq);
  if (sources == 0 && (detail::state.irr & bit) != 0) {
    detail::state.irr = static_cast<std::uint8_t>(detail::state.irr & ~bit);
    detail::RequestsChanged();
  }
}

std::uint8_t Read(std::uint16_t port);
void Write(std::uint16_t port, std::uint8_t value);

// OCW2 20h, which every interrupt handler ends with: the highest in service
// (its lowest set bit) ends. Inline, as Write's first case.
constexpr std::uint8_t NonSpecificEoi = 0x20;
[[gnu::always_inline]] inline void EndHighestInService() {
  detail::state.isr &= static_cast<std::uint8_t>(detail::state.isr - 1);
  detail::RequestsChanged();
}

// The IRQ to deliver now (requested, unmasked, and no IRQ of equal or higher
// priority in service), acknowledged: taken from IRR into ISR. -1 for none.
[[gnu::always_inline]] inline int AcknowledgeNext() {
  using detail::state;
  if (!detail::deliverable) return -1;
  // deliverable: the highest-priority request (the lowest IRQ number)
  // outranks everything in service.
  const int irq = std::countr_zero(static_cast<std::uint8_t>(state.irr & ~state.imr));
  const auto bit = static_cast<std::uint8_t>(1u << irq);
  state.irr = static_cast<std::uint8_t>(state.irr & ~bit);
  state.isr = static_cast<std::uint8_t>(state.isr | bit);
  // Nothing is deliverable now: a request would have to outrank this IRQ,
  // the highest-priority one pending a moment ago.
  detail::deliverable = false;
  return irq;
}

inline bool AnyDeliverable() { return detail::deliverable; }

void Reset();

}  // namespace platform::pic
