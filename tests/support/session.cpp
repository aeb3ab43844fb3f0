/*
 * Starts programs under test as child processes or inside tmux and plays the person at the far
 * end. A CallerLine gathers all it reads in one string, and its waits search that string, so text
 * that came early still counts. DoorProcess forks with one socketpair end on a fixed descriptor
 * and keeps reading the line while it waits for the exit. TmuxSession keeps no process handle: its
 * actions are tmux commands run through the shell, and the exit status comes back through a file.
 */
#include "tests/support/session.h"

#include <fcntl.h>
#include <poll.h>
#include <glob.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "tests/support/files.h"

extern char** environ;

namespace testing_support {
namespace {

// The steady clock, so a change of the system time cannot stretch or cut a deadline.
long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
  const long long end = NowMs() + timeoutMs;
  while (NowMs() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return condition();
}

char ProcessState(pid_t pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  // The program name stands in parentheses and may itself hold spaces or a ')', so the last ')' is
  // the one to count from: in "12 (a) b) S 1" the state is two characters after it.
  const std::size_t paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() ? stat[paren + 2] : '?';
}

bool ProcessGone(pid_t pid) {
  const char state = ProcessState(pid);
  return state == '?' || state == 'Z';
}

int BytesQueued(int fd) {
  int queued = 0;
  return ioctl(fd, FIONREAD, &queued) == 0 ? queued : -1;
}

int SecondsSinceMidnightNow() {
  time_t t = time(nullptr);
  struct tm tm {};
  localtime_r(&t, &tm);
  // For example 13:05:09 gives (780 + 5) * 60 + 9 = 47109.
  return (tm.tm_hour * 60 + tm.tm_min) * 60 + tm.tm_sec;
}

// Inside single quotes the shell takes all characters as they are, so only the quote itself needs
// work: close, an escaped quote, open again. don't becomes 'don'\''t'.
std::string ShellQuote(const std::string& s) {
  std::string r = "'";
  for (char c : s) {
    if (c == '\'') {
      r += "'\\''";
    } else {
      r += c;
    }
  }
  return r + "'";
}

std::vector<std::string> DoorInfoFile::Lines() const {
  auto tf = [](bool b) { return std::string(b ? "TRUE" : "FALSE"); };
  // An empty timeOn is filled in at the call, not when the struct is made, so the time is that of
  // writing the file.
  const std::string on = timeOn.empty() ? std::to_string(SecondsSinceMidnightNow()) : timeOn;
  // clang-format off
  return {userNumber, userName, userName, welcomeName, baudRate, comPort, "60", "0", spitfirePath, tf(ansi),
          securityLevel, "0", "0", thisTime, on, extraTime,
          "FALSE", "FALSE", tf(dteLock), maxBaud, "FALSE", "1", "1", nodeNumber, "5", "0", "0", "0", "0", "0",
          "(555) 555-0100", "Millbrook Hts, ST"};
  // clang-format on
}

void WriteDoorInfo(const std::string& dir, const DoorInfoFile& info, const std::string& name) {
  std::string bytes;
  for (const std::string& line : info.Lines()) bytes += line + "\r\n";
  WriteFile(dir + "/" + name, bytes);
}

void WriteBoardSystemFiles(const std::string& dir, const std::string& systemPath, const std::string& systemDir,
                           unsigned sysopLevel) {
  std::string node(256, '\0');
  // A length byte followed by the text. A path of up to 237 bytes keeps the record at 256; a
  // longer one would make it grow.
  node[18] = static_cast<char>(systemPath.size());
  node.replace(19, systemPath.size(), systemPath);
  WriteFile(dir + "/SFNODE.DAT", node);
  std::string system(256, '\0');
  // The level is stored low byte first: 300 becomes 2Ch, 01h.
  system[15] = static_cast<char>(sysopLevel & 0xFF);
  system[16] = static_cast<char>((sysopLevel >> 8) & 0xFF);
  WriteFile(systemDir + "/SFSYSTEM.DAT", system);
}

CallerLine::~CallerLine() { CloseLine(); }

// A failed write ends the call without a report; the test notices through the answer that does not
// come.
void CallerLine::Send(std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size() && fd_ >= 0) {
    // send() keeps a closed socket from raising SIGPIPE; a pty takes write().
    ssize_t n = send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == ENOTSOCK) n = write(fd_, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// False means silence as well as a closed line; lineClosed_ tells them apart. The short sleep
// without a usable line keeps callers that loop on this from spinning.
bool CallerLine::ReadSome(int timeoutMs) {
  if (fd_ < 0 || lineClosed_) {
    if (timeoutMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(std::min(timeoutMs, 20)));
    return false;
  }
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0) return false;
  char buf[4096];
  ssize_t n = read(fd_, buf, sizeof buf);
  if (n <= 0) {
    lineClosed_ = true;  // 0 on a socket, EIO on a pty whose far side closed
    return false;
  }
  received_.append(buf, static_cast<size_t>(n));
  return true;
}

// The text is searched before the deadline is looked at, so a needle already received is found
// even with a timeout of 0. Each search starts again at `from`, which finds a needle split over
// two reads.
size_t CallerLine::Find(std::string_view needle, size_t from, int timeoutMs) {
  const long long end = NowMs() + timeoutMs;
  while (true) {
    const size_t at = received_.find(needle, from);
    if (at != std::string::npos) return at;
    const long long left = end - NowMs();
    if (left <= 0 || (lineClosed_ && fd_ >= 0)) return std::string::npos;
    ReadSome(static_cast<int>(std::min<long long>(left, 100)));
  }
}

bool CallerLine::WaitFor(std::string_view needle, int timeoutMs) {
  return Find(needle, 0, timeoutMs) != std::string::npos;
}

// The mark moves only on a match: a five-character needle found at 100 sets it to 105, while a
// wait that fails leaves it, so the same text can be waited for again.
bool CallerLine::WaitForNext(std::string_view needle, int timeoutMs) {
  const size_t at = Find(needle, mark_, timeoutMs);
  if (at == std::string::npos) return false;
  mark_ = at + needle.size();
  return true;
}

bool CallerLine::WaitForAfter(size_t from, std::string_view needle, int timeoutMs) {
  return Find(needle, from, timeoutMs) != std::string::npos;
}

bool CallerLine::WaitForHangUp(int timeoutMs) {
  const long long end = NowMs() + timeoutMs;
  while (!lineClosed_) {
    const long long left = end - NowMs();
    if (left <= 0) return false;
    ReadSome(static_cast<int>(std::min<long long>(left, 100)));
  }
  return true;
}

void CallerLine::Drain(int ms) {
  // The time left is held at 1 or more, because the clock can pass the end between the two looks
  // and a negative poll timeout would wait for ever.
  const long long end = NowMs() + ms;
  while (NowMs() < end && !lineClosed_) ReadSome(static_cast<int>(std::max<long long>(1, end - NowMs())));
}

// Returns only what earlier waits or Drain have read in; it does no reading itself. Its position
// is apart from mark_, so taking text does not disturb WaitForNext.
std::string CallerLine::TakeNew() {
  std::string r = received_.substr(taken_);
  taken_ = received_.size();
  return r;
}

// Setting fd_ to -1 makes a second call, such as the destructor's, do nothing. Text received so
// far stays readable.
void CallerLine::CloseLine() {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
}

PtyCallerLine::PtyCallerLine() {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) throw std::runtime_error("no pty");
  slavePath_ = ptsname(master);
  slave_ = open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_ < 0) throw std::runtime_error("pty slave cannot be opened");
  // From here the base class owns the master and closes it; the slave is closed by this class.
  SetCallerFd(master);
}

