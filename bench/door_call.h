// The real door started the way a board hands it a caller: a door
// information file in the board's directory and the caller's end of a
// socketpair as COM1 (fd:10), for the benchmarks that drive whole calls.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/measure.h"

namespace bench {

// SFDOORS.DAT for a caller with an hour left, logged on now.
inline void WriteDoorInfo(const std::string& dir) {
  time_t t = time(nullptr);
  struct tm tm {};
  localtime_r(&t, &tm);
  std::ofstream info(dir + "/SFDOORS.DAT", std::ios::binary);
  // clang-format off
  const std::string lines[] = {"1", "Bench Caller", "Bench Caller", "Bench", "38400", "1", "60", "0", "", "FALSE",
                               "10", "0", "0", "60", std::to_string((tm.tm_hour * 60 + tm.tm_min) * 60 + tm.tm_sec),
                               "0", "FALSE", "FALSE", "TRUE", "38400", "FALSE", "1", "1", "1", "5", "0", "0", "0",
                               "0", "0", "(555) 555-0100", "Benchtown, ST"};
  // clang-format on
  for (const std::string& l : lines) info << l << "\r\n";
}

// One call: the door started in dir with the caller on a socketpair (COM1 =
// line, fd:10 unless told), optionally under a wrapper (strace, taskset);
// what the caller received, and where the caller's reading has got to. Doors
// started side by side share one door information file: give writeInfo false
// to all but the first, so that no door reads it while another rewrites it.
class Call {
 public:
  Call(const std::string& kioska, const std::string& dir, const std::vector<std::string>& wrapper = {},
       bool writeInfo = true, const std::string& line = "fd:10") {
    if (writeInfo) WriteDoorInfo(dir);
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) std::exit(2);
    fd_ = sv[0];
    start_ = NowMs();
    pid_ = fork();
    if (pid_ == 0) {
      if (chdir(dir.c_str()) != 0) _exit(126);
      // dup2 onto its own number would leave close-on-exec set.
      if (sv[1] == 10) {
        fcntl(10, F_SETFD, 0);
      } else {
        dup2(sv[1], 10);
      }
      const int nul = open("/dev/null", O_RDWR);
      dup2(nul, 0);
      dup2(nul, 1);
      dup2(nul, 2);
      setenv("KIOSKA_COM1", line.c_str(), 1);
      std::vector<std::string> argv = wrapper;
      argv.push_back(kioska);
      argv.push_back("/NOLOG");
      std::vector<char*> args;
      for (std::string& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
    close(sv[1]);
  }
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;
  ~Call() {
    close(fd_);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }

  pid_t Pid() const { return pid_; }
  int Fd() const { return fd_; }
  double StartMs() const { return start_; }

  // Reads until needle arrives (searched in what came after the last needle
  // found); false after timeoutMs or a closed line. Every byte read is also
  // appended to sink when one is given.
  bool WaitFor(const std::string& needle, double timeoutMs = 60000, std::FILE* sink = nullptr) {
    const double end = NowMs() + timeoutMs;
    static thread_local char buf[1 << 16];
    while (true) {
      const std::size_t hit = tail_.find(needle);
      if (hit != std::string::npos) {
        tail_.erase(0, hit + needle.size());
        return true;
      }
      // Only a needle's length of the old text can still start a match.
      if (tail_.size() > needle.size()) tail_.erase(0, tail_.size() - needle.size());
      const double left = end - NowMs();
      if (left <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left) + 1) <= 0) continue;
      const ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) return false;
      received_ += n;
      if (sink != nullptr) std::fwrite(buf, 1, static_cast<std::size_t>(n), sink);
      tail_.append(buf, static_cast<std::size_t>(n));
    }
  }

  void Type(const std::string& keys) {
    if (write(fd_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) std::exit(3);
  }

  long Received() const { return received_; }

  // Q at the menu and the door's end.
  void Quit() {
    Type("q");
    WaitFor("One second please", 10000);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  int fd_ = -1;
  pid_t pid_ = -1;
  double start_ = 0;
  std::string tail_;
  long received_ = 0;
};

// The greeting's key pressed and the main menu reached.
inline bool ReachMenu(Call& call) {
  if (!call.WaitFor("Press any key")) return false;
  call.Type("x");
  return call.WaitFor("Enter Choice");
}

}  // namespace bench
