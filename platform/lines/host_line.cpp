// Host lines: opening what KIOSKA_COMn names, the buffers between the UART
// and the descriptor, carrier, staged modem control, children and the end.
//
// Sections: the byte queue; the device base (descriptor ownership); opening;
// the host line's service; children, the end, the sysop terminal check.
//
// Invariants: a line is polled only while it is connected and not lent to a
// child, so a hung-up descriptor (whose POLLHUP poll reports whatever is
// asked) never makes a wait return at once; once the carrier is lost it stays
// lost and output is discarded, so nothing waits on a dead peer.
#include "platform/lines/host_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/core/clock.h"
#include "platform/core/runtime.h"
#include "platform/lines/line_device.h"
#include "platform/lines/line_lock.h"
#include "platform/lines/line_relay.h"

namespace platform {

// ---- the byte queue -------------------------------------------------------

// An emptied queue starts again at offset 0, so the run at the front is the
// whole queue until it wraps: a full output buffer goes out in one write.
std::uint8_t LineBuffer::Pop() {
  const std::uint8_t b = bytes_[head_];
  head_ = (head_ + 1) % Capacity;
  if (--size_ == 0) head_ = 0;
  return b;
}

const std::uint8_t* LineBuffer::Front(std::size_t& n) const {
  n = std::min(size_, Capacity - head_);
  return bytes_.data() + head_;
}

void LineBuffer::Drop(std::size_t n) {
  n = std::min(n, size_);
  head_ = (head_ + n) % Capacity;
  size_ -= n;
  if (size_ == 0) head_ = 0;
}

// ---- the device base ------------------------------------------------------

LineDevice::~LineDevice() { CloseFd(); }

void LineDevice::HoldExclusive() { fd_.exclusive = fd_.fd >= 0 && ioctl(fd_.fd, TIOCEXCL) == 0; }

void LineDevice::CloseFd() {
  if (fd_.fd >= 0 && fd_.exclusive) ioctl(fd_.fd, TIOCNXCL);
  fd_.exclusive = false;
  if (fd_.fd >= 0) close(fd_.fd);
  fd_.fd = -1;
  if (fd_.originalSlots != 0) {
    // The line came in as 0, 1 or 2: those slots must let go of it too, or
    // the peer never sees the hang-up. /dev/null keeps the slots taken.
    const int nul = open("/dev/null", O_RDWR | O_CLOEXEC);
    for (int slot = 0; slot <= 2 && nul >= 0; ++slot) {
      if ((fd_.originalSlots & (1u << slot)) != 0) dup2(nul, slot);
    }
    if (nul >= 0) close(nul);
    fd_.originalSlots = 0;
  }
}

void LineDevice::HangUp() { CloseFd(); }

LineIo WriteOutcome(ssize_t n, std::size_t& count) {
  count = 0;
  if (n >= 0) {
    count = static_cast<std::size_t>(n);
    return LineIo::Done;
  }
  return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? LineIo::Again : LineIo::Lost;
}

LineIo ReadOutcome(ssize_t n, std::size_t& count) {
  if (n == 0) {
    count = 0;
    return LineIo::Lost;
  }
  return WriteOutcome(n, count);
}

void LineDevice::LendToChild(bool lent) {
  if (fd_.fd < 0 || fd_.savedStatusFlags < 0) return;
  fcntl(fd_.fd, F_SETFL, lent ? fd_.savedStatusFlags : (fd_.savedStatusFlags | O_NONBLOCK));
}

void LineDevice::Release() {
  if (fd_.fd < 0) return;
  if (fd_.exclusive) ioctl(fd_.fd, TIOCNXCL);
  fd_.exclusive = false;
  if (fd_.savedStatusFlags >= 0) fcntl(fd_.fd, F_SETFL, fd_.savedStatusFlags);
  if (fd_.haveTermios) {
    termios t = fd_.savedTermios;
    if (!fd_.restoreHupcl) t.c_cflag &= ~HUPCL;
    tcsetattr(fd_.fd, TCSANOW, &t);
  }
}

// ---- opening --------------------------------------------------------------

namespace {

std::vector<HostLine*>& Registry() {
  static auto* lines = new std::vector<HostLine*>;  // never destroyed: see uart.cpp
  return *lines;
}

constexpr int SettleBudgetMs = 2000;

// The end of the program writes its lines out within one allowance, counted
// from the first look after the exit handlers began: the serial driver's
// drain in its own exit handler, the settle and the hang-up's write-out share
// it. Each of them on its own is bounded, but one after the other they held a
// caller who had stopped reading for 5 s, and a board that ends its door with
// SIGTERM expects it gone within 3. Past the allowance what is still unsent
// is dropped, as on a dead line. -1 while the program is not ending.
std::int64_t EndDeadline() {
  static long chain = -1;
  static std::int64_t deadline = -1;
  if (!Terminating()) return -1;
  if (ExitChainsBegun() != chain) {
    chain = ExitChainsBegun();
    deadline = RealMonotonicMs() + SettleBudgetMs;
  }
  return deadline;
}

// How long a write-out that begins now may take: SettleBudgetMs, and never
// past the end's allowance.
std::int64_t WriteOutDeadline() {
  const std::int64_t own = RealMonotonicMs() + SettleBudgetMs;
  const std::int64_t end = EndDeadline();
  return end >= 0 ? std::min(own, end) : own;
}

std::array<std::string, 4>& InheritedLines() {
  static auto* lines = new std::array<std::string, 4>;
  return *lines;
}

std::string LineSetting(int port) {
  std::string named = NamedLineSetting(port);
  if (!named.empty()) return named;
  if (port >= 1 && port <= 4 && !InheritedLines()[port - 1].empty()) return InheritedLines()[port - 1];
  return "/dev/ttyS" + std::to_string(port - 1);
}

bool IsStreamSocket(int fd) {
  int type = 0;
  socklen_t len = sizeof type;
  return getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) == 0 && type == SOCK_STREAM;
}

// Why the line being opened cannot be had: the host's reason, or ours where
// the host has none. Set by the refusals below, taken by HostLine::Open.
std::string& LineRefusal() {
  static auto* why = new std::string;
  return *why;
}

std::nullptr_t Refuse(std::string_view why) {
  LineRefusal() = why;
  return nullptr;
}

// Why each port's line could not be had (1..4), for the report of the stop.
std::array<std::string, 5>& LineFailures() {
  static auto* failures = new std::array<std::string, 5>;
  return *failures;
}

}  // namespace

