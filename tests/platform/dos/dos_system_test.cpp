// The command tail, the DOS current directory and the DOS version seam.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/dos/dos_files.h"
#include "platform/dos/dos_system.h"
#include "tests/platform/dos/files_test_util.h"
#include "tests/support/files.h"

namespace {

using files_test::ScopedEnv;
using testing_support::TempDir;

TEST(CommandTail, QuotingRule) {
  struct Case {
    const char* argument;
    const char* inTail;
  };
  const Case cases[] = {
      {"/LOG=/srv/bbs/callers-log.txt", "/LOG=\"/srv/bbs/callers-log.txt\""},
      {"-log:/srv/bbs/log", "-log:\"/srv/bbs/log\""},
      {"/LOG=C:\\MY-LOG.TXT", "/LOG=\"C:\\MY-LOG.TXT\""},
      {"/cmdline=my file.txt", "/cmdline=\"my file.txt\""},
      {"/LOG=C:\\BBS\\DOOR.LOG", "/LOG=C:\\BBS\\DOOR.LOG"},  // nothing that ends a value
      {"/LOG=\"/a b\"", "/LOG=\"/a b\""},                    // quoted already
      {"/LOG='/a-b'", "/LOG='/a-b'"},
      {"/ANSI", "/ANSI"},
      {"-L", "-L"},
      {"/DAT=", "/DAT="},
      {"/srv/bbs/x=y z", "/srv/bbs/x=y z"},  // not a switch name
      {"plain/word", "plain/word"},
  };
  // A value is quoted when it follows '=' or ':' after a switch name and contains '/', '-' or a
  // space, each of which would otherwise end it. In "/srv/bbs/x=y z" a further '/' comes before
  // the '=', so that text is no switch name and stays as it is.
  for (const Case& c : cases) EXPECT_EQ(platform::TailArgument(c.argument), c.inTail) << c.argument;

  EXPECT_EQ(platform::BuildCommandTail({}), "");
  // Every argument gets a space in front, so a tail that is not empty begins with one.
  EXPECT_EQ(platform::BuildCommandTail({"/L", "/LOG=/var/log/x.log", "/ANSI"}), " /L /LOG=\"/var/log/x.log\" /ANSI");
  const char* argv[] = {"kioska", "/NOLOG", "/DAT=/tmp/SF DOORS.DAT"};
  // The first entry is the program's own name and does not appear in the tail.
  platform::SetProgramArguments(3, argv);
  EXPECT_EQ(platform::CommandTail(), " /NOLOG /DAT=\"/tmp/SF DOORS.DAT\"");
}

TEST(DosCurrentDirectory, AsDosShowsIt) {
  TempDir dir;
  mkdir((dir / "sf").c_str(), 0755);
  mkdir((dir / "sf/Work").c_str(), 0755);
  ScopedEnv c("KIOSKA_DRIVE_C", dir.path());
  ScopedEnv d("KIOSKA_DRIVE_D", dir.path() + "/sf/");  // the longest mapping wins
  {
    testing_support::ScopedChdir cd(dir.path());
    EXPECT_EQ(platform::DosCurrentDirectory(), "C:\\");
  }
  {
    testing_support::ScopedChdir cd(dir / "sf/Work");
    // sf/Work lies under both mappings. D: matches the longer part of the path, which leaves only
    // "Work".
    EXPECT_EQ(platform::DosCurrentDirectory(), "D:\\Work");
    // A drive-relative name lies in the current directory when it is on the drive.
    EXPECT_EQ(platform::MapDosName("D:ADS1.TXT"), "ADS1.TXT");
    // The directory is shown as D:, yet it also lies under the mapping of C:, so this name stays
    // relative too.
    EXPECT_EQ(platform::MapDosName("C:ADS1.TXT"), "ADS1.TXT");
  }
  // Guards end in reverse order: this one first puts back the mapping set by d, and d then
  // restores what stood before the test.
  ScopedEnv none("KIOSKA_DRIVE_D", std::nullopt);
  {
    testing_support::ScopedChdir cd(dir / "sf/Work");
    EXPECT_EQ(platform::DosCurrentDirectory(), "C:\\sf\\Work");
  }
  ScopedEnv noC("KIOSKA_DRIVE_C", std::nullopt);
  testing_support::ScopedChdir cd(dir / "sf");
  EXPECT_EQ(platform::DosCurrentDirectory(), dir.path() + "/sf");  // unmapped: the host path
}

TEST(DosVersion, HostAnswersFiveAndTestsMaySetAnother) {
  EXPECT_EQ(platform::DosVersion().major, 5);
  EXPECT_EQ(platform::DosVersion().minor, 0);
  platform::SetDosVersionForTest(2, 11);
  EXPECT_EQ(platform::DosVersion().major, 2);
  // The version set above is shared by the whole process; without the reset, later tests would go
  // on seeing 2.11.
  platform::ResetDosVersionForTest();
  EXPECT_EQ(platform::DosVersion().major, 5);
}

}  // namespace
