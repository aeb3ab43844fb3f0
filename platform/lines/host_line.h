// Host lines: the Linux end of an emulated serial port.
//
// Each emulated UART (platform/pc/uart.h) sits on at most one host line, chosen
// when the UART is first touched, by KIOSKA_COMn (n = 1..4):
//   unset     the inherited line the drop file gave (SetInheritedLine), else
//             /dev/ttyS0 .. /dev/ttyS3
//   a path    a character device: a serial tty, or a pty
//   fd:N      an inherited descriptor: a stream socket, a pty or a tty
//   stdio     the caller on descriptors 0 and 1: one pty, tty or socket, or
//             two pipes (read from 0, written to 1; the carrier is up while
//             both are open, and a child gets the line through a relay)
//   tcp:HOST:PORT  the door connects to HOST:PORT (a board that listens for
//             its door to connect back); up while connected
//   telnet:FORM    any form above, speaking telnet (the flag is carried in
//             the line's description; platform/lines/line_codec.h)
// Anything else (a missing path, a directory, a regular file, a closed or
// unsuitable descriptor, "fd:" with no number, a refused or unreachable
// connection) gives no line, and the UART reads FFh on every register, as an
// empty slot does.
//
// A tty is put in raw mode. On a serial tty the divisor sets the speed, LCR
// the framing and the break, MCR DTR/RTS the modem lines (TIOCMBIS/TIOCMBIC),
// and MSR CTS/DSR/RI/DCD come from TIOCMGET; HUPCL is off, so a close that
// keeps the line keeps DTR. On a socket or a pty (no modem lines) DCD is on
// while the peer is connected and drops for good when it hangs up (read 0,
// POLLHUP, EIO, EPIPE, ECONNRESET); CTS and DSR read as on, RI as off; DTR low
// hangs the line up (shutdown and close). SIGHUP drops DCD on every line.
//
// When things happen (all synchronous, in the door's one thread):
//   - input is read from the line only in a host wait, and only while RTS is
//     up, into a 4 KiB input buffer; on telnet also only while the answers
//     the caller has not read leave room (LineCodec::Intake); a flooding
//     peer is held back by the kernel's buffers, nothing is lost;
//   - output goes into a 4 KiB output buffer (in its wire form: FFh doubled
//     on telnet, UTF-8 for such a caller), written in every host wait and at
//     once whenever it is full; while it has no room for one byte's wire form
//     the UART's THR stays busy (back-pressure). Telnet's negotiation goes out
//     ahead of it. After the carrier is lost, output is discarded;
//   - what is read is decoded on its way into the input buffer: telnet's
//     commands consumed, UTF-8 mapped back to code page 437;
//   - DTR, RTS, break, speed and framing written to the UART reach the line
//     at the next host wait, before a child starts, or at program end; DTR low
//     at that moment hangs up, after the output buffer has been written out
//     (at most about 2 s).
//   - the program end writes the output out within about 2 s, applies the
//     modem lines, and puts back the descriptors' flags and terminal settings.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/host_wait.h"
#include "platform/lines/line_codec.h"
#include "platform/lines/line_settings.h"

struct pollfd;

namespace platform {

class LineDevice;
class LineRelay;

// What a KIOSKA_COMn setting names.
struct LineDescription {
  enum class Form { None, Path, Fd, Stdio, Tcp };
  Form form = Form::None;
  bool telnet = false;  // "telnet:" in front: the line speaks telnet
  std::string path;     // Path
  int fd = -1;          // Fd
  std::string host;     // Tcp (an IPv6 address without its brackets)
  std::string service;  // Tcp: the port
};

// The setting's form; None for an empty or malformed one ("fd:x", "tcp:h").
LineDescription DescribeLine(const std::string& setting);

// What the UART asks of its line; applied at the next host wait.
struct LineControl {
  bool dtr = true;  // the board hands over a connected caller: DTR and RTS up
  bool rts = true;
  bool brk = false;
  std::uint16_t divisor = 0;  // 0: not set by the UART yet (speed untouched)
  std::uint8_t lcr = 0x03;
  bool framingSet = false;
};

// A fixed 4 KiB byte queue.
class LineBuffer {
 public:
  static constexpr std::size_t Capacity = LineBufferBytes;
  std::size_t Size() const { return size_; }
  std::size_t Free() const { return Capacity - size_; }
  bool Empty() const { return size_ == 0; }
  [[gnu::always_inline]] void Push(std::uint8_t b) {  // every byte sent: inline
    if (size_ == Capacity) return;
    bytes_[(head_ + size_) % Capacity] = b;
    ++size_;
  }
  std::uint8_t Pop();
  // The contiguous run at the front, and dropping from the front.
  const std::uint8_t* Front(std::size_t& n) const;
  void Drop(std::size_t n);
  void Clear() { head_ = size_ = 0; }

 private:
  std::array<std::uint8_t, Capacity> bytes_{};
  std::size_t head_ = 0;
  std::size_t size_ = 0;
};

class HostLine final : public WaitSource {
 public:
  // Opens the line KIOSKA_COMn names (n = port, 1..4); nullptr when it cannot
  // be had. serviced is called after every host wait's service of the line
  // (the UART refreshes its registers from the buffers then).
  static std::unique_ptr<HostLine> Open(int port, std::function<void()> serviced);
  ~HostLine() override;

  int Port() const { return port_; }
  const LineDescription& Description() const { return description_; }
  // The line's descriptor (above 2, close-on-exec), or -1 once hung up.
  int Fd() const;
  // Where output goes: Fd() but on a line of two pipes.
  int OutputFd() const;
  // A terminal device that the board named by its path or handed over as
  // fd:N (a serial port, or a pty that may be a virtual modem); not a socket,
  // pipes, tcp:, telnet: or stdio (the boards' relays, even on a pty).
  bool MayHaveModem() const;
  // A child cannot be given this line's descriptor as it is (two pipes, or
  // telnet, which a transfer program does not speak): it gets one end of a
  // socketpair that a relay joins to the line.
  bool NeedsRelay() const;