PtyCallerLine::~PtyCallerLine() {
  if (slave_ >= 0) close(slave_);
}

void InheritAs(int fd, int target) {
  if (fd == target) {
    fcntl(target, F_SETFD, 0);
  } else {
    dup2(fd, target);  // the copy is open across exec
  }
}

void OwnGroup() { setpgid(0, 0); }

void KillChildGroup(pid_t pid) {
  setpgid(pid, pid);  // the child may not have run OwnGroup yet
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
  // SIGKILL cannot be caught, so this wait ends. The files go only after it, when the process can
  // no longer use them.
  waitpid(pid, nullptr, 0);
  const std::string id = std::to_string(pid);
  unlink(("/dev/shm/faketime_shm_" + id).c_str());
  unlink(("/dev/shm/sem.faketime_sem_" + id).c_str());
}

std::vector<std::string> DoorEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    // The second comparison takes in the '=', so a longer name that merely starts with
    // KIOSKA_LOCK_DIR is dropped like the rest.
    if (std::strncmp(*e, "KIOSKA_", 7) != 0 || std::strncmp(*e, "KIOSKA_LOCK_DIR=", 16) == 0) env.emplace_back(*e);
  }
  return env;
}

DoorProcess::DoorProcess(const Options& options) {
  int sv[2] = {-1, -1};
  if (options.withLine && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
    throw std::runtime_error("socketpair failed");
  }
  outputPath_ = options.dir + "/door-output.txt";
  std::vector<std::string> argv = options.wrapper;
  argv.push_back(options.program.empty() ? std::string(KIOSKA_BIN) : options.program);
  for (const std::string& a : options.args) argv.push_back(a);
  std::vector<std::string> env = DoorEnvironment();
  // A number fixed before the fork, so the environment can name the descriptor before the child
  // has it.
  constexpr int LineFd = 10;
  if (options.withLine) env.push_back("KIOSKA_COM1=fd:" + std::to_string(LineFd));
  // An extra entry replaces an inherited one of the same name.
  for (const std::string& e : options.env) {
    // The name keeps its '=', so "A=1" replaces "A=0" but not "AB=2". Each entry must have one:
    // without it the name comes out empty and matches all variables.
    const std::string name = e.substr(0, e.find('=') + 1);
    std::erase_if(env, [&name](const std::string& have) { return have.rfind(name, 0) == 0; });
    env.push_back(e);
  }

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    OwnGroup();
    // As in a shell, 126 and 127 mark a failed start, and Wait returns them like exit codes of the
    // door. _exit leaves the test's own buffers and exit handlers alone in the child.
    if (chdir(options.dir.c_str()) != 0) _exit(126);
    // The line first: the standard descriptors set up next cannot replace it.
    if (options.withLine) InheritAs(sv[1], LineFd);
    int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    int out = open(outputPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(out, 2);
    std::vector<char*> cargv;
    for (std::string& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    std::vector<char*> cenv;
    for (std::string& e : env) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    execvpe(cargv[0], cargv.data(), cenv.data());
    _exit(127);
  }
  if (options.withLine) {
    if (options.keepBoardEnd) {
      boardFd_ = sv[1];
    } else {
      // With a copy left open here, the caller's end would see no end of file when the door exits.
      close(sv[1]);
    }
    SetCallerFd(sv[0]);
  }
}

DoorProcess::~DoorProcess() {
  // -2 means not yet reaped. After Wait has reaped the child, its pid may belong to another
  // process and must not be signalled.
  if (exitCode_ == -2 && pid_ > 0) KillChildGroup(pid_);
  if (boardFd_ >= 0) close(boardFd_);
}

// Reading between the checks keeps the door from blocking on a full socket while the test waits
// for it, and also paces the loop. The result is kept, so later calls return it at once.
int DoorProcess::Wait(int timeoutMs) {
  if (exitCode_ != -2) return exitCode_;
  const long long end = NowMs() + timeoutMs;
  while (true) {
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      // A door ended by SIGKILL (9) gives 137.
      exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      // Collect what the door sent before it ended.
      while (ReadSome(0)) {
      }
      return exitCode_;
    }
    if (NowMs() >= end) {
      KillChildGroup(pid_);
      exitCode_ = -1;
      return -1;
    }
    ReadSome(20);
  }
}

