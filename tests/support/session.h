// Running the real door the way a board does: a temporary board directory
// with its files, the caller on one end of a socketpair handed over as COM1
// (KIOSKA_COM1=fd:N), and helpers to type, read what the caller receives and
// collect the exit code. A local call runs in tmux instead (TmuxSession),
// where the door's sysop terminal is a real one.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

// Every wait of the tests has a deadline that only a hang reaches: a loaded
// machine (a sanitized build beside a full run of the suite) makes a door
// many times slower than alone, never thirty seconds late.
inline constexpr int HangMs = 30000;

// Checks condition every 20 ms until it holds (true) or timeoutMs passes; a
// last check at the deadline, so a condition met meanwhile is never missed.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = HangMs);

// The state letter of /proc/PID/stat ('S' asleep in a wait, 'Z' a zombie),
// or '?' when there is no such process.
char ProcessState(pid_t pid);
// True when process pid no longer runs: gone, or a zombie nobody has reaped
// yet (a grandchild of the test lingers so as a child of init for a moment).
bool ProcessGone(pid_t pid);
// Bytes sent to fd's socket or pty that its reader has not read yet; -1 when
// fd cannot tell.
int BytesQueued(int fd);

// The 32 lines of a board's door information file, with the fields tests
// change most; the rest are plausible constants.
struct DoorInfoFile {
  std::string userNumber = "7";
  std::string userName = "John Smith";
  std::string welcomeName = "John";
  std::string baudRate = "38400";
  std::string comPort = "1";
  std::string spitfirePath = "";  // line 9
  bool ansi = false;
  std::string securityLevel = "10";
  std::string thisTime = "60";
  std::string timeOn = "";  // "" = now (seconds since midnight)
  std::string extraTime = "0";
  bool dteLock = true;
  std::string maxBaud = "19200";
  std::string nodeNumber = "1";
  std::vector<std::string> Lines() const;
};
void WriteDoorInfo(const std::string& dir, const DoorInfoFile& info, const std::string& name = "SFDOORS.DAT");

// SFNODE.DAT in dir naming systemPath, and SFSYSTEM.DAT in systemDir with the
// sysop level.
void WriteBoardSystemFiles(const std::string& dir, const std::string& systemPath, const std::string& systemDir,
                           unsigned sysopLevel);

// The caller's end of a line (a socket or a pty): types, keeps everything
// that arrives, waits for texts in it. Owns the descriptor.
class CallerLine {
 public:
  explicit CallerLine(int fd = -1) : fd_(fd) {}
  ~CallerLine();
  CallerLine(const CallerLine&) = delete;
  CallerLine& operator=(const CallerLine&) = delete;

  // Types bytes as the caller. Keys typed as soon as a prompt has arrived
  // are never lost to the clearing of type-ahead that follows the prompt:
  // the door takes in the line only in its host wait, and the wait that
  // hears them comes after the clearing.
  void Send(std::string_view bytes);
  // Reads until everything received so far contains needle (true), the line
  // closes or timeoutMs passes (false).
  bool WaitFor(std::string_view needle, int timeoutMs = HangMs);
  // As WaitFor, but only text after the end of the previous WaitForNext's
  // match counts, so a prompt that comes again and again is waited for anew.
  bool WaitForNext(std::string_view needle, int timeoutMs = HangMs);
  // As WaitFor, but only text from byte `from` of Received() on counts.
  bool WaitForAfter(std::size_t from, std::string_view needle, int timeoutMs = HangMs);
  // Reads until the far side hangs up (true) or timeoutMs passes.
  bool WaitForHangUp(int timeoutMs = HangMs);
  // Reads whatever arrives within ms.
  void Drain(int ms);
  const std::string& Received() const { return received_; }
  // What arrived since the last call.
  std::string TakeNew();
  // The caller hangs up.
  void CloseLine();
  // True when the far side closed the line (read gave 0 or an error).
  bool LineClosedByDoor() const { return lineClosed_; }
  // The descriptor, for a peer program that takes over the caller's side
  // for a while (a file-transfer receiver); -1 after CloseLine.
  int CallerFd() const { return fd_; }

 protected:
  void SetCallerFd(int fd) { fd_ = fd; }
  // One read of what arrives within timeoutMs (false when nothing came);
  // once the line is closed, a plain wait of up to 20 ms.
  bool ReadSome(int timeoutMs);

 private:
  // The position of needle at or after from, reading until it is there;
  // npos when the line closes or timeoutMs passes first.
  std::size_t Find(std::string_view needle, std::size_t from, int timeoutMs);
  int fd_ = -1;
  bool lineClosed_ = false;
  std::string received_;
  std::size_t taken_ = 0;
  std::size_t mark_ = 0;
};

// The caller on the master side of a pty whose slave the door opens by its
// path (KIOSKA_COM1=SlavePath()), as on a virtual null modem. A slave
// descriptor stays open here, so the master reads no end of file while no
// door has the line.
class PtyCallerLine : public CallerLine {
 public:
  PtyCallerLine();
  ~PtyCallerLine();
  const std::string& SlavePath() const { return slavePath_; }

