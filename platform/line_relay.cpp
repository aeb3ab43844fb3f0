// The relay's loop: one poll over the child's end (a pidfd), and for each
// relay the line's descriptors and the door's end of the socketpair.
//
// Invariants: each direction holds at most PendingLimit bytes, and its source
// is polled only while there is room, so a child that stops reading holds
// the caller back through the kernel's buffers instead of filling memory;
// once a line is lost none of its descriptors is polled again, so a hung-up
// descriptor never makes the poll return at once.
#include "platform/line_relay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host_wait.h"

namespace platform {
namespace {

constexpr std::size_t ChunkSize = 4096;
constexpr std::size_t PendingLimit = 16384;
constexpr int FlushBudgetMs = 2000;
// Without a pidfd (an old kernel) the child's end is looked for this often.
constexpr int PollWithoutPidfdMs = 50;

std::int64_t RealMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int MakeNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  return flags;
}

bool Transient(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

}  // namespace

std::unique_ptr<LineRelay> LineRelay::Create(int lineIn, int lineOut, RelayFilter toChild, RelayFilter toLine) {
  int sv[2] = {-1, -1};
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return nullptr;
  return std::unique_ptr<LineRelay>(
      new LineRelay(lineIn, lineOut, sv[0], sv[1], std::move(toChild), std::move(toLine)));
}

LineRelay::LineRelay(int lineIn, int lineOut, int doorEnd, int childEnd, RelayFilter toChild, RelayFilter toLine)
    : lineIn_(lineIn),
      lineOut_(lineOut),
      doorEnd_(doorEnd),
      childEnd_(childEnd),
      toChild_{lineIn, doorEnd, std::move(toChild), {}, false},
      toLine_{doorEnd, lineOut, std::move(toLine), {}, false} {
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
  // The child's side of the socketpair sees its end too.
  if (doorEnd_ >= 0) close(doorEnd_);
  doorEnd_ = -1;
  toChild_.to = toLine_.from = -1;
}

bool LineRelay::Move(Direction& d, bool readable, bool writable, bool fromLine) {
  if (readable && !d.ended && d.pending.size() < PendingLimit) {
    std::uint8_t buf[ChunkSize];
    const ssize_t n = read(d.from, buf, sizeof buf);
    if (n > 0) {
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
      d.pending.erase(0, static_cast<std::size_t>(n));
    } else if (n < 0 && !Transient(errno)) {
      if (!fromLine) return false;
      d.pending.clear();  // the child left: its input goes nowhere
    }
  }
  return true;
}

int RelayUntilChildExits(pid_t pid, const std::vector<LineRelay*>& relays) {
  for (LineRelay* r : relays) r->CloseChildEnd();  // the child holds its own copy
  // Through syscall: glibc 2.36's <sys/pidfd.h> lacks C++ linkage.
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  bool childHungUp = false;
  int status = -1;
  while (true) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) {
      status = -1;
      break;
    }
    bool anyLost = false;
    for (LineRelay* r : relays) {
      if (!r->lineLost_ && HangupSignalled()) r->LoseLine();
      anyLost = anyLost || r->lineLost_;
    }
    if (anyLost && !childHungUp) {
      kill(pid, SIGHUP);
      childHungUp = true;
    }

    // Slots per relay: line in, line out (when it is another descriptor),
    // the door's end.
    std::vector<pollfd> fds;
    if (pidfd >= 0) fds.push_back({pidfd, POLLIN, 0});
    struct Slots {
      int in = -1, out = -1, door = -1;
    };
    std::vector<Slots> slots(relays.size());
    for (std::size_t i = 0; i < relays.size(); ++i) {
      LineRelay& r = *relays[i];
      if (r.lineLost_) continue;
      const bool roomToChild = r.toChild_.pending.size() < PendingLimit && !r.toChild_.ended;
      const bool roomToLine = r.toLine_.pending.size() < PendingLimit && !r.toLine_.ended;
      short inEvents = roomToChild ? POLLIN : 0;
      short outEvents = r.toLine_.pending.empty() ? 0 : POLLOUT;
      if (r.lineOut_ == r.lineIn_) {
        slots[i].in = slots[i].out = static_cast<int>(fds.size());
        fds.push_back({r.lineIn_, static_cast<short>(inEvents | outEvents), 0});
      } else {
        slots[i].in = static_cast<int>(fds.size());
        fds.push_back({r.lineIn_, inEvents, 0});
        slots[i].out = static_cast<int>(fds.size());
        fds.push_back({r.lineOut_, outEvents, 0});
      }
      slots[i].door = static_cast<int>(fds.size());
      fds.push_back({r.doorEnd_, static_cast<short>((roomToLine ? POLLIN : 0) |
                                                    (r.toChild_.pending.empty() ? 0 : POLLOUT)),
                     0});
    }
    if (poll(fds.data(), fds.size(), pidfd >= 0 ? -1 : PollWithoutPidfdMs) < 0) {
      continue;  // a signal: SIGHUP is looked at above
    }
    for (std::size_t i = 0; i < relays.size(); ++i) {
      LineRelay& r = *relays[i];
      if (r.lineLost_) continue;
      const short in = fds[slots[i].in].revents;
      const short out = fds[slots[i].out].revents;
      const short door = fds[slots[i].door].revents;
      const short gone = POLLHUP | POLLERR | POLLNVAL;
      bool ok = r.Move(r.toChild_, (in & (POLLIN | POLLHUP)) != 0, (door & POLLOUT) != 0, true);
      // A hang-up that the read above did not see (no room to read) still
      // ends the relay, or the poll would report it again at once.
      if (ok && (in & gone) != 0 && (in & POLLIN) == 0) ok = false;
      if (ok && r.lineOut_ != r.lineIn_ && (out & gone) != 0) ok = false;
      if (ok) {
        const bool toLineOk = r.Move(r.toLine_, (door & (POLLIN | POLLHUP)) != 0, (out & POLLOUT) != 0, false);
        if (!toLineOk) ok = false;
      }
      if (!ok) r.LoseLine();
    }
  }
  if (pidfd >= 0) close(pidfd);

  // What the child wrote last reaches the line.
  const std::int64_t deadline = RealMs() + FlushBudgetMs;
  for (LineRelay* r : relays) {
    while (!r->lineLost_ && RealMs() < deadline) {
      const bool more = !r->toLine_.ended;
      if (!more && r->toLine_.pending.empty()) break;
      pollfd p[2] = {{r->doorEnd_, static_cast<short>(more ? POLLIN : 0), 0},
                     {r->lineOut_, static_cast<short>(r->toLine_.pending.empty() ? 0 : POLLOUT), 0}};
      if (poll(p, 2, static_cast<int>(deadline - RealMs())) < 0) continue;
      // Nothing more to read from the child (it has ended): the read side ends
      // as soon as a read would block.
      if (more && (p[0].revents & (POLLIN | POLLHUP)) == 0) r->toLine_.ended = true;
      if (!r->Move(r->toLine_, (p[0].revents & (POLLIN | POLLHUP)) != 0, (p[1].revents & POLLOUT) != 0, false)) {
        r->LoseLine();
      }
      if ((p[1].revents & (POLLERR | POLLHUP)) != 0) r->LoseLine();
    }
  }
  return status;
}

}  // namespace platform
