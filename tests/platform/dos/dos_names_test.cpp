// DOS names on real files: the drive mapping, '\' as separator, the
// case-insensitive lookup, devices, and the codes for bad names.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <string>

#include "platform/core/runtime.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_system.h"
#include "platform/dos/file_runtime.h"
#include "tests/platform/dos/files_test_util.h"
#include "tests/support/files.h"

namespace {

using files_test::ScopedEnv;
using testing_support::FileExists;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

using NamesTest = files_test::InTempDir;

TEST_F(NamesTest, MappingTable) {
  ScopedEnv c("KIOSKA_DRIVE_C", "/srv/bbs");
  ScopedEnv d("KIOSKA_DRIVE_D", "/srv/files/");
  // Unsetting the variable keeps a value from the caller's environment out of the unmapped case.
  ScopedEnv e("KIOSKA_DRIVE_E", std::nullopt);
  platform::SetStartDirectoryForTest("/home/door");
  struct Case {
    const char* dos;
    const char* host;
  };
  const Case cases[] = {
      {"C:\\SFSYSTEM.DAT", "/srv/bbs/SFSYSTEM.DAT"},
      {"c:\\sf\\work\\CALLERS.LOG", "/srv/bbs/sf/work/CALLERS.LOG"},
      {"D:\\X.TXT", "/srv/files/X.TXT"},  // a trailing '/' of the mapping is dropped
      {"C:", "/srv/bbs"},
      {"E:\\PRIVATE.LOG", "/home/door/PRIVATE.LOG"},  // unmapped: the start directory
      {"/srv/sf\\SFSYSTEM.DAT", "/srv/sf/SFSYSTEM.DAT"},
      {"KIOSKA.PTR", "KIOSKA.PTR"},
      {"sub\\ads1.txt", "sub/ads1.txt"},
  };
  // The mapping works on the text alone: "C:" gives way to its directory, each '\' turns into '/',
  // and letters keep their case. A name with no drive stays relative.
  for (const Case& k : cases) EXPECT_EQ(platform::MapDosName(k.dos), k.host) << k.dos;
  // The ScopedEnv guards put back only the variables. The start directory set above has no guard,
  // hence this call at the end.
  platform::NoteStartDirectory();
}

TEST_F(NamesTest, ExistingNamesAreFoundWhateverTheirCase) {
  mkdir("Sub", 0755);
  mkdir("Sub/Deeper", 0755);
  WriteFile("kioska.ptr", "ptr");
  WriteFile("Sub/Deeper/Kios.Dat", "cmd");
  // With C: mapped to the test's own directory, the drive names and the relative names lead to the
  // same two files.
  ScopedEnv c("KIOSKA_DRIVE_C", dir_.path());
  const char* names[] = {
      "KIOSKA.PTR",           "kioska.ptr", "C:\\KIOSKA.PTR", "SUB\\DEEPER\\KIOS.DAT", "c:\\sub\\deeper\\kios.dat",
      "./Sub/deeper/KIOS.DAT"};
  for (const char* name : names) {
    platform::DosHandle h = platform::NoDosHandle;
    ASSERT_EQ(platform::DosOpen(name, platform::AccessRead, h), 0) << name;
    char buf[3];
    std::size_t done = 0;
    EXPECT_EQ(platform::DosRead(h, buf, 3, done), 0);
    // Both files hold exactly three bytes, "ptr" and "cmd", so one expected count fits every name.
    EXPECT_EQ(done, 3u) << name;
    EXPECT_EQ(platform::DosClose(h), 0);
  }
  // A create finds the existing file too (one file, truncated, name kept) ...
  platform::DosHandle h;
  ASSERT_EQ(platform::DosCreate("KIOSKA.PTR", h), 0);
  EXPECT_EQ(platform::DosClose(h), 0);
  EXPECT_EQ(ReadFile("kioska.ptr"), "");
  EXPECT_FALSE(FileExists(dir_ / "KIOSKA.PTR"));
  // ... and a new file gets the name as the door spells it.
  ASSERT_EQ(platform::DosCreate("sub\\ads1.txt", h), 0);
  EXPECT_EQ(platform::DosClose(h), 0);
  EXPECT_TRUE(FileExists("Sub/ads1.txt"));
}

TEST_F(NamesTest, BadNamesGiveTheirCodes) {
  WriteFile("PLAIN.TXT", "x");
  struct Case {
    // A std::string, not a char pointer, so that the last case can carry a zero byte inside its
    // three characters.
    std::string name;
    int code;
  };
  const Case cases[] = {
      {"MISSING.DAT", 2},
      {"NODIR\\FILE.DAT", 3},
      {"PLAIN.TXT\\FILE.DAT", 3},  // a file on the way is no directory
      {std::string(300, 'A'), 3},  // a name too long
      {"DIR" + std::string(5000, 'x') + "\\F", 3},
      {"", 2},
      {std::string("A\0B", 3), 13},
  };
  for (const Case& c : cases) {
    platform::DosHandle h = platform::NoDosHandle;
    // The message shows at most 40 characters, since one of the names runs to more than 5000.
    EXPECT_EQ(platform::DosOpen(c.name, 2, h), c.code) << c.name.substr(0, 40);
    // A failed open leaves the caller's handle at NoDosHandle.
    EXPECT_EQ(h, platform::NoDosHandle);
  }
  // Checked, a bad name stops with its code; unchecked, it is the I/O result.
  platform::RecordFile f("NODIR\\KIOSKA.PTR", 296);
  EXPECT_EQ(platform::HaltCaught([&] { f.Rewrite(); }), 3);
  // From here to the end of the test a failing file operation no longer stops the program but
  // leaves its code for IoResult.
  platform::UncheckedIo unchecked;
  f.Reset();
  EXPECT_EQ(platform::IoResult(), 3);
  platform::DosHandle h;
  // The low bits of the mode hold the access (0 to 2) and the high digit the sharing (0 to 40h).
  // Each of these two modes breaks one field only: 52h has the valid access 2.
  EXPECT_EQ(platform::DosOpen("PLAIN.TXT", 0x03, h), 12);  // access 3
  EXPECT_EQ(platform::DosOpen("PLAIN.TXT", 0x52, h), 12);  // sharing 50h
  mkdir("ADIR", 0755);
  EXPECT_EQ(platform::DosOpen("adir", 0, h), 5);
  EXPECT_EQ(platform::DosCreate("ADIR", h), 5);
}

TEST_F(NamesTest, DevicesNeverBecomeFiles) {
  const char* names[] = {"NUL", "nul", "NUL.TXT", "sub\\NUL", "NUL:"};
  // The last part of the name decides, without its extension or colon. "sub\NUL" opens although no
  // directory sub exists here.
  for (const char* name : names) {
    platform::DosHandle h;
    ASSERT_EQ(platform::DosCreate(name, h), 0) << name;
    EXPECT_TRUE(platform::DosIsDevice(h));
    std::size_t done = 0;
    // The device accepts all four bytes and keeps none: the read that follows succeeds with a
    // count of 0, which is how end of file looks.
    EXPECT_EQ(platform::DosWrite(h, "gone", 4, done), 0);
    EXPECT_EQ(done, 4u);
    char buf[4];
    EXPECT_EQ(platform::DosRead(h, buf, 4, done), 0);
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(platform::DosClose(h), 0);
  }
  platform::DosHandle con;
  ASSERT_EQ(platform::DosOpen("CON", platform::AccessWrite, con), 0);
  EXPECT_TRUE(platform::DosIsDevice(con));
  EXPECT_EQ(platform::DosClose(con), 0);
  EXPECT_EQ(platform::DosDelete("NUL"), 5);
  // Nothing of those names appeared in the directory.
  platform::DosSearch s;
  // Code 18 means no match. Directories are asked for as well, so a stray "sub" would show up too.
  EXPECT_EQ(platform::DosFindFirst("*.*", platform::AttrDirectory, s), 18);
}

TEST_F(NamesTest, SearchFindsByPatternWithPackedLocalTime) {
  ScopedEnv tz("TZ", "UTC");
  // The C library has to be told to look at TZ again before local times follow the new value.
  tzset();
  mkdir("SubDir", 0755);
  WriteFile("sfdoors.dat", "12345");
  WriteFile("SFMAIN.DAT", "1");
  WriteFile("other.txt", "1");
  // 1995-03-07 14:25:36 UTC
  const timespec times[2] = {{794586336, 0}, {794586336, 0}};
  utimensat(AT_FDCWD, "sfdoors.dat", times, 0);

  platform::DosSearch s;
  ASSERT_EQ(platform::DosFindFirst("SFDOORS.DAT", 0, s), 0);
  EXPECT_EQ(s.name, "sfdoors.dat");
  EXPECT_EQ(s.size, 5);
  // The year counts from 1980 in the bits from 9 up, the month starts at bit 5 and the day at bit
  // 0: 15 << 9 | 3 << 5 | 7 = 0x1E67.
  const std::uint32_t date = (1995 - 1980) << 9 | 3 << 5 | 7;
  // Seconds are kept in steps of two, so 36 is stored as 18 and the word is 0x7332. An odd second
  // could not be told from the even one before it.
  const std::uint32_t time = 14 << 11 | 25 << 5 | 36 / 2;
  EXPECT_EQ(s.packedTime, date << 16 | time);
  EXPECT_EQ(s.attributes & platform::AttrDirectory, 0);
  EXPECT_EQ(platform::DosFindNext(s), 18);

  ASSERT_EQ(platform::DosFindFirst("sf*.DAT", 0, s), 0);
  // 'S' (0x53) sorts before 's' (0x73), so the upper-case name comes first although "sfdoors"
  // precedes "sfmain" in the alphabet.
  EXPECT_EQ(s.name, "SFMAIN.DAT");  // byte order of host names
  ASSERT_EQ(platform::DosFindNext(s), 0);
  EXPECT_EQ(s.name, "sfdoors.dat");
  EXPECT_EQ(platform::DosFindNext(s), 18);

  EXPECT_EQ(platform::DosFindFirst("SUBDIR", 0, s), 18);  // directories only when asked
  ASSERT_EQ(platform::DosFindFirst("SUBDIR", platform::AttrDirectory, s), 0);
  EXPECT_EQ(s.attributes & platform::AttrDirectory, platform::AttrDirectory);
  // A missing directory gives 3, while a directory that holds no match gives 18.
  EXPECT_EQ(platform::DosFindFirst("NOSUCH\\*.*", 0, s), 3);
  EXPECT_EQ(platform::DosFindFirst("SFFILE.DAT", 0, s), 18);

  // The clamps at the ends of the DOS calendar.
  EXPECT_EQ(platform::DosPackedTimeOf(0), 0x00210000u);
  tzset();
}

}  // namespace