  // The UART's side.
  bool TakeInput(std::uint8_t& b);
  bool OutputFull() const { return output_.Free() < codec_.MaxPerByte(); }
  // Only while !OutputFull(). Dropped once the carrier is lost. True when the
  // byte filled the buffer and it was written out: only then can the modem
  // inputs have changed (a failed write drops the carrier). Every byte sent:
  // inline, the codec and the write out of line.
  [[gnu::always_inline]] bool Transmit(std::uint8_t b) {
    if (!connected_) return false;  // the wire is dead: the byte goes nowhere, as on a modem
    if (codec_.Active()) {
      TransmitEncoded(b);
    } else {
      output_.Push(b);
    }
    if (!OutputFull()) return false;
    WriteOutput();
    return true;
  }
  // MSR's upper half as the line gives it: CTS 10h, DSR 20h, RI 40h, DCD 80h.
  std::uint8_t ModemBits() const { return modemBits_; }
  void StageControl(const LineControl& control) { staged_ = control; }

  // Telnet and the caller's character set on this line.
  LineCodec& Codec() { return codec_; }

  // WaitSource.
  int WaitFd() const override;
  short WaitEvents() const override;
  void Service(short revents) override;

  // Writes the output out (pulling in what the UART still holds) until the
  // deadline (real monotonic ms, whatever a test clock says), then applies
  // the staged control, a hang-up's write-out within the same deadline. Used
  // before a child and at the end.
  void Settle(std::int64_t deadline);
  // A child owns the line: nothing is read or written until Resume.
  void Suspend();
  void Resume();
  // At program end: descriptors' flags and terminal settings put back.
  void Release();
  // The peer left while a relay held the line for a child.
  void LoseCarrierForChild();
  // While a child owns the line itself (no relay): the descriptor to poll to
  // hear of the caller's departure (-1: none to poll), and whether the caller
  // has gone (the peer left, or DCD fell on a line with modem lines, which
  // poll cannot tell: it is sampled).
  int LentWatchFd() const;
  bool LeftWhileLent() const;

 private:
  // Polls the output descriptor of a line of two (POLLOUT, and the reader's
  // departure).
  class OutputWatch final : public WaitSource {
   public:
    explicit OutputWatch(HostLine& line) : line_(line) {}
    int WaitFd() const override;
    short WaitEvents() const override;
    void Service(short revents) override;

   private:
    HostLine& line_;
  };

  HostLine(int port, const LineDescription& description, std::unique_ptr<LineDevice> device,
           std::function<void()> serviced);
  bool SplitOutput() const;
  // A hang-up writes the output out until writeOutDeadline (as Settle's) first.
  void ApplyControl(std::int64_t writeOutDeadline);
  void HangUp();
  void LoseCarrier();
  void ReadInput();
  void WriteOutput();
  void SampleInputs();
  bool OutputEmpty() const { return output_.Empty() && !codec_.ControlPending(); }
  void TransmitEncoded(std::uint8_t b);
  void ModemInputsChanged();

  int port_;
  LineDescription description_;
  std::unique_ptr<LineDevice> device_;
  std::function<void()> serviced_;
  OutputWatch outputWatch_;
  LineBuffer input_;
  LineBuffer output_;
  LineCodec codec_;
  LineControl applied_;
  LineControl staged_;
  bool connected_ = true;
  bool readEnded_ = false;  // nothing more will come from the descriptor
  bool suspended_ = false;
  bool dcdWhenLent_ = false;
  // MSR's upper half: CTS, DSR and DCD on, RI off, for a line without modem
  // lines; the inputs as last sampled; and as the UART sees them (DCD only
  // while connected).
  static constexpr std::uint8_t MsrDcdBit = 0x80;
  static constexpr std::uint8_t NoModemLineBits = 0xB0;
  std::uint8_t sampledBits_ = NoModemLineBits;
  std::uint8_t modemBits_ = NoModemLineBits;
};

// One open line as a child program is given it: the descriptor to pass on
// (close-on-exec: pass it with posix_spawn_file_actions_adddup2(fa, fd, fd),
// which clears the flag in the child) and its environment entry, for example
// {1, 7, "KIOSKA_COM1=fd:7"}.
struct ChildLine {
  int port;
  int fd;
  std::string environment;
};

// Before a child starts: every open line's output reaches it (at most about
// 2 s in all), the modem lines are applied, the descriptors get their
// original blocking mode back, and the door stops taking anything from them.
// Returns the lines still open.
std::vector<ChildLine> SuspendLinesForChild();
// The relays that SuspendLinesForChild set up for lines that need one; the
// child's wait runs them (platform/lines/line_relay.h).
std::vector<LineRelay*> LineRelaysForChild();
// While a child runs: the descriptors whose POLLRDHUP or POLLHUP tells of a
// caller's departure from a line the child got directly (appended to fds, a
// std::vector<pollfd>), and whether any such caller has gone.
void AddLentLinesToPoll(std::vector<::pollfd>& fds);
bool LentLineDropped();
// After the child: servicing goes on (input the child left unread is read
// then); a line whose peer left during a relay has lost its carrier.
void ResumeLinesAfterChild();

// Every host line now open (in the order they were opened).
const std::vector<HostLine*>& OpenHostLines();

// The program end's part (run by the serial hardware's exit handler): output
// written out within about 2 s in all, modem lines applied, descriptors put
// back.
void SettleLinesAtExit();

}  // namespace platform
