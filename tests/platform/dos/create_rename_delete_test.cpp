// Create if missing (racing nodes), rename that never replaces, delete.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/dos/dos_files.h"
#include "platform/dos/file_runtime.h"
#include "tests/platform/dos/files_test_util.h"
#include "tests/support/files.h"

namespace {

using testing_support::FileExists;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

using FilesTest = files_test::InTempDir;

TEST_F(FilesTest, CreateIfMissingRacingNodesMakeOneFileAndTruncateNothing) {
  constexpr int Nodes = 8;
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  std::vector<pid_t> nodes;
  for (int n = 0; n < Nodes; ++n) {
    const pid_t pid = fork();
    if (pid == 0) {
      // A read on the pipe sees end of file only once no process holds the write end, so every
      // child has to close its inherited copy; one left open would keep all of them waiting.
      close(gate[1]);
      char b;
      [[maybe_unused]] ssize_t r = read(gate[0], &b, 1);  // all start at once
      platform::RecordFile f("KIOSKA.USR", 1);
      const bool created = f.CreateIfMissing();
      // Every node appends its mark; the creator writes its first.
      f.LockAppend();
      // The size is asked for only after LockAppend. Two nodes that both saw size 3 would both
      // write at 3, and one mark would be lost.
      f.Seek(f.FileSize());
      const char mark = static_cast<char>(created ? 'C' : 'o');
      f.Write(&mark);
      f.Close();
      // _exit ends the child here, so it never runs on into the parent's checks or its exit
      // handlers. The codes 10 and 20 stay apart from the usual 0 and 1.
      _exit(created ? 10 : 20);
    }
    nodes.push_back(pid);
  }
  close(gate[0]);
  close(gate[1]);  // the end of the pipe releases every node
  int creators = 0;
  int openers = 0;
  for (pid_t pid : nodes) {
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    // Each comparison adds 0 or 1. A child that ended with some other code counts in neither sum,
    // so the totals below would expose it.
    creators += WEXITSTATUS(status) == 10;
    openers += WEXITSTATUS(status) == 20;
  }
  EXPECT_EQ(creators, 1);
  EXPECT_EQ(openers, Nodes - 1);
  // No node's create emptied what another had written: all marks are there.
  const std::string data = ReadFile("KIOSKA.USR");
  EXPECT_EQ(data.size(), static_cast<std::size_t>(Nodes));
  EXPECT_EQ(std::count(data.begin(), data.end(), 'C'), 1);
}

TEST_F(FilesTest, CreateIfMissingOpensAnExistingFileWhateverItsCase) {
  WriteFile("kioska.ptr", "old ads");
  platform::RecordFile f("KIOSKA.PTR", 1);
  EXPECT_FALSE(f.CreateIfMissing());
  EXPECT_TRUE(f.IsOpen());
  // With a record size of 1, FileSize counts bytes, and "old ads" has 7.
  EXPECT_EQ(f.FileSize(), 7);
  f.Close();
  EXPECT_EQ(ReadFile("kioska.ptr"), "old ads");
  EXPECT_FALSE(FileExists("KIOSKA.PTR"));
  platform::RecordFile g("NEW.LOG", 1);
  EXPECT_TRUE(g.CreateIfMissing());
  g.Close();
  EXPECT_EQ(ReadFile("NEW.LOG"), "");
}

TEST_F(FilesTest, RenameNeverReplaces) {
  WriteFile("KIOSKA.DAT", "version 3 ads");
  WriteFile("okioska.dat", "older copy");
  mkdir("Sub", 0755);
  struct Case {
    const char* from;
    const char* to;
    int code;
  };
  const Case cases[] = {
      {"KIOSKA.DAT", "OKIOSKA.DAT", 5},  // the target exists (in another case)
      {"KIOSKA.DAT", "okioska.dat", 5},  {"MISSING.DAT", "X.DAT", 2}, {"NODIR\\A.DAT", "X.DAT", 3},
      {"KIOSKA.DAT", "NODIR\\X.DAT", 3}, {"KIOSKA.DAT", "NUL", 5},
  };
  // The cases share one directory and run in order. Each has to fail without moving anything,
  // since later ones name KIOSKA.DAT again.
  for (const Case& c : cases) {
    EXPECT_EQ(platform::DosRename(c.from, c.to), c.code) << c.from << " -> " << c.to;
  }
  EXPECT_EQ(ReadFile("KIOSKA.DAT"), "version 3 ads");
  EXPECT_EQ(ReadFile("okioska.dat"), "older copy");
  // A free target: the file moves, found by any case, into a directory too.
  ASSERT_EQ(platform::DosRename("kioska.dat", "SUB\\OKIOSKA.DAT"), 0);
  EXPECT_FALSE(FileExists("KIOSKA.DAT"));
  EXPECT_EQ(ReadFile("Sub/OKIOSKA.DAT"), "version 3 ads");
}

TEST_F(FilesTest, DeleteCodes) {
  WriteFile("kiocvt.exe", "x");
  mkdir("ADIR", 0755);
  EXPECT_EQ(platform::DosDelete("KIOCVT.EXE"), 0);
  EXPECT_FALSE(FileExists("kiocvt.exe"));
  // The directory is there but the file is now gone, which gives 2; a missing directory on the way
  // gives 3 instead.
  EXPECT_EQ(platform::DosDelete("KIOCVT.EXE"), 2);
  EXPECT_EQ(platform::DosDelete("NODIR\\KIOCVT.EXE"), 3);
  EXPECT_EQ(platform::DosDelete("ADIR"), 5);
  EXPECT_TRUE(FileExists("ADIR"));
}

TEST_F(FilesTest, AReadOnlyFileIsReadButNeverWrittenTruncatedOrDeleted) {
  WriteFile("SFSYSTEM.DAT", "board");
  chmod("SFSYSTEM.DAT", 0444);
  // POSIX decides an unlink by the rights on the directory, not on the file. With 0777 the host
  // itself would let the child remove the read-only file.
  chmod(dir_.path().c_str(), 0777);
  // Root may write anything: the child drops to nobody, as the door on a
  // board would run.
  const pid_t pid = fork();
  if (pid == 0) {
    // The group goes first, because after setuid the process no longer has the right to change it.
    // Exit code 99 cannot be mistaken for the 15 expected below.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(99);
    platform::DosHandle h;
    // A failed expectation in the child would not reach the parent, so each check that holds sets
    // one bit: 1 + 2 + 4 + 8 = 15. An exit code of 11 would mean that only the create check
    // failed.
    int codes = 0;
    if (platform::DosOpen("sfsystem.dat", 0x40, h) == 0) codes |= 1;
    if (platform::DosOpen("SFSYSTEM.DAT", 2, h) == 5) codes |= 2;
    if (platform::DosCreate("SFSYSTEM.DAT", h) == 5) codes |= 4;
    if (platform::DosDelete("SFSYSTEM.DAT") == 5) codes |= 8;
    _exit(codes);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 15);
  EXPECT_EQ(ReadFile("SFSYSTEM.DAT"), "board");
}

}  // namespace
