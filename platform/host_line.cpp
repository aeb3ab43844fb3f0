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
#include "platform/host_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "platform/line_device.h"

namespace platform {

// ---- the byte queue -------------------------------------------------------

void LineBuffer::Push(std::uint8_t b) {
  if (size_ == Capacity) return;
  bytes_[(head_ + size_) % Capacity] = b;
  ++size_;
}

std::uint8_t LineBuffer::Pop() {
  const std::uint8_t b = bytes_[head_];
  head_ = (head_ + 1) % Capacity;
  --size_;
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
}

// ---- the device base ------------------------------------------------------

LineDevice::~LineDevice() { CloseFd(); }

void LineDevice::CloseFd() {
  if (fd_.fd >= 0) close(fd_.fd);
  fd_.fd = -1;
  if (fd_.originalSlot >= 0) {
    // The line came in as 0, 1 or 2: that slot must let go of it too, or the
    // peer never sees the hang-up. /dev/null keeps the slot taken.
    const int nul = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nul >= 0) {
      dup2(nul, fd_.originalSlot);
      close(nul);
    }
    fd_.originalSlot = -1;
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

// Not platform::MonotonicMs: a test clock stands still, and these bounds are
// real time a peer is given.
std::int64_t RealMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

constexpr int SettleBudgetMs = 2000;

std::string LineSetting(int port) {
  const std::string name = "KIOSKA_COM" + std::to_string(port);
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return "/dev/ttyS" + std::to_string(port - 1);
  return value;
}

// "fd:N": true with fd = N, or fd = -1 when the number is malformed.
bool ParseFdSetting(const std::string& setting, int& fd) {
  if (setting.rfind("fd:", 0) != 0) return false;
  fd = -1;
  const std::string digits = setting.substr(3);
  if (digits.empty() || digits.size() > 9 ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return true;
  }
  fd = std::stoi(digits);
  return true;
}

// "telnet:" before a form: true, and the prefix is gone from setting.
bool StripTelnetPrefix(std::string& setting) {
  constexpr std::string_view Prefix = "telnet:";
  if (setting.rfind(Prefix, 0) != 0) return false;
  setting.erase(0, Prefix.size());
  return true;
}

bool IsStreamSocket(int fd) {
  int type = 0;
  socklen_t len = sizeof type;
  return getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) == 0 && type == SOCK_STREAM;
}

std::unique_ptr<LineDevice> OpenDevice(const std::string& setting) {
  int fd = -1;
  const bool inherited = ParseFdSetting(setting, fd);
  if (inherited) {
    if (fd < 0 || fcntl(fd, F_GETFD) < 0) return nullptr;
  } else {
    if (setting.empty()) return nullptr;
    fd = open(setting.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
  }
  auto reject = [&]() -> std::unique_ptr<LineDevice> {
    if (!inherited) close(fd);
    return nullptr;
  };
  struct stat st {};
  if (fstat(fd, &st) != 0) return reject();
  const bool isSocket = S_ISSOCK(st.st_mode);
  // A regular file, a pipe or /dev/null is no line: reading it would feed the
  // door garbage or an instant end-of-file, and writing it would damage it.
  if (isSocket ? !IsStreamSocket(fd) : (!S_ISCHR(st.st_mode) || !isatty(fd))) return reject();

  LineFd line;
  line.fd = fd;
  if (fd <= 2) {
    line.fd = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (line.fd < 0) return reject();
    line.originalSlot = fd;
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

bool SameObject(const struct stat& a, const struct stat& b) {
  if (a.st_dev == b.st_dev && a.st_ino == b.st_ino) return true;
  return S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode) && a.st_rdev == b.st_rdev;
}

}  // namespace

std::unique_ptr<HostLine> HostLine::Open(int port, std::function<void()> serviced) {
  std::string setting = LineSetting(port);
  const bool telnet = StripTelnetPrefix(setting);
  auto device = OpenDevice(setting);
  if (!device) return nullptr;
  std::unique_ptr<HostLine> line(new HostLine(port, std::move(device), std::move(serviced)));
  // The opening goes out before anything else the door sends.
  if (telnet) line->codec_.EnableTelnet();
  return line;
}

HostLine::HostLine(int port, std::unique_ptr<LineDevice> device, std::function<void()> serviced)
    : port_(port), device_(std::move(device)), serviced_(std::move(serviced)) {
  // The board hands over a connected caller: the line starts with DTR and RTS up.
  device_->SetModemControl(true, true);
  SampleInputs();
  Registry().push_back(this);
  AddWaitSource(this);
}

HostLine::~HostLine() {
  RemoveWaitSource(this);
  auto& r = Registry();
  r.erase(std::remove(r.begin(), r.end(), this), r.end());
}

int HostLine::Fd() const { return device_->Fd(); }

// ---- the host line's service ----------------------------------------------

bool HostLine::TakeInput(std::uint8_t& b) {
  if (input_.Empty()) return false;
  b = input_.Pop();
  return true;
}

void HostLine::Transmit(std::uint8_t b) {
  if (!connected_) return;  // the wire is dead: the byte goes nowhere, as on a modem
  if (codec_.Active()) {
    std::uint8_t wire[MaxUtf8PerByte];
    const std::size_t n = codec_.Encode(b, wire);
    for (std::size_t i = 0; i < n; ++i) output_.Push(wire[i]);
  } else {
    output_.Push(b);
  }
  if (OutputFull()) WriteOutput();
}

int HostLine::WaitFd() const { return suspended_ || !connected_ ? -1 : device_->Fd(); }

short HostLine::WaitEvents() const {
  // POLLRDHUP: a socket peer's close ends the wait even while RTS holds the
  // input back (a pty reports POLLHUP regardless of the events asked).
  short events = POLLRDHUP;
  if (!readEnded_ && staged_.rts && input_.Free() > 0) events |= POLLIN;
  if (!OutputEmpty()) events |= POLLOUT;
  return events;
}

void HostLine::Service(short revents) {
  if (suspended_) return;
  if (HangupSignalled()) LoseCarrier();
  ApplyControl();
  const bool peerLeft = (revents & (POLLHUP | POLLERR | POLLNVAL | POLLRDHUP)) != 0;
  ReadInput();
  // What the peer sent before it left is still read (above, or later when
  // RTS rises); the carrier goes now.
  if (peerLeft) LoseCarrier();
  WriteOutput();
  SampleInputs();
  if (serviced_) serviced_();
}

void HostLine::ReadInput() {
  std::uint8_t chunk[LineBuffer::Capacity];
  while (!readEnded_ && applied_.rts && input_.Free() > 0 && device_->Fd() >= 0) {
    std::size_t got = 0;
    const LineIo r = device_->Read(chunk, input_.Free(), got);
    if (r == LineIo::Done) {
      // Decoding never makes more bytes than it was given.
      if (codec_.Active()) got = codec_.Decode(chunk, got, chunk);
      for (std::size_t i = 0; i < got; ++i) input_.Push(chunk[i]);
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
    const LineIo r =
        device_->Write(reinterpret_cast<const std::uint8_t*>(control.data()), control.size(), put);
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
  output_.Clear();
  codec_.Control().clear();
}

void HostLine::SampleInputs() {
  if (device_->HasModemLines()) {
    const ModemInputs in = device_->Inputs();
    cts_ = in.cts;
    dsr_ = in.dsr;
    ri_ = in.ri;
    dcd_ = in.dcd;
  } else {
    cts_ = dsr_ = dcd_ = true;  // DCD: only connected_ counts
    ri_ = false;
  }
}

void HostLine::ApplyControl() {
  const LineControl want = staged_;
  if (device_->HasModemLines()) {
    if (want.framingSet &&
        (!applied_.framingSet || want.divisor != applied_.divisor || want.lcr != applied_.lcr)) {
      device_->SetFraming(want.divisor, want.lcr);
    }
    if (want.brk != applied_.brk) device_->SetBreak(want.brk);
  }
  const bool hangUp = applied_.dtr && !want.dtr;
  if (hangUp) {
    // What the UART sent before DTR dropped still reaches the caller.
    const std::int64_t deadline = RealMs() + SettleBudgetMs;
    WriteOutput();
    while (connected_ && !OutputEmpty() && device_->Fd() >= 0) {
      const std::int64_t left = deadline - RealMs();
      if (left <= 0) break;
      pollfd p{device_->Fd(), POLLOUT, 0};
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

void HostLine::Settle(int ms) {
  const std::int64_t deadline = RealMs() + std::max(ms, 0);
  while (connected_) {
    // The UART may still hold a byte, and its interrupt may hand it more.
    if (serviced_) serviced_();
    WriteOutput();
    if (OutputEmpty()) {
      if (serviced_) serviced_();
      if (OutputEmpty()) break;
      continue;
    }
    const std::int64_t left = deadline - RealMs();
    if (left <= 0 || device_->Fd() < 0) break;
    pollfd p{device_->Fd(), POLLOUT, 0};
    if (poll(&p, 1, static_cast<int>(left)) < 0) break;
    if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) LoseCarrier();
  }
  ApplyControl();
}

void HostLine::Suspend() {
  suspended_ = true;
  device_->LendToChild(true);
}

void HostLine::Resume() {
  suspended_ = false;
  device_->LendToChild(false);
  SampleInputs();
}

void HostLine::Release() {
  suspended_ = true;
  device_->Release();
}

// ---- children, the end, the sysop terminal check --------------------------

const std::vector<HostLine*>& OpenHostLines() { return Registry(); }

namespace {

// Every open line settled within one budget for them all; the lines, as they
// were when it began.
std::vector<HostLine*> SettleOpenLines() {
  const std::int64_t deadline = RealMs() + SettleBudgetMs;
  std::vector<HostLine*> open = Registry();
  for (HostLine* line : open) line->Settle(static_cast<int>(deadline - RealMs()));
  return open;
}

}  // namespace

std::vector<ChildLine> SuspendLinesForChild() {
  std::vector<ChildLine> lines;
  for (HostLine* line : SettleOpenLines()) {
    line->Suspend();
    if (line->Fd() >= 0) {
      lines.push_back({line->Port(), line->Fd(),
                       "KIOSKA_COM" + std::to_string(line->Port()) + "=fd:" +
                           std::to_string(line->Fd())});
    }
  }
  return lines;
}

void ResumeLinesAfterChild() {
  for (HostLine* line : Registry()) line->Resume();
}

void SettleLinesAtExit() {
  for (HostLine* line : SettleOpenLines()) line->Release();
}

bool IsComLineDescriptor(int fd) {
  struct stat self {};
  if (fstat(fd, &self) != 0) return false;
  struct stat other {};
  for (HostLine* line : Registry()) {
    if (line->Fd() == fd || (line->Fd() >= 0 && fstat(line->Fd(), &other) == 0 &&
                             SameObject(self, other))) {
      return true;
    }
  }
  for (int port = 1; port <= 4; ++port) {
    std::string setting = LineSetting(port);
    StripTelnetPrefix(setting);
    int named = -1;
    if (ParseFdSetting(setting, named)) {
      if (named == fd || (named >= 0 && fstat(named, &other) == 0 && SameObject(self, other))) {
        return true;
      }
    } else if (!setting.empty() && stat(setting.c_str(), &other) == 0 && SameObject(self, other)) {
      return true;
    }
  }
  return false;
}

}  // namespace platform
