// The PC's serial ports, emulated: four 8250/16450-compatible UARTs (no FIFO)
// on host lines (platform/lines/host_line.h).
//
//   COM1 3F8h IRQ 4    COM2 2F8h IRQ 3    COM3 3E8h IRQ 4    COM4 2E8h IRQ 3
//
// A UART opens its host line when a program first touches one of its
// registers; when the line cannot be had, the UART is an empty slot: every
// register reads FFh, writes go nowhere, it never interrupts.
//
// The data path is immediate on the UART's side: a byte written to THR leaves
// at once into the line's output buffer (THRE and TEMT follow) unless that
// buffer is full, when THR stays busy until a host wait makes room; RBR is
// refilled from the line's input buffer as soon as it has been read, while
// RTS is up (the emulated modem holds data back while RTS is low). The line
// never gives framing, parity or overrun errors, nor a break, so LSR bits 1-4
// stay clear and the line status cause (IIR 06h) does not arise.
//
// The MCR loop-back bit (10h) is kept but not emulated.
//
// Registers, by offset from the base (DLAB is LCR bit 7):
//   +0 read   RBR  received byte                 DLAB: DLL divisor latch, low
//   +0 write  THR  byte to send                  DLAB: DLL
//   +1        IER  0 ERBFI received data, 1 ETBEI THR empty,
//                  2 ELSI line status, 3 EDSSI modem status   DLAB: DLM
//   +2 read   IIR  0 no interrupt pending; bits 2-1 the cause, highest first:
//                  06h line status, 04h received data, 02h THR empty,
//                  00h modem status; bits 3-7 zero (no FIFO)
//   +2 write  (FCR on a 16550: ignored here)
//   +3        LCR  1-0 word length - 5, 2 two stop bits, 3 parity, 4 even,
//                  5 stick parity, 6 break, 7 DLAB
//   +4        MCR  0 DTR, 1 RTS, 2 OUT1, 3 OUT2 (gates the IRQ line on the PC),
//                  4 loop; bits 5-7 read 0
//   +5        LSR  0 DR, 1 OE, 2 PE, 3 FE, 4 BI, 5 THRE, 6 TEMT (writes ignored)
//   +6        MSR  0 DCTS, 1 DDSR, 2 TERI, 3 DDCD (cleared by reading MSR),
//                  4 CTS, 5 DSR, 6 RI, 7 DCD (writes ignored)
//   +7        SCR  scratch
// Power-on (8250 reset): IER 0, IIR 01h, LCR 0, MCR 0, LSR 60h, MSR deltas 0;
// the divisor latch, which reset leaves alone, starts at 0Ch (9600 baud).
//
// Quirks kept: setting ETBEI while THR is empty raises the THR-empty cause at
// once; reading IIR when it shows 02h clears that cause, as writing THR does.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "platform/lines/host_line.h"
#include "platform/pc/pic.h"

namespace platform {

constexpr int ComPorts = 4;
constexpr std::uint16_t ComBase[ComPorts] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
constexpr int ComIrq[ComPorts] = {4, 3, 4, 3};

// One UART. Every character the door sends passes through THR, IIR (twice)
// and MSR, so those three accesses are inline and do only what they change;
// the other registers, the first access and the line's service are out of
// line. Whatever can change an interrupt cause sets causesChanged_, and at
// the end of the access DecideIrq works out the IIR again; THR written and
// IIR read showing 02h move only the THR-empty cause, and while nothing else
// changed (iir_ current) they work out the new IIR from the old one. Either
// way ShowIir decides the line.
class Uart {
 public:
  // At power-on, as Reset leaves it (the 8259's line is low from its own reset).
  constexpr explicit Uart(int com) : com_(com), irq_(ComIrq[com - 1]), source_(1u << (com - 1)) {}

  void Reset();