std::nullptr_t RefuseLine(std::string_view why) { return Refuse(why); }

std::unique_ptr<LineDevice> OpenLineDescriptor(int fd, bool inherited, unsigned alsoSlots) {
  if (inherited && fd < 0) return Refuse("not a descriptor number");
  if (inherited && fcntl(fd, F_GETFD) < 0) return Refuse(std::strerror(errno));
  auto reject = [&](std::string_view why) -> std::unique_ptr<LineDevice> {
    if (!inherited) close(fd);
    return Refuse(why);
  };
  struct stat st {};
  if (fstat(fd, &st) != 0) return reject(std::strerror(errno));
  const bool isSocket = S_ISSOCK(st.st_mode);
  // A regular file, a pipe or /dev/null is no line: reading it would feed the
  // door garbage or an instant end-of-file, and writing it would damage it.
  if (isSocket ? !IsStreamSocket(fd) : (!S_ISCHR(st.st_mode) || !isatty(fd))) {
    return reject("not a terminal or a stream socket");
  }

  LineFd line;
  line.fd = fd;
  line.originalSlots = alsoSlots;
  if (fd <= 2) {
    line.fd = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (line.fd < 0) return reject(std::strerror(errno));
    line.originalSlots |= 1u << fd;
  } else {
    fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  if (isSocket) return MakeStreamLine(line, true);

  MakeLineRaw(line);
  // Only an inherited tty gets its HUPCL back at the end: it is the board's.
  line.restoreHupcl = inherited;
  const int flags = fcntl(line.fd, F_GETFL);
  if (flags >= 0) {
    line.savedStatusFlags = inherited ? flags : (flags & ~O_NONBLOCK);
    fcntl(line.fd, F_SETFL, flags | O_NONBLOCK);
  }
  if (TtyHasModemLines(line.fd)) return MakeTtyLine(line);
  return MakeStreamLine(line, false);
}

namespace {

std::unique_ptr<LineDevice> OpenDevice(const LineDescription& line) {
  switch (line.form) {
    case LineDescription::Form::Fd: return OpenLineDescriptor(line.fd, true);
    case LineDescription::Form::Path: {
      const int fd = open(line.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) return Refuse(std::strerror(errno));
      auto device = OpenLineDescriptor(fd, false);
      if (device) device->HoldExclusive();
      return device;
    }
    case LineDescription::Form::Stdio: return OpenStdioLine();
    case LineDescription::Form::Tcp: return OpenTcpLine(line.host, line.service);
    case LineDescription::Form::None: break;
  }
  return nullptr;
}

bool SameObject(const struct stat& a, const struct stat& b) {
  if (a.st_dev == b.st_dev && a.st_ino == b.st_ino) return true;
  return S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode) && a.st_rdev == b.st_rdev;
}

}  // namespace

