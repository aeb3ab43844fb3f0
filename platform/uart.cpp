// The 8250/16450 UART.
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
#include "platform/uart.h"

#include <array>
#include <memory>

#include "platform/host_line.h"
#include "platform/interrupts.h"
#include "platform/pic.h"

namespace platform {
namespace {

enum : std::uint8_t {
  IerRxData = 0x01, IerThrEmpty = 0x02, IerLineStatus = 0x04, IerModemStatus = 0x08,
  LcrDlab = 0x80, LcrBreak = 0x40,
  McrDtr = 0x01, McrRts = 0x02, McrOut2 = 0x08, McrMask = 0x1F,
  LsrDataReady = 0x01, LsrErrors = 0x1E, LsrThrEmpty = 0x20, LsrTxEmpty = 0x40,
  MsrDeltas = 0x0F,
  IirNone = 0x01, IirLineStatus = 0x06, IirRxData = 0x04, IirThrEmpty = 0x02, IirModemStatus = 0x00,
};

// Every character the door sends passes here several times, so an access
// does only what it can change:
//   - the data paths move where they can change: THR to the line when THR is
//     written, the line to RBR when RBR is read or RTS is written; the line's
//     buffers themselves change only in its service, after which the whole
//     UART is refreshed (LineServiced);
//   - MSR is taken from the line when it is read, after every transmitted
//     byte (a failed write drops the carrier) and after the line's service;
//   - whatever can change a cause (IER, LSR, the THR-empty cause, the MSR
//     deltas, MCR) sets causesChanged_, and only then are the cached IIR and
//     the interrupt line decided again, at the end of the access.
class Uart {
 public:
  // At power-on, as Reset leaves it (the 8259's line is low from its own reset).
  constexpr explicit Uart(int com) : com_(com) {}

  void Reset() {
    line_.reset();
    present_ = Presence::Untouched;
    rbr_ = thr_ = 0;
    thrBusy_ = thrPending_ = false;
    ier_ = lcr_ = mcr_ = msr_ = scr_ = 0;
    lsr_ = LsrThrEmpty | LsrTxEmpty;
    dll_ = 0x0C;
    dlm_ = 0;
    framingWritten_ = false;
    iir_ = IirNone;
    causesChanged_ = false;
    irqHigh_ = false;
    pic::SetIrqLevel(ComIrq[com_ - 1], com_ - 1, false);
  }

  std::uint8_t Read(int offset) {
    if (!HaveLine()) return 0xFF;
    std::uint8_t v = 0;
    const bool dlab = (lcr_ & LcrDlab) != 0;
    switch (offset) {
      case 0:
        if (dlab) {
          v = dll_;
        } else {
          v = rbr_;
          lsr_ &= ~LsrDataReady;
          causesChanged_ = true;
          MoveInput();
        }
        break;
      case 1: v = dlab ? dlm_ : ier_; break;
      case 2:
        if (causesChanged_) UpdateIrq();
        v = iir_;
        if (v == IirThrEmpty) {
          thrPending_ = false;
          causesChanged_ = true;
        }
        break;
      case 3: v = lcr_; break;
      case 4: v = mcr_; break;
      case 5:
        v = lsr_;
        if ((lsr_ & LsrErrors) != 0) {
          lsr_ &= ~LsrErrors;
          causesChanged_ = true;
        }
        break;
      case 6:
        UpdateMsr();
        v = msr_;
        if ((msr_ & MsrDeltas) != 0) {
          msr_ &= ~MsrDeltas;
          causesChanged_ = true;
        }
        break;
      default: v = scr_; break;
    }
    if (causesChanged_) UpdateIrq();
    return v;
  }

  void Write(int offset, std::uint8_t value) {
    if (!HaveLine()) return;
    const bool dlab = (lcr_ & LcrDlab) != 0;
    switch (offset) {
      case 0:
        if (dlab) {
          dll_ = value;
          framingWritten_ = true;
        } else {
          thr_ = value;
          thrBusy_ = true;
          thrPending_ = false;
          lsr_ &= ~(LsrThrEmpty | LsrTxEmpty);
          causesChanged_ = true;
          MoveOutput();
        }
        break;
      case 1:
        if (dlab) {
          dlm_ = value;
          framingWritten_ = true;
        } else {
          const std::uint8_t old = ier_;
          ier_ = value & 0x0F;
          if (((old ^ ier_) & IerThrEmpty) != 0) {
            thrPending_ = (ier_ & IerThrEmpty) != 0 && (lsr_ & LsrThrEmpty) != 0;
          }
          causesChanged_ = true;
        }
        break;
      case 3:
        lcr_ = value;
        framingWritten_ = true;
        break;
      case 4:
        mcr_ = value & McrMask;
        causesChanged_ = true;
        MoveInput();  // RTS may have risen
        break;
      case 7: scr_ = value; break;
      default: break;  // FCR, LSR and MSR writes
    }
    if ((offset <= 1 && dlab) || offset == 3 || offset == 4) StageControl();
    if (causesChanged_) UpdateIrq();
  }

  // After the line's share of a host wait.
  void LineServiced() {
    Refresh();
    DeliverInterrupts();
  }

