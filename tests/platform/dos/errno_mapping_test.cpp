// errno to DOS codes: the one translation as a table, and the codes that
// host failures become in the handle calls and the run time, driven through
// the host-call seam.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/core/runtime.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/file_runtime.h"
#include "platform/dos/host_calls.h"
#include "tests/platform/dos/files_test_util.h"
#include "tests/support/files.h"

namespace {

using platform::HostCall;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

long OpenDescriptors() {
  long n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

TEST(ErrnoMapping, Table) {
  struct Case {
    int error;
    HostCall during;
    int code;
  };
  const Case cases[] = {
      {ENOENT, HostCall::Open, 2},    {ENOTDIR, HostCall::Open, 3},   {ENAMETOOLONG, HostCall::Open, 3},
      {ELOOP, HostCall::Stat, 3},     {EMFILE, HostCall::Open, 4},    {ENFILE, HostCall::Open, 4},
      {EACCES, HostCall::Open, 5},    {EPERM, HostCall::Unlink, 5},   {EROFS, HostCall::Open, 5},
      {EISDIR, HostCall::Open, 5},    {EAGAIN, HostCall::Lock, 5},    {EBADF, HostCall::Read, 6},
      {ENOMEM, HostCall::Open, 8},    {EXDEV, HostCall::Rename, 17},  {EEXIST, HostCall::Open, 80},
      {ENOSPC, HostCall::Write, 101}, {EDQUOT, HostCall::Write, 101}, {EFBIG, HostCall::Write, 101},
      {EIO, HostCall::Read, 100},     {EIO, HostCall::Write, 101},    {EIO, HostCall::Close, 101},
      {EIO, HostCall::Open, 31},      {EINVAL, HostCall::Seek, 25},   {EINVAL, HostCall::Open, 31},
      {EPROTO, HostCall::Read, 31},   {0, HostCall::Read, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::DosErrorFromErrno(c.error, c.during), c.code) << "errno " << c.error;
  }
}

class SeamTest : public files_test::InTempDir {
 protected:
  platform::ScopedHostCallFailures failures_;
};

TEST_F(SeamTest, EnospcOnCheckedRecordWriteStopsWith101) {
  static std::string report;
  platform::SetRunErrorSink([](std::string_view line) { report = std::string(line); });
  platform::RecordFile f("DATA.BIN", 4);
  f.Rewrite();
  f.Write("abcd");
  platform::FailHostCall(HostCall::Write, 1, ENOSPC);
  testing::internal::CaptureStderr();
  EXPECT_EQ(platform::HaltCaught([&] { f.Write("efgh"); }), 101);
  EXPECT_EQ(report, "Runtime error 101");
  // The raw errno kept beside the code names the host's reason, once.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            std::string(program_invocation_short_name) + ": DATA.BIN: No space left on device (runtime error 101)\n");
  EXPECT_EQ(platform::LastFileFailure().hostErrno, ENOSPC);
  platform::SetRunErrorSink(nullptr);
  // The position stayed at the record that failed: the next write replaces it.
  EXPECT_EQ(f.FilePos(), 1);
  f.Write("WXYZ");
  f.Close();
  EXPECT_EQ(ReadFile("DATA.BIN"), "abcdWXYZ");
}

TEST_F(SeamTest, ShortWriteIs101AndShortReadIs100) {
  WriteFile("DATA.BIN", "0123456789");
  platform::RecordFile f("DATA.BIN", 5);
  f.Reset();
  platform::UncheckedIo unchecked;
  char record[5] = {'-', '-', '-', '-', '-'};
  platform::ShortenHostTransfer(HostCall::Read, 1, 2);
  f.Read(record);
  EXPECT_EQ(platform::IoResult(), 100);
  EXPECT_EQ(std::string(record, 5), "-----");  // untouched by the failed read
  EXPECT_EQ(f.FilePos(), 0);
  platform::ShortenHostTransfer(HostCall::Write, 1, 0);
  f.Write("abcde");
  EXPECT_EQ(platform::IoResult(), 101);
  f.Read(record);  // nothing is armed now: the record is read whole
  EXPECT_EQ(platform::IoResult(), 0);
  EXPECT_EQ(std::string(record, 5), "01234");
}

TEST_F(SeamTest, EioOnReadGives100CheckedAndUnchecked) {
  WriteFile("DATA.BIN", "0123456789");
  platform::RecordFile f("DATA.BIN", 5);
  f.Reset();
  char record[5];
  platform::FailHostCall(HostCall::Read, 1, EIO);
  EXPECT_EQ(platform::HaltCaught([&] { f.Read(record); }), 100);
  {
    platform::UncheckedIo unchecked;
    platform::FailHostCall(HostCall::Read, 1, EIO);
    f.Read(record);
    EXPECT_EQ(platform::IoResult(), 100);
  }
  // The raw handle call answers the same code.
  platform::FailHostCall(HostCall::Read, 1, EIO);
  std::size_t done = 9;
  EXPECT_EQ(platform::DosRead(f.Handle(), record, 5, done), 100);
  EXPECT_EQ(done, 0u);
}

TEST_F(SeamTest, EaccesOnOpenGives5AndNothingChanges) {
  WriteFile("KIOSKA.PTR", "keep");
  platform::RecordFile f("KIOSKA.PTR", 1);
  platform::UncheckedIo unchecked;
  platform::FailHostCall(HostCall::Open, 1, EACCES);
  f.Reset();
  EXPECT_EQ(platform::IoResult(), 5);
  EXPECT_FALSE(f.IsOpen());
  // A create that meets EACCES neither creates nor truncates.
  platform::FailHostCall(HostCall::Open, 1, EACCES);
  f.Rewrite();
  EXPECT_EQ(platform::IoResult(), 5);
  platform::FailHostCall(HostCall::Open, 1, EACCES);
  platform::RecordFile g("NEW.DAT", 1);
  g.Rewrite();
  EXPECT_EQ(platform::IoResult(), 5);
  EXPECT_EQ(ReadFile("KIOSKA.PTR"), "keep");
  EXPECT_FALSE(testing_support::FileExists("NEW.DAT"));
}

TEST_F(SeamTest, NthCallOfAnyKindFails) {
  WriteFile("A.TXT", "x");
  const long descriptors = OpenDescriptors();
  const long before = platform::HostCallCount(HostCall::Any);
  platform::DosHandle h;
  ASSERT_EQ(platform::DosOpen("A.TXT", 2, h), 0);
  const long perOpen = platform::HostCallCount(HostCall::Any) - before;
  ASSERT_EQ(platform::DosClose(h), 0);
  // Failing each host call of an open in turn: every one gives a DOS code,
  // none leaves a handle behind, and the file is untouched.
  for (long n = 1; n <= perOpen; ++n) {
    platform::FailHostCall(HostCall::Any, static_cast<int>(n), EIO);
    platform::DosHandle handle = platform::NoDosHandle;
    const int code = platform::DosOpen("A.TXT", 2, handle);
    platform::ClearHostCallFailures();
    if (code == 0) {
      // A failed case-insensitive listing or lock probe may not matter.
      EXPECT_EQ(platform::DosClose(handle), 0);
    } else {
      EXPECT_EQ(handle, platform::NoDosHandle) << "call " << n;
    }
  }
  EXPECT_EQ(ReadFile("A.TXT"), "x");
  EXPECT_EQ(OpenDescriptors(), descriptors) << "a failed open leaked a descriptor";
}

}  // namespace
