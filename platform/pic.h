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

#include <cstdint>

namespace platform::pic {

constexpr std::uint16_t CommandPort = 0x20;
constexpr std::uint16_t MaskPort = 0x21;
constexpr std::uint8_t VectorBase = 0x08;  // IRQ n is vector 08h + n
// Power-on mask: IRQ 3, 4, 5 and 7 masked, timer, keyboard, cascade and
// floppy open, as an AT BIOS leaves it.
constexpr std::uint8_t PowerOnMask = 0xB8;

// Each device that can drive an IRQ line is one source; a line is high while
// any of its sources drives it (the emulated UARTs share IRQ 3 and 4 this way).
void SetIrqLevel(int irq, int source, bool high);

std::uint8_t Read(std::uint16_t port);
void Write(std::uint16_t port, std::uint8_t value);

// The IRQ to deliver now (requested, unmasked, and no IRQ of equal or higher
// priority in service), acknowledged: taken from IRR into ISR. -1 for none.
int AcknowledgeNext();

// True exactly when AcknowledgeNext would acknowledge an IRQ now. Kept current
// by every change of IRR, IMR and ISR, because the CPU's side asks after every
// port access: with nothing to deliver it costs one load.
namespace detail {
inline bool deliverable = false;
}
inline bool AnyDeliverable() { return detail::deliverable; }

void Reset();

}  // namespace platform::pic
