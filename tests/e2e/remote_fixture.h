// What the remote-call tests share: the board's files for a test caller, the
// bytes a caller must receive, and a socat pty pair as a virtual null modem
// (its caller's side opened raw for a testing_support::CallerLine).
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "tests/support/session.h"

namespace remote_test {

constexpr char Esc = '\x1B';
inline const std::string ResetColours = "\x1B[0m";

// The door information of a caller whose call began secondsAgo seconds ago
// with minutes granted: for the next 30 seconds "You have N minutes left"
// shows N = minutes, whatever the time of day.
testing_support::DoorInfoFile CallerInfo(int minutes = 60, int secondsAgo = 30);

// The call's fixed texts, each line with its CR LF.
std::string TitleLines(bool ansi);
std::string PlainMenuBanner();
std::string AnsiMenuBanner();
// The plain welcome box with the credit rows as the door has them (rows 3 and
// 4 are the implementer's own text): every other cell is checked by the test.
std::vector<std::string> PlainBoxShape();
std::string MenuPrompt(int minutesLeft);

// What the door sends from "Opening Databases" to the end of a Q.
std::string MenuThenQuit(const std::string& banner, int minutesLeft);

// Splits the bytes into lines at CR LF (the last piece may be unterminated).
std::vector<std::string> Lines(std::string_view bytes);

// The door's CPU time so far (user + system), in ms, from /proc.
long ProcessCpuMs(pid_t pid);

// A virtual null modem: socat joins two ptys, whose slaves are dir/ttyA (the
// caller's side, opened first) and dir/ttyB (the door's side). A hang-up on
// one side reaches the other: socat ends when a side closes.
class PtyPair {
 public:
  explicit PtyPair(const std::string& dir);
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;
  const std::string& CallerPath() const { return callerPath_; }
  const std::string& DoorPath() const { return doorPath_; }
  // Waits until socat made the caller's side (before a terminal program opens it).
  bool WaitForCallerSide(int timeoutMs = testing_support::HangMs) const;
  // Waits until socat made the door's side, once the caller's side is open.
  bool WaitForDoorSide(int timeoutMs = testing_support::HangMs) const;
  bool SocatRunning() const;

 private:
  std::string callerPath_;
  std::string doorPath_;
  pid_t pid_ = -1;
};

// Opens a tty raw (no echo, 8 bits) for reading and writing; -1 on failure.
int OpenRawTty(const std::string& path);

}  // namespace remote_test