 private:
  int slave_ = -1;
  std::string slavePath_;
};

// In a child between fork and exec: fd becomes descriptor target and stays
// open across the exec. dup2 onto its own number does nothing, so a
// close-on-exec descriptor that already has the number (a socketpair's end
// that came out as 10) would be gone in the program.
void InheritAs(int fd, int target);

// A program the tests start may run under a wrapper (faketime) that starts
// the door as its own child. The child makes itself a process group
// (OwnGroup, between fork and exec), so that a kill reaches the door too.
// KillChildGroup kills the group, reaps pid, and removes the shared-memory
// files that faketime names by its own pid: a killed wrapper leaves them,
// and a later wrapper given the same pid would fail on them.
void OwnGroup();
void KillChildGroup(pid_t pid);

// The test's environment as a door it starts gets it: without the KIOSKA_*
// settings of the shell that ran the suite (each test names the door's lines
// itself), but with the suite's own line-lock directory (KIOSKA_LOCK_DIR).
std::vector<std::string> DoorEnvironment();

// The door as the caller on its line sees it (a CallerLine on the other end
// of a socketpair handed over as COM1), plus the door's process.
class DoorProcess : public CallerLine {
 public:
  struct Options {
    // Every member has a default, so a test names only the leading ones.
    std::string dir{};                   // the board directory (current directory of the door)
    std::vector<std::string> args{};     // the switches
    std::vector<std::string> env{};      // extra NAME=VALUE entries
    std::vector<std::string> wrapper{};  // e.g. {"faketime", "-f", "@2026-12-22 23:59:00 x60"}
    std::string program{};               // default: the built kioska
    bool withLine = true;                // hand over a socketpair as COM1
    // The test keeps a copy of the door's end, as a board does: a door that
    // ends without hanging up then leaves the caller connected (BoardFd).
    bool keepBoardEnd = false;
  };
  explicit DoorProcess(const Options& options);
  ~DoorProcess();

  // Waits for the end of the door: its exit code, 128 + signal when killed,
  // or -1 after timeoutMs (the door is then killed).
  int Wait(int timeoutMs = HangMs);
  // What the door wrote to its standard output and error.
  std::string Output() const;
  pid_t Pid() const { return pid_; }
  // The board's copy of the door's end (keepBoardEnd), else -1.
  int BoardFd() const { return boardFd_; }

 private:
  pid_t pid_ = -1;
  int boardFd_ = -1;
  int exitCode_ = -2;
  std::string outputPath_;
};

// A program in a detached tmux session, 80 x 25 unless told (its own server
// socket).
class TmuxSession {
 public:
  TmuxSession(const std::string& dir, const std::string& command, int columns = 80, int rows = 25);
  // The terminal takes another size (the program gets SIGWINCH).
  void Resize(int columns, int rows);
  // The terminal's cursor row, from 0.
  int CursorRow() const;
  ~TmuxSession();
  void SendKeys(const std::string& keys);  // tmux key names or literal text (-l when literal)
  void SendLiteral(const std::string& text);
  std::string Capture(bool withColours = false) const;
  // The screen with the lines scrolled off above it (after the program has
  // ended, tmux's own closing line may have pushed the first one up).
  std::string CaptureWithHistory() const;
  // Polls the screen until it contains needle (true) or timeoutMs passes.
  bool WaitForScreen(const std::string& needle, int timeoutMs = HangMs) const;
  // Closes the terminal (the tmux server goes, the program gets SIGHUP).
  void KillServer();
  // True once the pane's program has ended and the screen holds all it wrote;
  // its exit status in status.
  bool Ended(int& status) const;
  // Waits until Ended: true with the status, false after timeoutMs.
  bool WaitForEnd(int& status, int timeoutMs = HangMs) const;

 private:
  std::string Tmux() const;
  std::string socket_;
  std::string statusFile_;
};

// Runs a peer program (a file-transfer receiver) in dir with its standard
// input and output on fd and its standard error on /dev/null: its exit code,
// 128 when a signal ended it, or -1 when it had to be killed after timeoutMs.
int RunReceiver(int fd, const std::string& dir, const std::vector<std::string>& argv, int timeoutMs = HangMs);

// The local time of day now, in seconds since midnight.
int SecondsSinceMidnightNow();
// s quoted for a POSIX shell.
std::string ShellQuote(const std::string& s);
// Runs a shell command, returning its standard output.
std::string RunCommand(const std::string& command, int* status = nullptr);
bool HaveProgram(const std::string& name);

// The start of a shell command that runs a program under libfaketime with
// the clock spec ("+0 x60"), preloaded directly: a faketime wrapper killed
// with its terminal (a tmux session's end) would leave its shared-memory
// files behind. For programs that start no children of their own.
std::string FakeClockCommand(const std::string& spec);

}  // namespace testing_support
