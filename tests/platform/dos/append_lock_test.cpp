// The append lock: two processes appending to one file never interleave, and
// a lock held elsewhere for too long gives a sharing violation.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/core/clock.h"
#include "platform/core/runtime.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/file_runtime.h"
#include "tests/platform/dos/files_test_util.h"
#include "tests/support/files.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

using AppendLockTest = files_test::InTempDir;

constexpr int Appends = 300;
constexpr std::size_t Record = 64;

// One node's appends: each record written in two halves, so that without
// the lock another node's record could land between them or on them.
int AppendRecords(char mark) {
  const std::string half(Record / 2, mark);
  for (int i = 0; i < Appends; ++i) {
    platform::DosHandle h;
    if (platform::DosOpen("KIOSKA.DAT", platform::NormalFileMode, h) != 0) return 1;
    if (platform::DosLockAppend(h) != 0) return 2;
    std::int64_t end = 0;
    std::size_t done = 0;
    if (platform::DosSeek(h, 0, 2, end) != 0) return 3;
    if (platform::DosWrite(h, half.data(), half.size(), done) != 0) return 4;
    sched_yield();
    if (platform::DosWrite(h, half.data(), half.size(), done) != 0) return 4;
    if (platform::DosClose(h) != 0) return 5;  // the close releases the lock
  }
  return 0;
}

TEST_F(AppendLockTest, TwoProcessesAppendWithoutInterleaving) {
  WriteFile("KIOSKA.DAT", "");
  const pid_t child = fork();
  if (child == 0) _exit(AppendRecords('B'));
  EXPECT_EQ(AppendRecords('A'), 0);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  const std::string data = ReadFile("KIOSKA.DAT");
  ASSERT_EQ(data.size(), 2 * Appends * Record);
  int a = 0;
  for (std::size_t at = 0; at < data.size(); at += Record) {
    const std::string record = data.substr(at, Record);
    ASSERT_EQ(record, std::string(Record, record[0])) << "record at " << at << " is mixed";
    a += record[0] == 'A';
  }
  EXPECT_EQ(a, Appends);
}

TEST_F(AppendLockTest, GivesUpAfterTenSecondsAsSharingViolation) {
  WriteFile("CALLERS.LOG", "");
  files_test::Holder child([] {
    platform::DosHandle h;
    if (platform::DosOpen("CALLERS.LOG", 2, h) != 0) return 1;
    return platform::DosLockAppend(h);
  });
  ASSERT_EQ(child.HoldResult(), 0);
  // The test clock lets the 10 s pass at once: each host wait advances it.
  platform::TestClock clock;
  platform::SetTestClock(&clock);
  platform::DosHandle h;
  ASSERT_EQ(platform::DosOpen("CALLERS.LOG", 2, h), 0);
  EXPECT_EQ(platform::DosLockAppend(h), 5);
  EXPECT_GE(clock.waitedMs, 10000);
  EXPECT_LT(clock.waitedMs, 10100);
  // Checked, the record file's lock stops with 5.
  platform::RecordFile f("CALLERS.LOG", 1);
  f.Reset();
  EXPECT_EQ(platform::HaltCaught([&] { f.LockAppend(); }), 5);
  f.Close();
  platform::SetTestClock(nullptr);
  // Once the other node is done, the lock is had at once.
  EXPECT_EQ(child.Release(), 0);
  EXPECT_EQ(platform::DosLockAppend(h), 0);
  EXPECT_EQ(platform::DosClose(h), 0);
  // A handle open for reading only cannot append.
  ASSERT_EQ(platform::DosOpen("CALLERS.LOG", 0x40, h), 0);
  EXPECT_EQ(platform::DosLockAppend(h), 5);
  EXPECT_EQ(platform::DosClose(h), 0);
}

}  // namespace