  [[gnu::always_inline]] std::uint8_t Read(int offset) {
    if (present_ != Presence::Present) return ReadOther(offset);
    if (offset == 2) {
      if (causesChanged_) DecideIrq();
      const std::uint8_t v = iir_;
      if (v == IirThrEmpty) {
        // Reading IIR when it shows 02h clears that cause; no line status or
        // received-data cause was enabled and pending, or it would show.
        thrPending_ = false;
        ShowIir((ier_ & IerModemStatus) != 0 && (msr_ & MsrDeltas) != 0 ? IirModemStatus : IirNone);
      }
      return v;
    }
    if (offset != 6) return ReadOther(offset);
    UpdateMsr();
    const std::uint8_t v = msr_;
    if ((v & MsrDeltas) != 0) {
      msr_ &= ~MsrDeltas;
      causesChanged_ = true;
    }
    if (causesChanged_) DecideIrq();
    return v;
  }

  [[gnu::always_inline]] void Write(int offset, std::uint8_t value) {
    if (present_ != Presence::Present || offset != 0 || (lcr_ & LcrDlab) != 0) {
      WriteOther(offset, value);
      return;
    }
    thr_ = value;
    if (thrBusy_ || line_->OutputFull()) {
      WriteThrBusy();
      return;
    }
    // THR was empty and the line has room: the byte leaves at once, THRE and
    // TEMT stay set, and the THR-empty cause is pending afterwards.
    const bool wasPending = thrPending_;
    thrPending_ = true;
    if (line_->Transmit(value)) UpdateMsr();  // a write that failed has dropped the carrier
    if (causesChanged_) {
      DecideIrq();
    } else if (!wasPending && (ier_ & IerThrEmpty) != 0 && (iir_ == IirNone || iir_ == IirModemStatus)) {
      ShowIir(IirThrEmpty);  // it outranks only the modem status cause
    }
  }
  // After the line's share of a host wait.
  void LineServiced();

 private:
  enum : std::uint8_t {
    // clang-format off
    IerRxData = 0x01, IerThrEmpty = 0x02, IerLineStatus = 0x04, IerModemStatus = 0x08,
    LcrDlab = 0x80, LcrBreak = 0x40,
    McrDtr = 0x01, McrRts = 0x02, McrOut2 = 0x08, McrMask = 0x1F,
    LsrDataReady = 0x01, LsrErrors = 0x1E, LsrThrEmpty = 0x20, LsrTxEmpty = 0x40,
    // clang-format on
    MsrDeltas = 0x0F,
    // clang-format off
    IirNone = 0x01, IirLineStatus = 0x06, IirRxData = 0x04, IirThrEmpty = 0x02, IirModemStatus = 0x00,
    // clang-format on
  };
  enum class Presence : std::uint8_t { Untouched, Present, Absent };

  [[gnu::noinline]] std::uint8_t ReadOther(int offset);
  [[gnu::noinline]] void WriteOther(int offset, std::uint8_t value);
  // THR written while it cannot leave at once, or while other causes changed.
  [[gnu::noinline]] void WriteThrBusy();
  bool HaveLine();
  void OpenLine();

  // The cause to report, highest first: line status, received data, THR
  // empty, modem status. The pending causes are laid out as their IER enable
  // bits (LSR's DR already is bit 0), so the enabled ones index a table.
  static constexpr std::array<std::uint8_t, 16> IirOfCauses = [] {
    std::array<std::uint8_t, 16> t{};
    for (int active = 0; active < 16; ++active) {
      t[active] = (active & IerLineStatus) != 0    ? IirLineStatus
                  : (active & IerRxData) != 0      ? IirRxData
                  : (active & IerThrEmpty) != 0    ? IirThrEmpty
                  : (active & IerModemStatus) != 0 ? IirModemStatus
                                                   : IirNone;
    }
    return t;
  }();
  std::uint8_t Iir() const {
    const unsigned pending = (lsr_ & LsrDataReady) | (thrPending_ ? unsigned{IerThrEmpty} : 0u) |
                             ((lsr_ & LsrErrors) != 0 ? unsigned{IerLineStatus} : 0u) |
                             ((msr_ & MsrDeltas) != 0 ? unsigned{IerModemStatus} : 0u);
    return IirOfCauses[pending & ier_];
  }

