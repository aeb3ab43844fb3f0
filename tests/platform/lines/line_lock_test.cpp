// The lock file of a line: which locks a taker replaces and which turn it
// away, and takers racing for one freed line.
#include "platform/lines/line_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "tests/support/files.h"

namespace {

using testing_support::FileExists;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// Any character device has a lock; /dev/null is on every host.
constexpr const char* Device = "/dev/null";

std::string PidText(pid_t pid) {
  char text[16];
  std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
  return text;
}

pid_t GonePid() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

class LineLock : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("KIOSKA_LOCK_DIR");
    saved_ = old != nullptr ? old : "";
    setenv("KIOSKA_LOCK_DIR", locks_.path().c_str(), 1);
    file_ = platform::LineLockFile(Device);
  }
  void TearDown() override {
    platform::ReleaseLineLock(1);
    if (saved_.empty()) {
      unsetenv("KIOSKA_LOCK_DIR");
    } else {
      setenv("KIOSKA_LOCK_DIR", saved_.c_str(), 1);
    }
  }
  // Writes the lock file, its time ageSeconds from now.
  void Plant(const std::string& text, long ageSeconds) const {
    WriteFile(file_, text);
    const timespec when[2] = {{std::time(nullptr) - ageSeconds, 0}, {std::time(nullptr) - ageSeconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file_.c_str(), when, 0), 0);
  }

  TempDir locks_;
  std::string saved_;
  std::string file_;
};

TEST_F(LineLock, StaleLocksAreReplacedAndLiveOnesTurnTheTakerAway) {
  ASSERT_EQ(file_, locks_ / "LCK..null");
  const pid_t live = fork();
  if (live == 0) {
    pause();
    _exit(0);
  }
  struct Case {
    const char* name;
    std::string text;
    long age;
    bool taken;
    std::string why;  // "@" stands for the lock file
  };
  const std::vector<Case> cases = {
      {"a process that is gone", PidText(GonePid()), 0, true, ""},
      {"empty and old", "", 60, true, ""},
      {"junk and old", "\x01\xFFgarbage\n", 60, true, ""},
      {"junk dated ahead by a clock set back", "garbage\n", -60, true, ""},
      {"empty and new: a writer may be half-way", "", 0, false, "locked: @ names no process"},
      {"junk and new", "garbage\n", 1, false, "locked: @ names no process"},
      {"a live process, however old", PidText(live), 3600, false,
       "locked by process " + std::to_string(live) + " (host_line_test): @"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Plant(c.text, c.age);
    std::string why;
    EXPECT_EQ(platform::TakeLineLock(1, Device, why), c.taken);
    std::string expected = c.why;
    if (const std::size_t at = expected.find('@'); at != std::string::npos) expected.replace(at, 1, file_);
    EXPECT_EQ(why, expected);
    EXPECT_EQ(ReadFile(file_), c.taken ? PidText(getpid()) : c.text);
    platform::ReleaseLineLock(1);
    EXPECT_EQ(FileExists(file_), !c.taken) << "a release removes only its own lock";
  }
  kill(live, SIGKILL);
  waitpid(live, nullptr, 0);
}

// Takers start at once at a stale lock, round after round: exactly one gets
// the line, the lock names it when all have answered (so no loser removed
// the winner's fresh lock), and the winner then dies without letting go, so
// the next round races for a stale lock again.
TEST_F(LineLock, OfTakersRacingForAFreedLineExactlyOneWins) {
  constexpr int Takers = 8;
  constexpr int Rounds = 60;
  Plant(PidText(GonePid()), 0);
  for (int round = 0; round < Rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round) + (round % 2 == 1 ? " (junk)" : ""));
    // Odd rounds race for an old lock that names no process instead.
    if (round % 2 == 1) Plant("junk\n", 60);
    int start[2], answers[2], finish[2];
    ASSERT_EQ(pipe(start), 0);
    ASSERT_EQ(pipe(answers), 0);
    ASSERT_EQ(pipe(finish), 0);
    std::vector<pid_t> takers;
    for (int i = 0; i < Takers; ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        close(start[1]);
        close(finish[1]);
        char c = 0;
        if (read(start[0], &c, 1) != 0) _exit(2);
        std::string why;
        const char answer = platform::TakeLineLock(1, Device, why) ? 'W' : 'L';
        if (write(answers[1], &answer, 1) != 1) _exit(2);
        if (read(finish[0], &c, 1) != 0) _exit(2);
        _exit(answer == 'W' ? 0 : 1);  // no exit handlers: a winner leaves its lock
      }
      takers.push_back(pid);
    }
    close(start[0]);
    close(answers[1]);
    close(finish[0]);
    close(start[1]);  // all go
    std::string got;
    char c = 0;
    while (got.size() < Takers && read(answers[0], &c, 1) == 1) got += c;
    const std::string lock = ReadFile(file_);
    close(finish[1]);
    close(answers[0]);
    pid_t winner = 0;
    int wins = 0;
    for (const pid_t pid : takers) {
      int status = 0;
      waitpid(pid, &status, 0);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) <= 1) << status;
      if (WEXITSTATUS(status) == 0) {
        winner = pid;
        ++wins;
      }
    }
    ASSERT_EQ(got.size(), static_cast<std::size_t>(Takers));
    ASSERT_EQ(wins, 1) << got;
    ASSERT_EQ(lock, PidText(winner));
  }
}

}  // namespace