std::string NamedLineSetting(int port) {
  const char* value = std::getenv(("KIOSKA_COM" + std::to_string(port)).c_str());
  return value != nullptr ? value : "";
}

std::string PortLineSetting(int port) { return LineSetting(port); }

void SetInheritedLine(int port, const std::string& setting) {
  if (port >= 1 && port <= 4) InheritedLines()[port - 1] = setting;
}

std::unique_ptr<HostLine> HostLine::Open(int port, std::function<void()> serviced) {
  const std::string setting = LineSetting(port);
  const LineDescription description = DescribeLine(setting);
  auto refused = [port](const std::string& why) -> std::unique_ptr<HostLine> {
    if (port >= 1 && port <= 4) LineFailures()[port] = why;
    return nullptr;
  };
  // A path is taken with the lock of Linux serial programs first, so a
  // second door (or a terminal program) on the same line is turned away.
  if (description.form == LineDescription::Form::Path) {
    std::string why;
    if (!TakeLineLock(port, description.path, why)) return refused(description.path + ": " + why);
  }
  LineRefusal() = "cannot be had";
  auto device = OpenDevice(description);
  if (!device) {
    ReleaseLineLock(port);
    return refused(setting + ": " + LineRefusal());
  }
  if (port >= 1 && port <= 4) LineFailures()[port].clear();
  std::unique_ptr<HostLine> line(new HostLine(port, description, std::move(device), std::move(serviced)));
  // The opening goes out before anything else the door sends.
  if (description.telnet) line->codec_.EnableTelnet();
  return line;
}

HostLine::HostLine(int port, const LineDescription& description, std::unique_ptr<LineDevice> device,
                   std::function<void()> serviced)
    : port_(port),
      description_(description),
      device_(std::move(device)),
      serviced_(std::move(serviced)),
      outputWatch_(*this) {
  // The board hands over a connected caller: the line starts with DTR and RTS up.
  device_->SetModemControl(true, true);
  SampleInputs();
  Registry().push_back(this);
  AddWaitSource(this);
  if (SplitOutput()) AddWaitSource(&outputWatch_);
}

HostLine::~HostLine() {
  if (description_.form == LineDescription::Form::Path) ReleaseLineLock(port_);
  RemoveWaitSource(&outputWatch_);
  RemoveWaitSource(this);
  auto& r = Registry();
  r.erase(std::remove(r.begin(), r.end(), this), r.end());
}

int HostLine::Fd() const { return device_->Fd(); }
int HostLine::OutputFd() const { return device_->OutputFd(); }
bool HostLine::SplitOutput() const { return device_->OutputFd() != device_->Fd(); }
bool HostLine::NeedsRelay() const { return SplitOutput() || codec_.Telnet(); }
bool HostLine::MayHaveModem() const {
  if (codec_.Telnet()) return false;
  if (description_.form != LineDescription::Form::Path && description_.form != LineDescription::Form::Fd) return false;
  return device_->IsTerminal();
}

// ---- the host line's service ----------------------------------------------

bool HostLine::TakeInput(std::uint8_t& b) {
  if (input_.Empty()) return false;
  b = input_.Pop();
  return true;
}

void HostLine::TransmitEncoded(std::uint8_t b) {
  std::uint8_t wire[MaxUtf8PerByte];
  const std::size_t n = codec_.Encode(b, wire);
  for (std::size_t i = 0; i < n; ++i) output_.Push(wire[i]);
}

void HostLine::ModemInputsChanged() {
  modemBits_ = connected_ ? sampledBits_ : static_cast<std::uint8_t>(sampledBits_ & ~MsrDcdBit);
}

int HostLine::WaitFd() const { return suspended_ || !connected_ ? -1 : device_->Fd(); }

