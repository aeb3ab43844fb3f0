#include "platform/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/dos_files.h"
#include "platform/dos_system.h"
#include "platform/host_calls_table.h"
#include "platform/host_line.h"
#include "platform/line_relay.h"
#include "platform/renderer.h"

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
    posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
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
  posix_spawnattr_t attr_;
  posix_spawn_file_actions_t actions_;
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

}  // namespace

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
  int status = 0;
  const std::vector<LineRelay*> relays = LineRelaysForChild();
  if (!relays.empty()) {
    status = RelayUntilChildExits(pid, relays);
    if (status == -1) return outcome;  // as below: the status is lost
    outcome.statusWord = StatusWordOf(status);
    return outcome;
  }
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      // Only a disposition for SIGCHLD set to ignore elsewhere can lose the
      // status; the child has ended all the same.
      return outcome;
    }
  }
  outcome.statusWord = StatusWordOf(status);
  return outcome;
}

}  // namespace platform
