// Share modes, the shared text driver and the retried open and read, against
// real files, a real second process holding a deny mode, the DOS version seam,
// the failing-host-call seam and the test clock.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/core/clock.h"
#include "platform/core/runtime.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_system.h"
#include "platform/dos/file_runtime.h"
#include "platform/dos/host_calls.h"
#include "system/shared_files.h"
#include "tests/support/files.h"

namespace {

using sys::ShareMode;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

class SharedFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ResetFileRuntimeForTest();
    platform::ResetDosVersionForTest();
    clock.Set(1995, 3, 7, 12, 0, 0);
    platform::SetTestClock(&clock);
  }
  void TearDown() override {
    platform::SetTestClock(nullptr);
    platform::ResetDosVersionForTest();
    platform::ResetFileRuntimeForTest();
  }
  // The pending result of one unchecked operation.
  template <typename Operation>
  int Unchecked(Operation operation) {
    {
      platform::UncheckedIo unchecked;
      operation();
    }
    return platform::IoResult();
  }

  TempDir dir;
  platform::TestClock clock;
  platform::ScopedHostCallFailures failures;
};

// A second process (another node, or the board) that takes hold of a file
// with `take`, reports whether it got it, and on Release runs `letGo` and
// reports that it is done.
class Holder {
 public:
  Holder(const std::function<bool()>& take, const std::function<void()>& letGo) {
    int toChild[2];
    int toParent[2];
    if (pipe(toChild) != 0 || pipe(toParent) != 0) ADD_FAILURE() << "pipe";
    pid_ = fork();
    if (pid_ == 0) {
      close(toChild[1]);
      close(toParent[0]);
      const char took = take() ? 'y' : 'n';
      [[maybe_unused]] ssize_t n = write(toParent[1], &took, 1);
      char go = 0;
      n = read(toChild[0], &go, 1);
      letGo();
      n = write(toParent[1], "r", 1);
      _exit(0);
    }
    close(toChild[0]);
    close(toParent[1]);
    release_ = toChild[1];
    answers_ = toParent[0];
    char took = 0;
    held_ = read(answers_, &took, 1) == 1 && took == 'y';
  }
  // A process that opens the file with the mode byte and closes it on Release.
  Holder(const std::string& path, std::uint8_t mode)
      : Holder([&path, mode, this] { return platform::DosOpen(path, mode, handle_) == 0; },
               [this] { platform::DosClose(handle_); }) {}
  ~Holder() {
    Release();
    close(answers_);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  bool held() const { return held_; }
  // Returns once the second process has let go.
  void Release() {
    if (release_ < 0) return;
    [[maybe_unused]] ssize_t n = write(release_, "g", 1);
    close(release_);
    release_ = -1;
    char released = 0;
    n = read(answers_, &released, 1);
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  int answers_ = -1;
  bool held_ = false;
  platform::DosHandle handle_ = platform::NoDosHandle;  // the child's
};

constexpr std::uint8_t DenyAllReadWrite = platform::AccessReadWrite | platform::ShareDenyAll;

TEST_F(SharedFiles, ShareModeColumnsFollowTheDosVersionAskedEachTime) {
  struct Case {
    ShareMode kind;
    std::uint8_t dos3;
    std::uint8_t dos2;
  };
  const Case cases[] = {
      {ShareMode::ReadDenyWrite, 0x20, 0}, {ShareMode::WriteDenyAll, 0x11, 1},  {ShareMode::Normal, 2, 2},
      {ShareMode::ReadDenyNone, 0x40, 0},  {ShareMode::WriteDenyNone, 0x41, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    platform::SetDosVersionForTest(2, 11);
    sys::SetShareMode(c.kind);
    EXPECT_EQ(platform::FileMode(), c.dos2);
    platform::SetDosVersionForTest(3, 0);
    sys::SetShareMode(c.kind);
    EXPECT_EQ(platform::FileMode(), c.dos3);
    platform::SetDosVersionForTest(6, 22);
    sys::SetShareMode(c.kind);
    EXPECT_EQ(platform::FileMode(), c.dos3);
  }
  // Kind numbers outside the table leave the byte as it is.
  platform::SetFileMode(0x41);
  sys::SetShareMode(static_cast<ShareMode>(5));
  sys::SetShareMode(static_cast<ShareMode>(7));
  sys::SetShareMode(static_cast<ShareMode>(255));
  EXPECT_EQ(platform::FileMode(), 0x41);
}

TEST_F(SharedFiles, AppendPointTable) {
  const std::string padding(7, '\x1A');
  struct Case {
    const char* what;
    std::string before;
    std::string after;  // after WriteLn("new")
  };
  const std::string early = "ab\x1A" + std::string(200, 'x');  // 1Ah outside the last block
  const std::string lastBlock = std::string(130, 'y') + "\x1A" + "zz";
  const Case cases[] = {
      {"empty", "", "new\r\n"},
      {"no Ctrl-Z", "old\r\n", "old\r\nnew\r\n"},
      {"one Ctrl-Z at the end", "old\r\n\x1A", "old\r\nnew\r\n"},
      // Several: the first is overwritten, the rest of the padding stays and
      // still ends the text.
      {"several Ctrl-Z", "old\r\n" + padding, "old\r\nnew\r\n\x1A\x1A"},
      {"Ctrl-Z before the last block", early, early + "new\r\n"},
      {"Ctrl-Z in the last block", lastBlock, std::string(130, 'y') + "new\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir / "LOG.TXT";
    WriteFile(path, c.before);
    platform::TextFile log;
    sys::AssignShared(log, path);
    EXPECT_EQ(Unchecked([&] { log.Append(); }), 0);
    log.WriteLn("new");
    log.Close();
    EXPECT_EQ(ReadFile(path), c.after);
  }
}

TEST_F(SharedFiles, AppendsInPaddingFollowEachOther) {
  const std::string path = dir / "LOG.TXT";
  WriteFile(path, "a\r\n" + std::string(20, '\x1A'));
  for (const char* line : {"b", "c"}) {
    platform::TextFile log;
    sys::AssignShared(log, path);
    log.Append();
    log.WriteLn(line);
    log.Close();
  }
  platform::TextFile in;
  sys::AssignShared(in, path);
  in.Reset();
  EXPECT_EQ(in.ReadLn(), "a");
  EXPECT_EQ(in.ReadLn(), "b");
  EXPECT_EQ(in.ReadLn(), "c");
  EXPECT_TRUE(in.Eof());
  in.Close();
}

TEST_F(SharedFiles, AppendPointOfAFileOverSixteenMegabytes) {
  // A 24-bit block start would wrap to the start of the file and write there.
  const std::string path = dir / "BIG.LOG";
  const std::uintmax_t size = (std::uintmax_t{1} << 24) + 16;
  WriteFile(path, "");
  std::filesystem::resize_file(path, size);
  platform::TextFile log;
  sys::AssignShared(log, path);
  log.Append();
  log.Write("X");
  log.Close();
  EXPECT_EQ(std::filesystem::file_size(path), size + 1);
  const std::string bytes = ReadFile(path);
  EXPECT_EQ(bytes.back(), 'X');
  EXPECT_EQ(bytes.find('X'), size);
}

TEST_F(SharedFiles, AppendCreatesAMissingFileButNeverAnExistingOne) {
  const std::string missing = dir / "NEW.LOG";
  platform::TextFile log;
  sys::AssignShared(log, missing);
  EXPECT_EQ(Unchecked([&] { log.Append(); }), 0);
  log.WriteLn("first");
  log.Close();
  EXPECT_EQ(ReadFile(missing), "first\r\n");

  // An existing file whose open fails stays as it was: no create, no empty.
  const std::string existing = dir / "OLD.LOG";
  WriteFile(existing, "keep\r\n");
  platform::FailHostCall(platform::HostCall::Open, 1, EACCES);
  platform::TextFile other;
  sys::AssignShared(other, existing);
  EXPECT_EQ(Unchecked([&] { other.Append(); }), 5);
  EXPECT_EQ(other.mode, platform::TextMode::Closed);
  EXPECT_EQ(other.handle, platform::NoDosHandle);
  EXPECT_EQ(ReadFile(existing), "keep\r\n");
  EXPECT_EQ(platform::FileMode(), platform::NormalFileMode);

  // A directory on the way missing: the code of the failed create.
  platform::TextFile nowhere;
  sys::AssignShared(nowhere, dir / "NO/SUCH.LOG");
  EXPECT_EQ(Unchecked([&] { nowhere.Append(); }), 3);
}

TEST_F(SharedFiles, TwoNodesAppendingAtOnceKeepBothLines) {
  const std::string path = dir / "CALLERS.LOG";
  WriteFile(path, "old\r\n");
  // The other node has opened the log for appending and not yet written.
  platform::TextFile other;
  Holder node(
      [&] {
        sys::AssignShared(other, path);
        {
          platform::UncheckedIo unchecked;
          other.Append();
        }
        return platform::IoResult() == 0;
      },
      [&] {
        other.WriteLn("other node");
        other.Close();
      });
  ASSERT_TRUE(node.held());
  clock.afterWait = [&](int) { node.Release(); };
  platform::TextFile log;
  sys::AssignShared(log, path);
  EXPECT_EQ(Unchecked([&] { log.Append(); }), 0);
  EXPECT_GE(clock.waits, 1);  // this node waited for the other's line
  log.WriteLn("this node");
  log.Close();
  EXPECT_EQ(ReadFile(path), "old\r\nother node\r\nthis node\r\n");
}

TEST_F(SharedFiles, EachCharacterReachesTheFileAtOnce) {
  const std::string path = dir / "LOG.TXT";
  platform::TextFile log;
  sys::AssignShared(log, path);
  log.Rewrite();
  log.Write("abc");
  EXPECT_EQ(ReadFile(path), "abc");  // before any close: another node sees it
  log.WriteLn("d");
  EXPECT_EQ(ReadFile(path), "abcd\r\n");
  log.Close();
  // Rewrite empties an existing file.
  platform::TextFile again;
  sys::AssignShared(again, path);
  again.Rewrite();
  again.Close();
  EXPECT_EQ(ReadFile(path), "");
}

TEST_F(SharedFiles, FailedWriteIsTheIoResult) {
  const std::string path = dir / "LOG.TXT";
  WriteFile(path, "old\r\n");
  platform::TextFile log;
  sys::AssignShared(log, path);
  log.Append();
  platform::FailHostCall(platform::HostCall::Write, 1, ENOSPC);
  EXPECT_EQ(Unchecked([&] { log.WriteLn("new"); }), 101);
  log.Close();
  // Checked, the same failure stops the program with its number.
  platform::TextFile checked;
  sys::AssignShared(checked, path);
  checked.Append();
  platform::FailHostCall(platform::HostCall::Write, 1, ENOSPC);
  EXPECT_EQ(platform::HaltCaught([&] { checked.WriteLn("new"); }), 101);
}

TEST_F(SharedFiles, ReadingOpensDenyNoneBesideAWriter) {
  const std::string path = dir / "SFDOORS.DAT";
  WriteFile(path, "line one\r\nline two\nlast");
  // Another node holds the file open for writing and lets others do anything.
  platform::DosHandle writer = platform::NoDosHandle;
  ASSERT_EQ(platform::DosOpen(path, platform::AccessWrite | platform::ShareDenyNone, writer), 0);

  platform::TextFile plain(path);  // compatibility mode: refused beside it
  EXPECT_EQ(Unchecked([&] { plain.Reset(); }), 5);

  platform::TextFile info;
  sys::AssignShared(info, path);
  EXPECT_EQ(Unchecked([&] { info.Reset(); }), 0);
  EXPECT_EQ(platform::FileMode(), platform::NormalFileMode);
  EXPECT_EQ(info.ReadLn(), "line one");
  EXPECT_EQ(info.ReadLn(), "line two");
  EXPECT_EQ(info.ReadLn(), "last");
  EXPECT_TRUE(info.Eof());
  info.Close();
  EXPECT_EQ(info.handle, platform::NoDosHandle);
  platform::DosClose(writer);

  platform::TextFile missing;
  sys::AssignShared(missing, dir / "NONE.DAT");
  EXPECT_EQ(Unchecked([&] { missing.Reset(); }), 2);
  EXPECT_EQ(missing.mode, platform::TextMode::Closed);
}

TEST_F(SharedFiles, LongHostNamesAreKeptWhole) {
  platform::TextFile file;
  sys::AssignShared(file, std::string(70, 'n'));
  EXPECT_EQ(file.name, std::string(70, 'n'));
  sys::AssignShared(file, std::string(300, 'n'));
  EXPECT_EQ(file.name, std::string(255, 'n'));
  EXPECT_EQ(file.bufferSize, 1u);
  EXPECT_EQ(file.mode, platform::TextMode::Closed);
}

TEST_F(SharedFiles, ShareErrors) {
  for (int r : {5, 162, 163}) EXPECT_TRUE(sys::IsShareError(r)) << r;
  for (int r : {0, 2, 3, 4, 6, 32, 33, 100, 101, 150, 161, 164}) EXPECT_FALSE(sys::IsShareError(r)) << r;
}

TEST_F(SharedFiles, RetryClockAcrossMidnight) {
  clock.Set(1995, 3, 7, 13, 45, 31, 25);
  EXPECT_DOUBLE_EQ(sys::NowSeconds(), 13 * 3600 + 45 * 60 + 31.25);

  clock.Set(1995, 3, 7, 23, 59, 58);
  const double stamp = sys::NowSeconds();
  clock.Set(1995, 3, 8, 0, 0, 9);
  EXPECT_TRUE(sys::TimedOut(stamp, 11));
  EXPECT_FALSE(sys::TimedOut(stamp, 12));

  // Whole seconds: 9.99 seconds is 9.
  clock.Set(1995, 3, 7, 12, 0, 0, 50);
  const double noon = sys::NowSeconds();
  clock.Set(1995, 3, 7, 12, 0, 10, 49);
  EXPECT_FALSE(sys::TimedOut(noon, 10));
  clock.Set(1995, 3, 7, 12, 0, 10, 50);
  EXPECT_TRUE(sys::TimedOut(noon, 10));
  EXPECT_TRUE(sys::TimedOut(noon, 0));
}

TEST_F(SharedFiles, OpenWithRetryWaitsOutAnotherProcess) {
  const std::string path = dir / "SFNODE.DAT";
  WriteFile(path, std::string(256, 'n'));
  Holder holder(path, DenyAllReadWrite);
  ASSERT_TRUE(holder.held());
  // The other process lets go after three seconds of the door's waits.
  clock.afterWait = [&](int wait) {
    if (wait == 6) holder.Release();
  };
  platform::RecordFile node(path, 1);
  EXPECT_EQ(sys::OpenWithRetry(node, 256), 0);
  EXPECT_EQ(clock.waits, 6);
  EXPECT_EQ(clock.waitedMs, 3000);
  EXPECT_TRUE(node.IsOpen());
  EXPECT_EQ(node.RecordSize(), 256u);
  EXPECT_EQ(platform::FileMode(), platform::NormalFileMode);
  // Opened with deny-none: a writer that denies nothing gets in beside it.
  platform::DosHandle writer = platform::NoDosHandle;
  EXPECT_EQ(platform::DosOpen(path, platform::AccessWrite | platform::ShareDenyNone, writer), 0);
  platform::DosClose(writer);
}

TEST_F(SharedFiles, OpenWithRetryGivesUpAfterTenSeconds) {
  const std::string path = dir / "SFSYSTEM.DAT";
  WriteFile(path, std::string(256, 's'));
  Holder holder(path, DenyAllReadWrite);
  ASSERT_TRUE(holder.held());
  platform::RecordFile system(path, 1);
  EXPECT_EQ(sys::OpenWithRetry(system, 256), 5);
  EXPECT_EQ(clock.waits, 20);
  EXPECT_FALSE(system.IsOpen());
  EXPECT_EQ(platform::FileMode(), platform::NormalFileMode);
}

TEST_F(SharedFiles, OpenWithRetryReturnsOtherFailuresAtOnce) {
  platform::RecordFile missing(dir / "SFNODE.DAT", 1);
  EXPECT_EQ(sys::OpenWithRetry(missing, 256), 2);
  EXPECT_EQ(clock.waits, 0);
  EXPECT_EQ(platform::FileMode(), platform::NormalFileMode);
}

// A node file of two records, open as the host-file reader opens it.
class RetriedReads : public SharedFiles {
 protected:
  void SetUp() override {
    SharedFiles::SetUp();
    WriteFile(dir / "SFNODE.DAT", std::string(256, 'a') + std::string(256, 'b'));
    node.Assign(dir / "SFNODE.DAT", 1);
    ASSERT_EQ(sys::OpenWithRetry(node, 256), 0);
  }
  // The next count reads fail as a sharing violation does.
  static void FailReads(int count) {
    for (int nth = 1; nth <= count; ++nth) platform::FailHostCall(platform::HostCall::Read, nth, EACCES);
  }
  platform::RecordFile node;
  std::string record = std::string(256, '?');
};

TEST_F(RetriedReads, SharingFailuresAreWaitedOut) {
  FailReads(3);
  EXPECT_EQ(sys::ReadWithRetry(node, record.data()), 0);
  EXPECT_EQ(clock.waits, 3);
  EXPECT_EQ(record, std::string(256, 'a'));

  // Other results come back at once: the second record is whole, a third is
  // not there.
  EXPECT_EQ(sys::ReadWithRetry(node, record.data()), 0);
  EXPECT_EQ(record, std::string(256, 'b'));
  EXPECT_EQ(sys::ReadWithRetry(node, record.data()), 100);
  EXPECT_EQ(clock.waits, 3);
}

TEST_F(RetriedReads, StillSharingPastTenSecondsStopsTheProgram) {
  FailReads(30);  // twenty reads in the ten seconds, then the last one
  const long readsBefore = platform::HostCallCount(platform::HostCall::Read);
  EXPECT_EQ(platform::HaltCaught([&] { (void)sys::ReadWithRetry(node, record.data()); }), 5);
  EXPECT_EQ(clock.waits, 20);
  EXPECT_EQ(platform::HostCallCount(platform::HostCall::Read) - readsBefore, 21);
  EXPECT_EQ(record, std::string(256, '?'));
}

TEST_F(RetriedReads, LastReadAfterTenSecondsMaySucceed) {
  FailReads(20);
  EXPECT_EQ(sys::ReadWithRetry(node, record.data()), 0);
  EXPECT_EQ(clock.waits, 20);
  EXPECT_EQ(record, std::string(256, 'a'));
}

}  // namespace