 private:
  enum class Presence { Untouched, Present, Absent };

  bool HaveLine() {
    if (present_ == Presence::Untouched) OpenLine();
    return present_ == Presence::Present;
  }

  // Out of line: the first access only, kept out of every other one's way.
  [[gnu::noinline]] void OpenLine() {
    line_ = HostLine::Open(com_, [this] { LineServiced(); });
    present_ = line_ ? Presence::Present : Presence::Absent;
    if (!line_) return;
    UpdateMsr();
    msr_ &= ~MsrDeltas;  // what the line is at power-on is no change
    MoveInput();
    causesChanged_ = true;
  }

  std::uint8_t Iir() const {
    if ((ier_ & IerLineStatus) != 0 && (lsr_ & LsrErrors) != 0) return IirLineStatus;
    if ((ier_ & IerRxData) != 0 && (lsr_ & LsrDataReady) != 0) return IirRxData;
    if ((ier_ & IerThrEmpty) != 0 && thrPending_) return IirThrEmpty;
    if ((ier_ & IerModemStatus) != 0 && (msr_ & MsrDeltas) != 0) return IirModemStatus;
    return IirNone;
  }

  // The one place that decides this UART's interrupt line. The 8259 hears
  // of it only when the level changes: its inputs are edges, and a level set
  // again to what it was is no edge.
  [[gnu::noinline]] void UpdateIrq() {
    causesChanged_ = false;
    iir_ = Iir();
    const bool high = iir_ != IirNone && (mcr_ & McrOut2) != 0;
    if (high == irqHigh_) return;
    irqHigh_ = high;
    pic::SetIrqLevel(ComIrq[com_ - 1], com_ - 1, high);
  }

  void UpdateMsr() {
    const std::uint8_t in = (line_->Cts() ? 0x10 : 0) | (line_->Dsr() ? 0x20 : 0) |
                            (line_->Ri() ? 0x40 : 0) | (line_->Dcd() ? 0x80 : 0);
    const std::uint8_t old = msr_ & 0xF0;
    const std::uint8_t changed = in ^ old;
    if (changed != 0) TakeMsrEdges(in, old, changed);  // the usual case: no edge, no delta
  }

  [[gnu::noinline]] void TakeMsrEdges(std::uint8_t in, std::uint8_t old, std::uint8_t changed) {
    std::uint8_t delta = 0;
    if ((changed & 0x10) != 0) delta |= 0x01;
    if ((changed & 0x20) != 0) delta |= 0x02;
    if ((old & 0x40) != 0 && (in & 0x40) == 0) delta |= 0x04;  // RI's trailing edge only
    if ((changed & 0x80) != 0) delta |= 0x08;
    msr_ = static_cast<std::uint8_t>((msr_ & MsrDeltas) | delta | in);
    causesChanged_ = true;
  }

  void StageControl() {
    LineControl c;
    c.dtr = (mcr_ & McrDtr) != 0;
    c.rts = (mcr_ & McrRts) != 0;
    c.brk = (lcr_ & LcrBreak) != 0;
    c.divisor = static_cast<std::uint16_t>(dlm_ << 8 | dll_);
    c.lcr = lcr_ & 0x3F;
    c.framingSet = framingWritten_;
    line_->StageControl(c);
  }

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

  // Both data paths, MSR and the interrupt line, after the line has changed.
  void Refresh() {
    MoveOutput();
    MoveInput();
    UpdateMsr();
    if (causesChanged_) UpdateIrq();
  }

  int com_ = 1;
  std::unique_ptr<HostLine> line_;
  Presence present_ = Presence::Untouched;
  std::uint8_t rbr_ = 0, thr_ = 0;
  bool thrBusy_ = false;
  bool thrPending_ = false;  // the THR-empty cause
  std::uint8_t ier_ = 0, lcr_ = 0, mcr_ = 0, lsr_ = LsrThrEmpty | LsrTxEmpty, msr_ = 0, scr_ = 0;
  std::uint8_t dll_ = 0x0C, dlm_ = 0;
  bool framingWritten_ = false;
  std::uint8_t iir_ = IirNone;  // Iir() as of the last UpdateIrq
  bool causesChanged_ = false;
  bool irqHigh_ = false;        // the level last given to the 8259
};

// Never destroyed: a host line unregisters from the host wait in its
// destructor, and at exit the host wait's registry may already be gone. Built
// at compile time, so no access asks whether it exists yet.
union UartStorage {
  constexpr UartStorage() : uarts{Uart(1), Uart(2), Uart(3), Uart(4)} {}
  ~UartStorage() {}
  std::array<Uart, ComPorts> uarts;
};
constinit UartStorage storage;

}  // namespace

// The bases are eight-aligned: the register is the port's low three bits.
std::uint8_t UartRead(int com, std::uint16_t port) { return storage.uarts[com - 1].Read(port & 7); }

void UartWrite(int com, std::uint16_t port, std::uint8_t value) { storage.uarts[com - 1].Write(port & 7, value); }

void ResetUarts() {
  for (auto& u : storage.uarts) u.Reset();
}

}  // namespace platform