short HostLine::WaitEvents() const {
  // POLLRDHUP: a socket peer's close ends the wait even while RTS holds the
  // input back (a pty reports POLLHUP regardless of the events asked).
  short events = POLLRDHUP;
  if (!readEnded_ && staged_.rts && codec_.Intake(input_.Free()) > 0) events |= POLLIN;
  if (!OutputEmpty() && !SplitOutput()) events |= POLLOUT;
  return events;
}

// The output side of a line of two descriptors: POLLOUT while output waits;
// otherwise POLLPRI, which a pipe never reports, so that the wait still
// hears the POLLERR of a reader that went away.
int HostLine::OutputWatch::WaitFd() const {
  return line_.suspended_ || !line_.connected_ ? -1 : line_.device_->OutputFd();
}

short HostLine::OutputWatch::WaitEvents() const { return line_.OutputEmpty() ? POLLPRI : POLLOUT; }

void HostLine::OutputWatch::Service(short revents) {
  if (line_.suspended_ || !line_.connected_) return;
  if ((revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
    line_.LoseCarrier();
  } else if ((revents & POLLOUT) != 0) {
    line_.WriteOutput();
  }
}

void HostLine::Service(short revents) {
  if (suspended_) return;
  if (HangupSignalled()) LoseCarrier();
  if (const std::int64_t end = EndDeadline(); connected_ && end >= 0 && RealMonotonicMs() >= end) LoseCarrier();
  ApplyControl(WriteOutDeadline());
  const bool peerLeft = (revents & (POLLHUP | POLLERR | POLLNVAL | POLLRDHUP)) != 0;
  // Read only when poll reported input or the end: an idle line costs no read
  // per wait. A line already hung up is not polled; what its peer sent before
  // it left is read as RTS allows.
  if ((revents & POLLIN) != 0 || peerLeft || !connected_) ReadInput();
  // What the peer sent before it left is still read (above, or later when
  // RTS rises); the carrier goes now.
  if (peerLeft) LoseCarrier();
  WriteOutput();
  SampleInputs();
  if (serviced_) serviced_();
}

void HostLine::ReadInput() {
  std::uint8_t chunk[LineBuffer::Capacity];
  // Telnet answers the caller has not read yet take room from the read, so
  // that a caller who never reads cannot grow them (LineCodec::Intake).
  while (!readEnded_ && applied_.rts && codec_.Intake(input_.Free()) > 0 && device_->Fd() >= 0) {
    std::size_t got = 0;
    const std::size_t asked = codec_.Intake(input_.Free());
    const LineIo r = device_->Read(chunk, asked, got);
    if (r == LineIo::Done) {
      const bool drained = got < asked && connected_;  // for now: the next poll tells of more
      // Decoding never makes more bytes than it was given.
      if (codec_.Active()) got = codec_.Decode(chunk, got, chunk);
      for (std::size_t i = 0; i < got; ++i) input_.Push(chunk[i]);
      if (drained) break;
      continue;
    }
    if (r == LineIo::Lost) {
      readEnded_ = true;
      LoseCarrier();
    } else if (!connected_) {
      readEnded_ = true;  // hung up, and all it sent has been read
    }
    break;
  }
}

void HostLine::WriteOutput() {
  // Negotiation first: it never waits behind a screenful of data.
  std::string& control = codec_.Control();
  while (connected_ && !control.empty()) {
    std::size_t put = 0;
    const LineIo r = device_->Write(reinterpret_cast<const std::uint8_t*>(control.data()), control.size(), put);
    if (r == LineIo::Done && put > 0) {
      control.erase(0, put);
      continue;
    }
    if (r == LineIo::Lost) LoseCarrier();
    return;
  }
  while (connected_ && !output_.Empty()) {
    std::size_t n = 0;
    const std::uint8_t* p = output_.Front(n);
    std::size_t put = 0;
    const LineIo r = device_->Write(p, n, put);
    if (r == LineIo::Done && put > 0) {
      output_.Drop(put);
      continue;
    }
    if (r == LineIo::Lost) LoseCarrier();
    break;
  }
}

void HostLine::LoseCarrier() {
  connected_ = false;
  ModemInputsChanged();
  output_.Clear();
  codec_.Control().clear();
}

void HostLine::SampleInputs() {
  if (device_->HasModemLines()) {
    const ModemInputs in = device_->Inputs();
    sampledBits_ = static_cast<std::uint8_t>((in.cts ? 0x10 : 0) | (in.dsr ? 0x20 : 0) | (in.ri ? 0x40 : 0) |
                                             (in.dcd ? MsrDcdBit : 0));
  } else {
    sampledBits_ = NoModemLineBits;  // DCD: only connected_ counts
  }
  ModemInputsChanged();
}

void HostLine::ApplyControl(std::int64_t writeOutDeadline) {
  const LineControl want = staged_;
  if (device_->HasModemLines()) {
    if (want.framingSet && (!applied_.framingSet || want.divisor != applied_.divisor || want.lcr != applied_.lcr)) {
      device_->SetFraming(want.divisor, want.lcr);
    }
    if (want.brk != applied_.brk) device_->SetBreak(want.brk);
  }
  const bool hangUp = applied_.dtr && !want.dtr;
  if (hangUp) {
    // What the UART sent before DTR dropped still reaches the caller.
    WriteOutput();
    while (connected_ && !OutputEmpty() && device_->OutputFd() >= 0) {
      const std::int64_t left = writeOutDeadline - RealMonotonicMs();
      if (left <= 0) break;
      pollfd p{device_->OutputFd(), POLLOUT, 0};
      if (poll(&p, 1, static_cast<int>(left)) < 0) break;
      WriteOutput();
    }
  }
  if (want.dtr != applied_.dtr || want.rts != applied_.rts) {
    device_->SetModemControl(want.dtr, want.rts);
  }
  applied_ = want;
  if (hangUp) HangUp();
}

void HostLine::HangUp() {
  device_->HangUp();
  if (device_->Fd() < 0) {
    LoseCarrier();
    readEnded_ = true;
  }
}

void HostLine::Settle(std::int64_t deadline) {
  while (connected_) {
    // The UART may still hold a byte, and its interrupt may hand it more.
    if (serviced_) serviced_();
    WriteOutput();
    if (OutputEmpty()) {
      if (serviced_) serviced_();
      if (OutputEmpty()) break;
      continue;
    }
    const std::int64_t left = deadline - RealMonotonicMs();
    if (left <= 0 || device_->OutputFd() < 0) break;
    pollfd p{device_->OutputFd(), POLLOUT, 0};
    if (poll(&p, 1, static_cast<int>(left)) < 0) break;
    if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) LoseCarrier();
  }
  ApplyControl(deadline);
}

