#include "platform/programs/spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/core/clock.h"
#include "platform/core/host_wait.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_system.h"
#include "platform/dos/host_calls_table.h"
#include "platform/lines/host_line.h"
#include "platform/lines/line_relay.h"
#include "platform/sysop_terminal/renderer.h"

namespace platform {

namespace {

bool IsComEntry(std::string_view entry, int port) {
  const std::string name = "KIOSKA_COM" + std::to_string(port) + "=";
  return entry.substr(0, name.size()) == name;
}

// The descriptor the child finds line i of lines on: 3, 4, ... in order, so
// that even a shell that knows only the descriptors 0..9 (dash) can take it.
constexpr int FirstChildLineFd = 3;

// The door's environment with every registered line's KIOSKA_COMn replaced:
// the open ones by the descriptor the child gets, the hung-up ones by an
// empty value (no line).
std::vector<std::string> BuildEnvironment(const std::vector<ChildLine>& lines) {
  std::vector<std::string> replaced;
  for (const HostLine* line : OpenHostLines()) {
    std::string entry = "KIOSKA_COM" + std::to_string(line->Port()) + "=";
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].port == line->Port()) entry += "fd:" + std::to_string(FirstChildLineFd + static_cast<int>(i));
    }
    replaced.push_back(entry);
  }
  std::vector<std::string> env;
  for (const std::string& entry : EnvironmentBlock()) {
    bool drop = false;
    for (const HostLine* line : OpenHostLines()) drop = drop || IsComEntry(entry, line->Port());
    if (!drop) env.push_back(entry);
  }
  env.insert(env.end(), replaced.begin(), replaced.end());
  return env;
}

std::vector<char*> PointersOf(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& t : texts) pointers.push_back(t.data());
  pointers.push_back(nullptr);
  return pointers;
}

int StatusWordOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status) & 0xFF;
  if (WIFSIGNALED(status)) return WTERMSIG(status) == SIGINT ? 0x100 : 0x200;
  return 0x200;
}

// Dispositions, mask and streams of the child; the door's side of the
// signals for the wait.
class SpawnSetup {
 public:
  explicit SpawnSetup(bool terminalStreams) {
    posix_spawnattr_init(&attr_);
    posix_spawn_file_actions_init(&actions_);
    sigset_t all;
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setsigdefault(&attr_, &all);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr_, &none);
    posix_spawnattr_setpgroup(&attr_, 0);
    posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
    // A group of its own is a background one: on the door's controlling
    // terminal (the sysop's, or a caller's pty that a board made the door's
    // terminal) it must become the foreground, or its first read stops it.
    if (terminalStreams) HandForeground(SysopTerminalFd);
    if (!terminalStreams) {
      posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0);
      posix_spawn_file_actions_addopen(&actions_, 1, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_addopen(&actions_, 2, "/dev/null", O_WRONLY, 0);
    } else if (IsComLineDescriptor(2)) {
      posix_spawn_file_actions_addopen(&actions_, 2, "/dev/null", O_WRONLY, 0);
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &savedInt_);
    sigaction(SIGQUIT, &ignore, &savedQuit_);
  }
  ~SpawnSetup() {
    if (foregroundFd_ >= 0) TakeTerminalBack(foregroundFd_);
    sigaction(SIGINT, &savedInt_, nullptr);
    sigaction(SIGQUIT, &savedQuit_, nullptr);
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // The lines onto 3, 4, ... in the child (dup2 clears close-on-exec there
  // only). Through descriptors above all of them first, so that moving one
  // line never overwrites another that still waits to be moved.
  void PassLines(const std::vector<ChildLine>& lines) {
    for (const ChildLine& line : lines) HandForeground(line.fd);
    int scratch = FirstChildLineFd + static_cast<int>(lines.size());
    for (const ChildLine& line : lines) scratch = std::max(scratch, line.fd + 1);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      posix_spawn_file_actions_adddup2(&actions_, lines[i].fd, scratch + static_cast<int>(i));
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const int from = scratch + static_cast<int>(i);
      posix_spawn_file_actions_adddup2(&actions_, from, FirstChildLineFd + static_cast<int>(i));
      posix_spawn_file_actions_addclose(&actions_, from);
    }
  }
  const posix_spawnattr_t* Attr() const { return &attr_; }
  const posix_spawn_file_actions_t* Actions() const { return &actions_; }

 private:
  // fd is the door's controlling terminal only when tcgetpgrp answers with
  // the door's group; a process has one, so the first such fd is the one.
  void HandForeground(int fd) {
    if (foregroundFd_ >= 0 || tcgetpgrp(fd) != getpgrp()) return;
    posix_spawn_file_actions_addtcsetpgrp_np(&actions_, fd);
    foregroundFd_ = fd;
  }
  // The door is a background group until then: SIGTTOU would stop it.
  static void TakeTerminalBack(int fd) {
    sigset_t ttou;
    sigset_t saved;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, &saved);
    tcsetpgrp(fd, getpgrp());
    sigprocmask(SIG_SETMASK, &saved, nullptr);
  }
  static constexpr int SysopTerminalFd = 0;

  posix_spawnattr_t attr_;
  posix_spawn_file_actions_t actions_;
  int foregroundFd_ = -1;
  struct sigaction savedInt_ {};
  struct sigaction savedQuit_ {};
};