std::string DoorProcess::Output() const { return ReadFile(outputPath_); }

// The test must not read fd meanwhile: the receiver takes its bytes straight from it, and they do
// not show up in a CallerLine's received text. Only the receiver itself is killed at the deadline,
// not children it may have started.
int RunReceiver(int fd, const std::string& dir, const std::vector<std::string>& argv, int timeoutMs) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    InheritAs(fd, 0);
    InheritAs(fd, 1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  const long long end = NowMs() + timeoutMs;
  while (true) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    if (NowMs() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Output is read to its end before pclose collects the status. A command ended by a signal gives
// -1; if popen fails, status is left as it was.
std::string RunCommand(const std::string& command, int* status) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int st = pclose(p);
  if (status != nullptr) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}

std::string FakeClockCommand(const std::string& spec) {
  glob_t found{};
  std::string library = "libfaketime.so.1";
  if (glob("/usr/lib/*/faketime/libfaketime.so.1", 0, nullptr, &found) == 0 && found.gl_pathc > 0) {
    library = found.gl_pathv[0];
  }
  globfree(&found);
  // The result ends in a space, ready for the program's name. The spec is put between single
  // quotes as it is, so it must not contain one.
  return "env LD_PRELOAD=" + library + " FAKETIME='" + spec + "' ";
}

bool HaveProgram(const std::string& name) {
  int status = 0;
  RunCommand("command -v " + name + " >/dev/null 2>&1", &status);
  return status == 0;
}

TmuxSession::TmuxSession(const std::string& dir, const std::string& command, int columns, int rows)
    : socket_(dir + "/tmux.sock"), statusFile_(dir + "/tmux.status") {
  const std::string config = dir + "/tmux.conf";
  // remain-on-exit keeps the screen for Capture after the program has ended; without a status line
  // the program gets all the rows asked for.
  WriteFile(config, "set -g remain-on-exit on\nset -g status off\n");
  // The brackets run command in a subshell, so an `exit` in it cannot skip the echo that records
  // the status.
  const std::string withStatus = "(" + command + "\n)\necho $? > " + ShellQuote(statusFile_);
  RunCommand("cd " + ShellQuote(dir) + " && env -u TMUX LANG=C.UTF-8 TERM=xterm-256color tmux -S " +
             ShellQuote(socket_) + " -f " + ShellQuote(config) + " new-session -d -s door -x " +
             std::to_string(columns) + " -y " + std::to_string(rows) + " " + ShellQuote(withStatus) + " </dev/null");
}

TmuxSession::~TmuxSession() {
  // Asked before the server is killed, as nothing can answer afterwards. No answer reads as 0, and
  // the check below stops there: kill with -0 or -1 would hit the test's own group or every
  // process it may signal.
  const pid_t pane = std::atoi(RunCommand(Tmux() + " display -p -t door '#{pane_pid}' 2>/dev/null").c_str());
  RunCommand(Tmux() + " kill-server >/dev/null 2>&1");
  // The program gets its hang-up and a moment to end; one that outlives its
  // terminal longer (a sanitizer's leak check stuck at exit was seen to spin
  // for good) is not left running past the test.
  if (pane <= 1) return;
  // Signal 0 sends nothing; it fails once no process of the pane's group is left.
  WaitUntil([&] { return kill(-pane, 0) != 0; }, 2000);
  kill(-pane, SIGKILL);
}

void TmuxSession::Resize(int columns, int rows) {
  RunCommand(Tmux() + " resize-window -t door -x " + std::to_string(columns) + " -y " + std::to_string(rows));
}

int TmuxSession::CursorRow() const {
  return std::atoi(RunCommand(Tmux() + " display -p -t door '#{cursor_y}'").c_str());
}

void TmuxSession::KillServer() { RunCommand(Tmux() + " kill-server >/dev/null 2>&1"); }

std::string TmuxSession::Tmux() const { return "tmux -S " + ShellQuote(socket_); }

// The keys reach the shell unquoted, so "Up Enter" is two keys; text with spaces or shell
// characters belongs in SendLiteral.
void TmuxSession::SendKeys(const std::string& keys) { RunCommand(Tmux() + " send-keys -t door " + keys); }

void TmuxSession::SendLiteral(const std::string& text) {
  RunCommand(Tmux() + " send-keys -t door -l " + ShellQuote(text));
}

std::string TmuxSession::Capture(bool withColours) const {
  return RunCommand(Tmux() + " capture-pane -p " + (withColours ? "-e " : "") + "-t door");
}

std::string TmuxSession::CaptureWithHistory() const { return RunCommand(Tmux() + " capture-pane -p -S - -t door"); }

// tmux prints each screen row as a line of its own, so a needle that wraps over two rows is not
// found.
bool TmuxSession::WaitForScreen(const std::string& needle, int timeoutMs) const {
  return WaitUntil([&] { return Capture().find(needle) != std::string::npos; }, timeoutMs);
}

bool TmuxSession::WaitForEnd(int& status, int timeoutMs) const {
  return WaitUntil([&] { return Ended(status); }, timeoutMs);
}

bool TmuxSession::Ended(int& status) const {
  // tmux 3.3a now and then marks the pane dead without ever learning the
  // exit status: the pane's shell writes it to a file instead.
  const std::string written = ReadFile(statusFile_);
  // The newline shows that the number is whole: a lone "1" could be the start of "127". While the
  // result is false, status is not touched.
  if (written.empty() || written.back() != '\n') return false;
  // The status file can come before tmux has read the program's last output:
  // tmux marks the pane dead only once it has read the pty to its end.
  if (RunCommand(Tmux() + " display -p -t door '#{pane_dead}'").rfind('1', 0) != 0) return false;
  status = std::atoi(written.c_str());
  return true;
}

}  // namespace testing_support