void HostLine::Suspend() {
  suspended_ = true;
  dcdWhenLent_ = (modemBits_ & MsrDcdBit) != 0;
  // A relayed line stays the door's (non-blocking): the child gets the relay.
  if (!NeedsRelay()) device_->LendToChild(true);
}

void HostLine::Resume() {
  suspended_ = false;
  if (!NeedsRelay()) device_->LendToChild(false);
  SampleInputs();
}

void HostLine::LoseCarrierForChild() { LoseCarrier(); }

int HostLine::LentWatchFd() const {
  if (!suspended_ || !connected_ || NeedsRelay() || device_->HasModemLines()) return -1;
  return device_->Fd();
}

bool HostLine::LeftWhileLent() const {
  if (!suspended_ || !connected_ || NeedsRelay() || device_->Fd() < 0) return false;
  // Only a fall counts: a line without DCD wired never had a carrier to lose.
  if (device_->HasModemLines()) return dcdWhenLent_ && !device_->Inputs().dcd;
  // Asked without POLLIN: what the caller sent is the child's to read.
  pollfd p{device_->Fd(), POLLRDHUP, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void HostLine::Release() {
  suspended_ = true;
  device_->Release();
  if (description_.form == LineDescription::Form::Path) ReleaseLineLock(port_);
}

// ---- children, the end, the sysop terminal check --------------------------

const std::vector<HostLine*>& OpenHostLines() { return Registry(); }

std::string HostLineFailure(int port) { return port >= 1 && port <= 4 ? LineFailures()[port] : std::string(); }

bool LineMayHaveModem(int port) {
  for (const HostLine* line : Registry()) {
    if (line->Port() == port) return line->MayHaveModem();
  }
  return false;
}

void SetLineCharset(int port, LineCharset charset) {
  for (HostLine* line : Registry()) {
    if (line->Port() == port) line->Codec().SetCharset(charset);
  }
}

namespace {

struct ActiveRelay {
  HostLine* line;
  std::unique_ptr<LineRelay> relay;
};

std::vector<ActiveRelay>& ActiveRelays() {
  static auto* relays = new std::vector<ActiveRelay>;
  return *relays;
}

// A transfer over a telnet line: the child's bytes with FFh doubled, the
// caller's un-escaped and its commands consumed (the answers go out ahead of
// the child's next bytes). Never translated: a transfer is binary.
RelayFilters TransferFilters(LineCodec& codec) {
  RelayFilters filters;
  if (!codec.Telnet()) return filters;
  filters.toChild = [&codec](const std::uint8_t* bytes, std::size_t n, std::string& out) {
    const std::size_t at = out.size();
    out.resize(at + n);
    out.resize(at + codec.DecodeTransfer(bytes, n, reinterpret_cast<std::uint8_t*>(out.data()) + at));
  };
  filters.toLine = [&codec](const std::uint8_t* bytes, std::size_t n, std::string& out) {
    const std::size_t at = out.size();
    out.resize(at + 2 * n);
    out.resize(at + codec.EncodeTransfer(bytes, n, reinterpret_cast<std::uint8_t*>(out.data()) + at));
  };
  filters.toLineGrowth = 2;
  filters.answers = [&codec]() -> std::string& { return codec.Control(); };
  return filters;
}

// Every open line settled within one budget for them all; the lines, as they
// were when it began.
std::vector<HostLine*> SettleOpenLines() {
  const std::int64_t deadline = WriteOutDeadline();
  std::vector<HostLine*> open = Registry();
  for (HostLine* line : open) line->Settle(deadline);
  return open;
}

}  // namespace

std::vector<ChildLine> SuspendLinesForChild() {
  std::vector<ChildLine> lines;
  ActiveRelays().clear();
  for (HostLine* line : SettleOpenLines()) {
    line->Suspend();
    if (line->Fd() < 0) continue;
    int fd = line->Fd();
    if (line->NeedsRelay()) {
      auto relay = LineRelay::Create(line->Fd(), line->OutputFd(), TransferFilters(line->Codec()));
      if (!relay) continue;  // no socketpair: the child gets no line
      fd = relay->ChildFd();
      ActiveRelays().push_back({line, std::move(relay)});
    }
    lines.push_back({line->Port(), fd, "KIOSKA_COM" + std::to_string(line->Port()) + "=fd:" + std::to_string(fd)});
  }
  return lines;
}

std::vector<LineRelay*> LineRelaysForChild() {
  std::vector<LineRelay*> relays;
  for (auto& r : ActiveRelays()) relays.push_back(r.relay.get());
  return relays;
}

void AddLentLinesToPoll(std::vector<pollfd>& fds) {
  for (HostLine* line : Registry()) {
    if (const int fd = line->LentWatchFd(); fd >= 0) fds.push_back({fd, POLLRDHUP, 0});
  }
}

bool LentLineDropped() {
  for (HostLine* line : Registry()) {
    if (line->LeftWhileLent()) return true;
  }
  return false;
}

void ResumeLinesAfterChild() {
  // A line whose peer left while the child had it is lost for the door too.
  for (auto& r : ActiveRelays()) {
    if (r.relay->LineLost()) r.line->LoseCarrierForChild();
  }
  for (HostLine* line : Registry()) {
    if (line->LeftWhileLent()) line->LoseCarrierForChild();
  }
  ActiveRelays().clear();
  for (HostLine* line : Registry()) line->Resume();
}

void SettleLinesAtExit() {
  for (HostLine* line : SettleOpenLines()) line->Release();
}

bool IsComLineDescriptor(int fd) {
  struct stat self {};
  if (fstat(fd, &self) != 0) return false;
  struct stat other {};
  auto same = [&](int named) {
    return named == fd || (named >= 0 && fstat(named, &other) == 0 && SameObject(self, other));
  };
  for (HostLine* line : Registry()) {
    if (same(line->Fd()) || same(line->OutputFd())) return true;
  }
  for (int port = 1; port <= 4; ++port) {
    const LineDescription line = DescribeLine(LineSetting(port));
    switch (line.form) {
      case LineDescription::Form::Fd:
        if (same(line.fd)) return true;
        break;
      case LineDescription::Form::Stdio:
        if (same(STDIN_FILENO) || same(STDOUT_FILENO)) return true;
        break;
      case LineDescription::Form::Path:
        if (stat(line.path.c_str(), &other) == 0 && SameObject(self, other)) return true;
        break;
      default: break;
    }
  }
  return false;
}

}  // namespace platform
