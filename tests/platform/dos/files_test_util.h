// Helpers of the file-layer tests: another process that holds a file, an
// environment variable set for one test, and the run time reset around each.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "platform/dos/dos_files.h"
#include "platform/dos/file_runtime.h"
#include "platform/dos/host_calls.h"
#include "tests/support/files.h"

namespace files_test {

// A child process that runs `hold` (which answers an exit code) after fork,
// tells the parent it is ready, and ends only when the parent releases it
// (or when the object goes). The child never returns into the test.
class Holder {
 public:
  explicit Holder(const std::function<int()>& hold) {
    if (pipe(ready_) != 0 || pipe(release_) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      close(ready_[0]);
      close(release_[1]);
      const int code = hold();
      const char b = static_cast<char>(code);
      [[maybe_unused]] ssize_t w = write(ready_[1], &b, 1);
      char r;
      [[maybe_unused]] ssize_t n = read(release_[0], &r, 1);
      _exit(code);
    }
    close(ready_[1]);
    close(release_[0]);
    char b = 0;
    if (read(ready_[0], &b, 1) == 1) holdResult_ = static_cast<unsigned char>(b);
  }
  ~Holder() { Release(); }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

  // What hold() answered in the child (-1 when the child died first).
  int HoldResult() const { return holdResult_; }

  // Lets the child end; answers its exit code.
  int Release() {
    if (pid_ <= 0) return exit_;
    const char b = 0;
    [[maybe_unused]] ssize_t w = write(release_[1], &b, 1);
    close(release_[1]);
    close(ready_[0]);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return exit_;
  }

 private:
  int ready_[2] = {-1, -1};
  int release_[2] = {-1, -1};
  pid_t pid_ = -1;
  int holdResult_ = -1;
  int exit_ = -1;
};

// Sets (or with nullopt unsets) a variable for its lifetime.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// The run time as at program start, before and after each test.
class RuntimeReset {
 public:
  RuntimeReset() { platform::ResetFileRuntimeForTest(); }
  ~RuntimeReset() {
    platform::ClearHostCallFailures();
    platform::ResetFileRuntimeForTest();
  }
};

// A test in a fresh temporary directory of its own, with the run time reset.
class InTempDir : public ::testing::Test {
 protected:
  RuntimeReset reset_;
  testing_support::TempDir dir_;
  testing_support::ScopedChdir cd_{dir_.path()};
};

// A child that opens name with mode and holds it; HoldResult() is the open's code.
inline std::function<int()> OpenAndHold(const char* name, std::uint8_t mode) {
  return [name, mode] {
    platform::DosHandle h;
    return platform::DosOpen(name, mode, h);
  };
}

}  // namespace files_test