// The terminal and the lines, lent to the child for the object's lifetime.
class LentToChild {
 public:
  LentToChild() : lines_(SuspendLinesForChild()) {
    terminal_ = SysopTerminalActive();
    if (terminal_) StepAsideSysopTerminal();
  }
  ~LentToChild() {
    if (terminal_) ReturnSysopTerminal();
    ResumeLinesAfterChild();
  }
  LentToChild(const LentToChild&) = delete;
  LentToChild& operator=(const LentToChild&) = delete;
  const std::vector<ChildLine>& Lines() const { return lines_; }
  bool Terminal() const { return terminal_; }

 private:
  std::vector<ChildLine> lines_;
  bool terminal_ = false;
};

// ---- the child's wait -------------------------------------------------------

// Without a pidfd (an old kernel) the child's end is looked for this often.
constexpr int PollWithoutPidfdMs = 50;
// The longest poll: a SIGHUP or SIGTERM that came just before it, and DCD on
// a line with modem lines (which poll cannot see), are looked at this often.
constexpr int LookAgainMs = 1000;
constexpr int FlushBudgetMs = 2000;

// To the child's group; to the child alone when it leads none (a test's
// forked child).
void SignalChild(pid_t pid, int sig) {
  if (kill(-pid, sig) != 0) kill(pid, sig);
}

// Ending the child: SIGTERM first, SIGKILL once the grace has passed.
class ChildStop {
 public:
  ChildStop(pid_t pid, std::int64_t graceMs) : pid_(pid), graceMs_(graceMs) {}
  bool Begun() const { return why_ != ChildEnd::Itself; }
  ChildEnd Why() const { return why_; }
  void Begin(ChildEnd why) {
    why_ = why;
    killAt_ = RealMonotonicMs() + graceMs_;
    SignalChild(pid_, SIGTERM);
  }
  // Kills when the grace is over; the ms until then (-1: no deadline).
  std::int64_t Escalate() {
    if (!Begun() || killed_) return -1;
    const std::int64_t left = killAt_ - RealMonotonicMs();
    if (left > 0) return left;
    SignalChild(pid_, SIGKILL);
    killed_ = true;
    return -1;
  }
  // After the leader's end: what it left of its group (a shell's sender that
  // outlived it) goes too.
  void Sweep() const {
    if (Begun()) kill(-pid_, SIGKILL);
  }

 private:
  pid_t pid_;
  std::int64_t graceMs_;
  ChildEnd why_ = ChildEnd::Itself;
  std::int64_t killAt_ = 0;
  bool killed_ = false;
};

// True once the child has ended (its status in status; -1 when it is lost).
bool Reaped(pid_t pid, int& status) {
  const pid_t done = waitpid(pid, &status, WNOHANG);
  if (done == pid) return true;
  if (done < 0 && errno != EINTR) {
    // Only a disposition for SIGCHLD set to ignore elsewhere can lose the
    // status; the child has ended all the same.
    status = -1;
    return true;
  }
  return false;
}

