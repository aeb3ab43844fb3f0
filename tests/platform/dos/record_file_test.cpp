// Record files: positioning by record number in 64 bits, reads past the end,
// a partial last record, the checking rule and the pending result.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/core/runtime.h"
#include "platform/dos/file_runtime.h"
#include "tests/platform/dos/files_test_util.h"
#include "tests/support/files.h"

namespace {

using testing_support::FileExists;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

using RecordFileTest = files_test::InTempDir;

TEST_F(RecordFileTest, ReadsPastTheEndAndAPartialLastRecordGive100) {
  WriteFile("KIOSKA.DAT", "AAAABBBBCC");  // two records of 4 and a partial one
  platform::RecordFile f("KIOSKA.DAT", 4);
  f.Reset();
  EXPECT_EQ(f.FileSize(), 2);
  char record[4];
  f.Seek(1);
  f.Read(record);
  EXPECT_EQ(std::string(record, 4), "BBBB");
  EXPECT_TRUE(f.Eof());
  // Checked: the partial record stops the program with 100.
  EXPECT_EQ(platform::HaltCaught([&] { f.Read(record); }), 100);
  platform::UncheckedIo unchecked;
  std::memcpy(record, "....", 4);
  f.Seek(2);
  f.Read(record);
  EXPECT_EQ(platform::IoResult(), 100);
  EXPECT_EQ(std::string(record, 4), "....");
  EXPECT_EQ(f.FilePos(), 2);  // the failed read left the position at its record
  f.Seek(7);                  // past the end: allowed; the read there fails
  EXPECT_EQ(platform::IoResult(), 0);
  f.Read(record);
  EXPECT_EQ(platform::IoResult(), 100);
  f.Close();
  EXPECT_EQ(ReadFile("KIOSKA.DAT"), "AAAABBBBCC");
}

TEST_F(RecordFileTest, PositionsAre64Bit) {
  platform::RecordFile f("BIG.DAT", 296);
  f.Rewrite();
  const std::int64_t far = (std::int64_t{1} << 32) / 296 + 1000;  // past 4 GiB
  f.Seek(far);
  char record[296];
  std::memset(record, 'x', sizeof record);
  f.Write(record);
  EXPECT_EQ(f.FileSize(), far + 1);
  EXPECT_EQ(f.FilePos(), far + 1);
  f.Seek(far);
  char back[296] = {};
  f.Read(back);
  EXPECT_EQ(std::memcmp(back, record, sizeof record), 0);
  f.Close();
}

TEST_F(RecordFileTest, OnlyCreateTruncates) {
  WriteFile("KIOSKA.USR", "existing");
  platform::RecordFile f("KIOSKA.USR", 1);
  f.Reset();
  f.Close();
  EXPECT_EQ(ReadFile("KIOSKA.USR"), "existing");
  {
    platform::UncheckedIo unchecked;
    platform::RecordFile missing("NOPE.DAT", 1);
    missing.Reset();
    EXPECT_EQ(platform::IoResult(), 2);
    EXPECT_FALSE(FileExists("NOPE.DAT"));  // an open never creates
  }
  f.Rewrite();
  f.Close();
  EXPECT_EQ(ReadFile("KIOSKA.USR"), "");
}

TEST_F(RecordFileTest, ModeByteAndClosedFileCodes) {
  WriteFile("SFNODE.DAT", "abcd");
  platform::RecordFile f("SFNODE.DAT", 2);
  platform::UncheckedIo unchecked;
  char record[2] = {'z', 'z'};
  struct Op {
    const char* name;
    void (*run)(platform::RecordFile&, char*);
  };
  const Op onClosed[] = {
      {"Read", [](platform::RecordFile& g, char* r) { g.Read(r); }},
      {"Write", [](platform::RecordFile& g, char* r) { g.Write(r); }},
      {"Seek", [](platform::RecordFile& g, char*) { g.Seek(0); }},
      {"FileSize", [](platform::RecordFile& g, char*) { (void)g.FileSize(); }},
      {"Close", [](platform::RecordFile& g, char*) { g.Close(); }},
      {"LockAppend", [](platform::RecordFile& g, char*) { g.LockAppend(); }},
  };
  for (const Op& op : onClosed) {
    op.run(f, record);
    EXPECT_EQ(platform::IoResult(), 103) << op.name;
  }
  // A read-only mode byte: reading works, writing is access denied.
  platform::SetFileMode(0x40);
  f.Reset();
  platform::SetFileMode(platform::NormalFileMode);
  f.Read(record);
  EXPECT_EQ(platform::IoResult(), 0);
  f.Write("xy");
  EXPECT_EQ(platform::IoResult(), 5);
  f.Seek(-1);
  EXPECT_EQ(platform::IoResult(), 25);
  f.Close();
  EXPECT_EQ(ReadFile("SFNODE.DAT"), "abcd");
}

TEST_F(RecordFileTest, APendingResultHoldsOffLaterOperationsUntilTaken) {
  WriteFile("A.DAT", "1234");
  platform::RecordFile f("A.DAT", 2);
  f.Reset();
  char record[2];
  {
    platform::UncheckedIo unchecked;
    f.Seek(5);
    f.Read(record);             // fails: 100 pending
    f.Seek(0);                  // skipped
    f.Read(record);             // skipped: the first failure is the one kept
    EXPECT_EQ(f.FilePos(), 0);  // skipped, answers 0
  }
  // Checked now, the first operation stops with the code still pending.
  EXPECT_EQ(platform::HaltCaught([&] { f.Seek(0); }), 100);
  EXPECT_EQ(platform::IoResult(), 0);  // the stop took it
  f.Seek(1);
  f.Read(record);
  EXPECT_EQ(std::string(record, 2), "34");
}

}  // namespace
