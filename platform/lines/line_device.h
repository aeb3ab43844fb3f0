// The kinds of Linux line under a host line (platform/lines/host_line.h): what each
// one can do with its descriptor. Private to the host layer's line files.
//
//   TtyLine (line_tty.cpp)       a serial tty with modem lines (TIOCMGET works):
//                                speed, framing, break, DTR/RTS and the inputs
//                                are the real ones.
//   StreamLine (line_stream.cpp) a stream socket or a pty (no modem lines): the
//                                carrier is "the peer is still there", and
//                                dropping DTR hangs up (shutdown and close).
//
// Every line descriptor is close-on-exec and numbered above 2; one that came
// in as 0, 1 or 2 is duplicated upwards, and on hang-up its old slots are
// pointed at /dev/null so that nothing else keeps the line open.
//
//   PipePairLine (line_forms.cpp) a "stdio" line on two pipes: read from one,
//                                 written to the other (OutputFd), no modem
//                                 lines; a child gets it through a relay.
//
// Ttys and ptys are non-blocking while the door services them (the original
// file status flags come back while a child owns the line and at the end);
// sockets keep their flags and use MSG_DONTWAIT instead.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

enum class LineIo { Done, Again, Lost };

// What a non-blocking read or write of a line descriptor returned (n, and
// errno when n < 0), as a transfer: Done with the bytes moved in count, Again
// for EAGAIN or EINTR, Lost for any other error and, on a read, for the end
// of the stream (0). count is 0 unless Done.
LineIo ReadOutcome(ssize_t n, std::size_t& count);
LineIo WriteOutcome(ssize_t n, std::size_t& count);

struct ModemInputs {
  bool cts = false;
  bool dsr = false;
  bool ri = false;
  bool dcd = false;
};

// An open descriptor the line layer owns, with what must be put back.
struct LineFd {
  int fd = -1;
  unsigned originalSlots = 0;  // bit n (0..2): slot n held the line before fd took it
  int savedStatusFlags = -1;   // F_GETFL before O_NONBLOCK was set; -1: untouched
  bool haveTermios = false;
  termios savedTermios{};
  bool restoreHupcl = true;  // false: HUPCL stays off when termios is put back
  bool exclusive = false;    // TIOCEXCL set: cleared before the descriptor goes
};

class LineDevice {
 public:
  explicit LineDevice(LineFd fd) : fd_(fd) {}
  virtual ~LineDevice();
  LineDevice(const LineDevice&) = delete;
  LineDevice& operator=(const LineDevice&) = delete;

  int Fd() const { return fd_.fd; }
  // Where output goes: Fd() but for a line of two descriptors.
  virtual int OutputFd() const { return fd_.fd; }
  virtual bool HasModemLines() const = 0;
  // A terminal device (a serial tty or a pty), as against a socket or pipes.
  virtual bool IsTerminal() const = 0;

  // Non-blocking transfers. Lost: the peer is gone (or the line was hung up).
  virtual LineIo Read(std::uint8_t* buf, std::size_t room, std::size_t& got) = 0;
  virtual LineIo Write(const std::uint8_t* buf, std::size_t n, std::size_t& put) = 0;

  // The real modem inputs; only called when HasModemLines(). All off when the
  // device cannot tell.
  virtual ModemInputs Inputs() { return {}; }
  virtual void SetModemControl(bool /*dtr*/, bool /*rts*/) {}
  virtual void SetFraming(std::uint16_t /*divisor*/, std::uint8_t /*lcr*/) {}
  virtual void SetBreak(bool /*on*/) {}

  // Ends the connection for good and closes the descriptor.
  virtual void HangUp();
  // A tty opened by its path: no other open of it (but root's) while the
  // door has it (TIOCEXCL).
  void HoldExclusive();

  // While lent, a child owns the line: the original blocking mode is back.
  virtual void LendToChild(bool lent);
  // At program end: the original flags and terminal settings come back (HUPCL
  // stays off on a device the door opened itself, so its DTR is kept).
  virtual void Release();

 protected:
  void CloseFd();
  LineFd fd_;
};

// Puts a tty in raw mode for a line (8 data bits, no echo, no signals, CLOCAL,
// HUPCL off, VMIN 1); the old settings are kept in line.savedTermios.
bool MakeLineRaw(LineFd& line);
// Modem lines available (TIOCMGET works)?
bool TtyHasModemLines(int fd);

std::unique_ptr<LineDevice> MakeTtyLine(LineFd fd);
std::unique_ptr<LineDevice> MakeStreamLine(LineFd fd, bool isSocket);

// The descriptor fd as a line (a stream socket, a tty or a pty); inherited:
// the board's (its flags and terminal settings are put back at the end), else
// the door's own, closed when rejected. nullptr for anything else. alsoSlots:
// further slots 0..2 (bit n) that hold the same line and must let go of it at
// hang-up.
std::unique_ptr<LineDevice> OpenLineDescriptor(int fd, bool inherited, unsigned alsoSlots = 0);
// A line that cannot be had, and why (for the report of the door's stop).
std::nullptr_t RefuseLine(std::string_view why);
// The forms of line_forms.cpp.
std::unique_ptr<LineDevice> OpenStdioLine();
std::unique_ptr<LineDevice> OpenTcpLine(const std::string& host, const std::string& service);

}  // namespace platform
