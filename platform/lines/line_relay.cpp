// Invariants: a direction's pending bytes never pass PendingCap (its source
// is read only while a whole chunk, grown by its filter, still fits, and the
// line's answers are taken only as far as they fit), so a side that stops
// reading holds the other back through the kernel's buffers instead of
// filling memory; once a line is lost none of its descriptors is polled
// again.
#include "platform/lines/line_relay.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/core/clock.h"

namespace platform {
namespace {

constexpr std::size_t ChunkSize = 4096;
constexpr short Gone = POLLHUP | POLLERR | POLLNVAL;

int MakeNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  return flags;
}

bool Transient(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

}  // namespace

std::unique_ptr<LineRelay> LineRelay::Create(int lineIn, int lineOut, RelayFilters filters) {
  int sv[2] = {-1, -1};
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return nullptr;
  return std::unique_ptr<LineRelay>(new LineRelay(lineIn, lineOut, sv[0], sv[1], std::move(filters)));
}

LineRelay::LineRelay(int lineIn, int lineOut, int doorEnd, int childEnd, RelayFilters filters)
    : lineIn_(lineIn),
      lineOut_(lineOut),
      doorEnd_(doorEnd),
      childEnd_(childEnd),
      toChild_{lineIn, doorEnd, std::move(filters.toChild), 1, {}, false},
      toLine_{doorEnd, lineOut, std::move(filters.toLine), std::max<std::size_t>(filters.toLineGrowth, 1), {}, false},
      answers_(std::move(filters.answers)) {
  toChild_.pending.reserve(PendingCap);
  toLine_.pending.reserve(PendingCap);
  savedIn_ = MakeNonBlocking(lineIn_);
  if (lineOut_ != lineIn_) savedOut_ = MakeNonBlocking(lineOut_);
  MakeNonBlocking(doorEnd_);
}

LineRelay::~LineRelay() {
  CloseChildEnd();
  if (doorEnd_ >= 0) close(doorEnd_);
  if (savedIn_ >= 0) fcntl(lineIn_, F_SETFL, savedIn_);
  if (savedOut_ >= 0) fcntl(lineOut_, F_SETFL, savedOut_);
}

void LineRelay::CloseChildEnd() {
  if (childEnd_ >= 0) close(childEnd_);
  childEnd_ = -1;
}

void LineRelay::LoseLine() {
  lineLost_ = true;
  if (doorEnd_ >= 0) close(doorEnd_);
  doorEnd_ = -1;
  toChild_.to = toLine_.from = -1;
}

bool LineRelay::RoomToRead(const Direction& d) const {
  if (d.ended || d.pending.size() + ChunkSize * d.growth > PendingCap) return false;
  if (&d != &toChild_) return true;
  // The caller is not read while the answers it provoked wait, nor once the
  // child has let go of its end: what comes then is the door's, after the
  // child.
  return !toLine_.ended && (!answers_ || answers_().empty());
}

void LineRelay::TakeAnswers() {
  if (!answers_) return;
  std::string& answers = answers_();
  const std::size_t n = std::min(answers.size(), PendingCap - toLine_.pending.size());
  toLine_.pending.append(answers, 0, n);
  answers.erase(0, n);
}

bool LineRelay::Move(Direction& d, bool readable, bool writable, bool fromLine, bool& moved) {
  if (readable && RoomToRead(d)) {
    std::uint8_t buf[ChunkSize];
    const ssize_t n = read(d.from, buf, sizeof buf);
    if (n > 0) {
      moved = true;
      if (d.filter) {
        d.filter(buf, static_cast<std::size_t>(n), d.pending);
      } else {
        d.pending.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
      }
    } else if (n == 0 || !Transient(errno)) {
      d.ended = true;
      // The caller's side ending is a hang-up; the child's is its business.
      if (fromLine) return false;
    }
  }
  if (writable && !d.pending.empty()) {
    const ssize_t n = d.to == doorEnd_ ? send(d.to, d.pending.data(), d.pending.size(), MSG_NOSIGNAL)
                                       : write(d.to, d.pending.data(), d.pending.size());
    if (n > 0) {
      moved = true;
      d.pending.erase(0, static_cast<std::size_t>(n));
    } else if (n < 0 && !Transient(errno)) {
      if (!fromLine) return false;
      d.pending.clear();  // the child left: its input goes nowhere
    }
  }
  return true;
}

void LineRelay::AddToPoll(std::vector<pollfd>& fds) {
  slotIn_ = slotOut_ = slotDoor_ = -1;
  if (lineLost_) return;
  TakeAnswers();
  const short inEvents = RoomToRead(toChild_) ? POLLIN : 0;
  const short outEvents = toLine_.pending.empty() ? 0 : POLLOUT;
  slotIn_ = static_cast<int>(fds.size());
  if (lineOut_ == lineIn_) {
    slotOut_ = slotIn_;
    fds.push_back({lineIn_, static_cast<short>(inEvents | outEvents), 0});
  } else {
    fds.push_back({lineIn_, inEvents, 0});
    slotOut_ = static_cast<int>(fds.size());
    fds.push_back({lineOut_, outEvents, 0});
  }
  slotDoor_ = static_cast<int>(fds.size());
  // A child that has let go of its end (it may run on a while) is not polled
  // there: the socketpair's POLLHUP would make every poll return at once.
  // What it had not read yet goes nowhere.
  if (toLine_.ended) toChild_.pending.clear();
  fds.push_back({toLine_.ended ? -1 : doorEnd_,
                 static_cast<short>((RoomToRead(toLine_) ? POLLIN : 0) | (toChild_.pending.empty() ? 0 : POLLOUT)), 0});
}

bool LineRelay::Serve(const std::vector<pollfd>& fds) {
  if (lineLost_ || slotIn_ < 0) return false;
  const short in = fds[slotIn_].revents;
  const short out = fds[slotOut_].revents;
  const short door = fds[slotDoor_].revents;
  bool moved = false;
  bool ok = Move(toChild_, (in & (POLLIN | POLLHUP)) != 0, (door & POLLOUT) != 0, true, moved);
  // A hang-up that the read above did not see (no room to read) still ends
  // the relay, or the poll would report it again at once.
  if (ok && (in & Gone) != 0 && (in & POLLIN) == 0) ok = false;
  if (ok && lineOut_ != lineIn_ && (out & Gone) != 0) ok = false;
  if (ok) ok = Move(toLine_, (door & (POLLIN | POLLHUP)) != 0, (out & POLLOUT) != 0, false, moved);
  if (!ok) LoseLine();
  return moved;
}

void LineRelay::FlushToLine(int budgetMs) {
  const std::int64_t deadline = RealMonotonicMs() + budgetMs;
  while (!lineLost_ && RealMonotonicMs() < deadline) {
    TakeAnswers();
    const bool more = !toLine_.ended;
    if (!more && toLine_.pending.empty()) break;
    pollfd p[2] = {{doorEnd_, static_cast<short>(more && RoomToRead(toLine_) ? POLLIN : 0), 0},
                   {lineOut_, static_cast<short>(toLine_.pending.empty() ? 0 : POLLOUT), 0}};
    if (poll(p, 2, static_cast<int>(deadline - RealMonotonicMs())) < 0) continue;
    // Nothing more to read from the child (it has ended): the read side ends
    // as soon as a read would block.
    if (more && (p[0].events & POLLIN) != 0 && (p[0].revents & (POLLIN | POLLHUP)) == 0) toLine_.ended = true;
    bool moved = false;
    if (!Move(toLine_, (p[0].revents & (POLLIN | POLLHUP)) != 0, (p[1].revents & POLLOUT) != 0, false, moved)) {
      LoseLine();
    }
    if ((p[1].revents & (POLLERR | POLLHUP)) != 0) LoseLine();
  }
}

}  // namespace platform
