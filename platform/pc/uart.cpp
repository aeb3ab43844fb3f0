// The 8250/16450 UART: the registers that the per-character path does not
// touch, the first access and the line's service (the rest is inline in
// uart.h).
#include "platform/pc/uart.h"

#include "platform/pc/interrupts.h"

namespace platform {

void Uart::Reset() {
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
  pic::LowerLine(irq_, source_);
}

std::uint8_t Uart::ReadOther(int offset) {
  if (!HaveLine()) return 0xFF;
  if (offset == 2 || offset == 6) return Read(offset);  // the line was opened just now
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
    case 3: v = lcr_; break;
    case 4: v = mcr_; break;
    case 5:
      v = lsr_;
      if ((lsr_ & LsrErrors) != 0) {
        lsr_ &= ~LsrErrors;
        causesChanged_ = true;
      }
      break;
    default: v = scr_; break;
  }
  if (causesChanged_) DecideIrq();
  return v;
}

void Uart::WriteOther(int offset, std::uint8_t value) {
  if (!HaveLine()) return;
  const bool dlab = (lcr_ & LcrDlab) != 0;
  switch (offset) {
    case 0:
      if (!dlab) {
        Write(offset, value);  // the line was opened just now
        return;
      }
      dll_ = value;
      framingWritten_ = true;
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
  if (causesChanged_) DecideIrq();
}

void Uart::WriteThrBusy() {
  thrBusy_ = true;
  thrPending_ = false;
  lsr_ &= ~(LsrThrEmpty | LsrTxEmpty);
  causesChanged_ = true;
  MoveOutput();
  DecideIrq();
}

void Uart::LineServiced() {
  // Both data paths, MSR and the interrupt line, after the line has changed.
  MoveOutput();
  MoveInput();
  UpdateMsr();
  if (causesChanged_) DecideIrq();
  DeliverInterrupts();
}

bool Uart::HaveLine() {
  if (present_ == Presence::Untouched) OpenLine();
  return present_ == Presence::Present;
}

void Uart::OpenLine() {
  line_ = HostLine::Open(com_, [this] { LineServiced(); });
  present_ = line_ ? Presence::Present : Presence::Absent;
  if (!line_) return;
  UpdateMsr();
  msr_ &= ~MsrDeltas;  // what the line is at power-on is no change
  MoveInput();
  causesChanged_ = true;
}

void Uart::TakeMsrEdges(std::uint8_t in, std::uint8_t old) {
  const std::uint8_t changed = in ^ old;
  std::uint8_t delta = 0;
  if ((changed & 0x10) != 0) delta |= 0x01;
  if ((changed & 0x20) != 0) delta |= 0x02;
  if ((old & 0x40) != 0 && (in & 0x40) == 0) delta |= 0x04;  // RI's trailing edge only
  if ((changed & 0x80) != 0) delta |= 0x08;
  msr_ = static_cast<std::uint8_t>((msr_ & MsrDeltas) | delta | in);
  causesChanged_ = true;
}

void Uart::StageControl() {
  LineControl c;
  c.dtr = (mcr_ & McrDtr) != 0;
  c.rts = (mcr_ & McrRts) != 0;
  c.brk = (lcr_ & LcrBreak) != 0;
  c.divisor = static_cast<std::uint16_t>(dlm_ << 8 | dll_);
  c.lcr = lcr_ & 0x3F;
  c.framingSet = framingWritten_;
  line_->StageControl(c);
}

namespace detail {
constinit UartStorage uartStorage;
}  // namespace detail

void ResetUarts() {
  for (auto& u : detail::uartStorage.uarts) u.Reset();
}

}  // namespace platform