  // All causes decided again, after any change of a cause, IER or OUT2.
  [[gnu::noinline]] void DecideIrq() {
    causesChanged_ = false;
    ShowIir(Iir());
  }
  // The one place that decides this UART's interrupt line, from the IIR it
  // shows: DecideIrq's, or the per-character paths' when only the THR-empty
  // cause moved. A level set again to what it was is no edge, so the 8259 is
  // told only of a change.
  [[gnu::always_inline]] void ShowIir(std::uint8_t iir) {
    iir_ = iir;
    const bool high = iir != IirNone && (mcr_ & McrOut2) != 0;
    if (high != irqHigh_) SetLine(high);
  }
  [[gnu::always_inline]] void SetLine(bool high) {
    irqHigh_ = high;
    if (high) {
      pic::RaiseLine(irq_, source_);
    } else {
      pic::LowerLine(irq_, source_);
    }
  }

  [[gnu::always_inline]] void UpdateMsr() {
    const std::uint8_t in = line_->ModemBits();
    const std::uint8_t old = msr_ & 0xF0;
    if (in != old) TakeMsrEdges(in, old);  // the usual case: no edge, no delta
  }
  void TakeMsrEdges(std::uint8_t in, std::uint8_t old);

  void StageControl();

  // THR to the line, unless the line's output buffer is full (then THR stays
  // busy until the line's service makes room).
  void MoveOutput() {
    if (!thrBusy_ || line_->OutputFull()) return;
    line_->Transmit(thr_);
    thrBusy_ = false;
    lsr_ |= LsrThrEmpty | LsrTxEmpty;
    thrPending_ = true;
    causesChanged_ = true;
    UpdateMsr();  // a write that failed has dropped the carrier
  }

  // The line's next byte to RBR, once RBR has been read, while RTS is up.
  void MoveInput() {
    std::uint8_t b = 0;
    if ((lsr_ & LsrDataReady) == 0 && (mcr_ & McrRts) != 0 && line_->TakeInput(b)) {
      rbr_ = b;
      lsr_ |= LsrDataReady;
      causesChanged_ = true;
    }
  }

  int com_ = 1;
  int irq_ = 4;
  std::uint32_t source_ = 1;  // this UART's bit among its IRQ's sources
  std::unique_ptr<HostLine> line_;
  Presence present_ = Presence::Untouched;
  std::uint8_t rbr_ = 0, thr_ = 0;
  bool thrBusy_ = false;
  bool thrPending_ = false;  // the THR-empty cause
  std::uint8_t ier_ = 0, lcr_ = 0, mcr_ = 0, lsr_ = LsrThrEmpty | LsrTxEmpty, msr_ = 0, scr_ = 0;
  std::uint8_t dll_ = 0x0C, dlm_ = 0;
  bool framingWritten_ = false;
  std::uint8_t iir_ = IirNone;  // Iir() as of the last DecideIrq
  bool causesChanged_ = false;
  bool irqHigh_ = false;  // the level last given to the 8259
};

namespace detail {
// Never destroyed: a host line unregisters from the host wait in its
// destructor, and at exit the host wait's registry may already be gone.
// Built at compile time, so no access asks whether it exists yet.
union UartStorage {
  constexpr UartStorage() : uarts{Uart(1), Uart(2), Uart(3), Uart(4)} {}
  ~UartStorage() {}
  std::array<Uart, ComPorts> uarts;
};
extern UartStorage uartStorage;

// The UART whose registers hold the I/O address, or nullptr: one look-up by
// the eight-port block (the bases lie below 400h, and are eight-aligned, so
// the register is the port's low three bits).
constexpr std::array<Uart*, 0x80> UartOfBlock = [] {
  std::array<Uart*, 0x80> t{};
  for (int i = 0; i < ComPorts; ++i) t[ComBase[i] >> 3] = &uartStorage.uarts[i];
  return t;
}();
}  // namespace detail
[[gnu::always_inline]] inline Uart* UartAt(std::uint16_t port) {
  return port < 0x400 ? detail::UartOfBlock[port >> 3] : nullptr;
}

// Back to power-on; host lines closed (without hang-up), to be opened again
// at the next access.
void ResetUarts();

}  // namespace platform
