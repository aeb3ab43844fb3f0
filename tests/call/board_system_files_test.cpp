// The sysop test and the choice of the door information file, in-process on
// real files in a temporary board directory.
#include <gtest/gtest.h>
#include <utime.h>

#include "call/command_line.h"
#include "call/door_info.h"
#include "call/board_system_files.h"
#include "tests/support/files.h"
#include "tests/support/session.h"

namespace {

using testing_support::TempDir;

TEST(IsSysop, LevelBoundariesAndReadOnce) {
  TempDir dir;
  testing_support::WriteBoardSystemFiles(dir.path(), dir.path(), dir.path(), 100);
  const std::string spitfire = dir.path() + "/";
  call::ForgetHostSystemForTest();
  struct Case {
    std::int32_t level;
    bool sysop;
  };
  for (const Case c :
       {Case{99, false}, Case{100, true}, Case{65535, true}, Case{65636, true}, Case{65635, false}, Case{0, false}}) {
    EXPECT_EQ(call::IsSysop(spitfire, c.level), c.sysop) << c.level;
  }
  // Read once: the answers stay when the files are gone.
  std::remove((dir / "SFNODE.DAT").c_str());
  std::remove((dir / "SFSYSTEM.DAT").c_str());
  EXPECT_TRUE(call::IsSysop(spitfire, 100));
  call::ForgetHostSystemForTest();
  EXPECT_FALSE(call::IsSysop(spitfire, 65535));
}

TEST(IsSysop, SystemPathGetsItsBackslashAndShortFilesLoadNothing) {
  TempDir dir;
  // A system path without its closing separator still finds SFSYSTEM.DAT.
  testing_support::WriteBoardSystemFiles(dir.path(), dir.path(), dir.path(), 50);
  call::ForgetHostSystemForTest();
  EXPECT_TRUE(call::IsSysop(dir.path() + "\\", 50));
  EXPECT_EQ(call::HostSystem().systemPath, dir.path());

  // Without the trailing separator the node file's name runs together with
  // the directory, the open fails and nobody is the sysop.
  call::ForgetHostSystemForTest();
  EXPECT_FALSE(call::IsSysop(dir.path(), 65535));

  // A system file shorter than a record loads nothing.
  testing_support::WriteFile(dir / "SFSYSTEM.DAT", std::string(100, '\0'));
  call::ForgetHostSystemForTest();
  EXPECT_FALSE(call::IsSysop(dir.path() + "/", 65535));
  EXPECT_FALSE(call::HostSystem().loaded);
}

void Touch(const std::string& path, time_t when) {
  testing_support::WriteFile(path, "x\r\n");
  utimbuf t{when, when};
  ASSERT_EQ(utime(path.c_str(), &t), 0);
}

TEST(DoorInfoFileName, NewestWinsEarlierNameOnTies) {
  TempDir dir;
  testing_support::ScopedChdir in(dir.path());
  call::CommandLine = "";
  EXPECT_EQ(call::DoorInfoFileName(), "SFDOORS.DAT");  // none exists
  const time_t base = 1700000000;
  Touch(dir / "SFDOORS.DAT", base);
  Touch(dir / "SFMESS.DAT", base + 60);
  EXPECT_EQ(call::DoorInfoFileName(), "SFMESS.DAT");
  Touch(dir / "SFMESS.DAT", base);
  EXPECT_EQ(call::DoorInfoFileName(), "SFDOORS.DAT");  // equal stamps: the earlier name
  Touch(dir / "sffile.dat", base + 120);               // found whatever its case
  EXPECT_EQ(call::DoorInfoFileName(), "SFFILE.DAT");
  call::CommandLine = " /DAT=OTHER.DAT";
  EXPECT_EQ(call::DoorInfoFileName(), "OTHER.DAT");
  call::CommandLine = " /DAT";
  EXPECT_EQ(call::DoorInfoFileName(), "SFFILE.DAT");
  call::CommandLine = "";
}

TEST(FindSpitfirePath, SwitchThenEnvironmentThenBoardProgram) {
  TempDir dir;
  testing_support::ScopedChdir in(dir.path());
  struct Case {
    const char* line;
    const char* path;
  };
  for (const Case c : {Case{" /P=C:\\SF", "C:\\SF\\"}, Case{" /P=C:\\", "C:\\"}, Case{" /P=C:", "C:"},
                       Case{" /P=\"/srv/sf\"", "/srv/sf\\"}}) {
    call::CommandLine = c.line;
    EXPECT_EQ(call::FindSpitfirePath(), c.path) << c.line;
  }
  call::CommandLine = "";
  unsetenv("SFPATH");
  EXPECT_EQ(call::FindSpitfirePath(), "");
  testing_support::WriteFile(dir / "SPITFIRE.EXE", "");
  EXPECT_EQ(call::FindSpitfirePath(), dir.path() + "\\");
  setenv("SFPATH", "D:\\BOARD", 1);
  EXPECT_EQ(call::FindSpitfirePath(), "D:\\BOARD\\");
  unsetenv("SFPATH");
}

}  // namespace