// Why the door must end the child now; Itself when it need not.
ChildEnd ReasonToEnd(const std::vector<LineRelay*>& relays, std::int64_t idleMs, const ChildWatchLimits& limits) {
  bool dropped = LentLineDropped();
  for (LineRelay* r : relays) {
    if (HangupSignalled() && !r->LineLost()) r->LoseLine();
    dropped = dropped || r->LineLost();
  }
  if (dropped || HangupSignalled()) return ChildEnd::LineDropped;
  if (TerminateSignalled()) return ChildEnd::DoorEnding;
  if (!relays.empty() && idleMs >= limits.idleMs) return ChildEnd::IdleLimit;
  return ChildEnd::Itself;
}

// How long the next poll may block.
int NextPollMs(bool havePidfd, bool relaying, std::int64_t idleLeft, std::int64_t killLeft) {
  std::int64_t ms = havePidfd ? LookAgainMs : PollWithoutPidfdMs;
  if (relaying && idleLeft >= 0) ms = std::min(ms, idleLeft);
  if (killLeft >= 0) ms = std::min(ms, killLeft);
  return static_cast<int>(std::max<std::int64_t>(ms, 0));
}

// One budget for all the lines together.
void FlushRelays(const std::vector<LineRelay*>& relays) {
  const std::int64_t deadline = RealMonotonicMs() + FlushBudgetMs;
  for (LineRelay* r : relays) r->FlushToLine(static_cast<int>(std::max<std::int64_t>(deadline - RealMonotonicMs(), 0)));
}

}  // namespace

ChildWait SuperviseChild(int pid, const std::vector<LineRelay*>& relays, const ChildWatchLimits& limits) {
  for (LineRelay* r : relays) r->CloseChildEnd();  // the child holds its own copy
  // Through syscall: glibc 2.36's <sys/pidfd.h> lacks C++ linkage.
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  ChildStop stop(pid, limits.graceMs);
  ChildWait result;
  std::int64_t lastMove = RealMonotonicMs();
  std::vector<pollfd> fds;
  while (!Reaped(pid, result.status)) {
    if (!stop.Begun()) {
      const ChildEnd why = ReasonToEnd(relays, RealMonotonicMs() - lastMove, limits);
      if (why != ChildEnd::Itself) stop.Begin(why);
    }
    const std::int64_t killLeft = stop.Escalate();
    fds.clear();
    if (pidfd >= 0) fds.push_back({pidfd, POLLIN, 0});
    for (LineRelay* r : relays) r->AddToPoll(fds);
    // A departure already seen is not looked for again: its POLLHUP would
    // make every poll return at once.
    if (!stop.Begun()) AddLentLinesToPoll(fds);
    const std::int64_t idleLeft = stop.Begun() ? -1 : lastMove + limits.idleMs - RealMonotonicMs();
    if (poll(fds.data(), fds.size(), NextPollMs(pidfd >= 0, !relays.empty(), idleLeft, killLeft)) < 0) {
      continue;  // a signal: looked at above
    }
    bool moved = false;
    for (LineRelay* r : relays) moved = r->Serve(fds) || moved;
    if (moved) lastMove = RealMonotonicMs();
  }
  if (pidfd >= 0) close(pidfd);
  stop.Sweep();
  result.end = stop.Why();
  FlushRelays(relays);
  return result;
}

bool IsExecutableFile(const std::string& hostPath) {
  struct stat st {};
  if (host::Stat(hostPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return host::Access(hostPath.c_str(), X_OK) == 0;
}

ChildOutcome RunChildAndWait(const std::string& hostPath, const std::vector<std::string>& argv) {
  ChildOutcome outcome;
  LentToChild lent;
  SpawnSetup setup(lent.Terminal());
  setup.PassLines(lent.Lines());
  std::vector<std::string> args = argv.empty() ? std::vector<std::string>{hostPath} : argv;
  std::vector<std::string> env = BuildEnvironment(lent.Lines());
  std::vector<char*> argp = PointersOf(args);
  std::vector<char*> envp = PointersOf(env);
  pid_t pid = -1;
  const int error = posix_spawn(&pid, hostPath.c_str(), setup.Actions(), setup.Attr(), argp.data(), envp.data());
  if (error != 0) {
    outcome.startError = DosErrorFromErrno(error, HostCall::Open);
    outcome.startReason = std::strerror(error);
    return outcome;
  }
  const ChildWait wait = SuperviseChild(pid, LineRelaysForChild());
  outcome.end = wait.end;
  if (wait.status != -1) outcome.statusWord = StatusWordOf(wait.status);
  return outcome;
}

}  // namespace platform
