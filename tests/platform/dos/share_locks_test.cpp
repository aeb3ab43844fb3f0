// Share modes: the compatibility table, and the modes enforced between real
// processes (a forked child holds the file open in one mode while this
// process opens it in another).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/dos/dos_files.h"
#include "platform/dos/file_runtime.h"
#include "tests/platform/dos/files_test_util.h"
#include "tests/support/files.h"

namespace {

using files_test::Holder;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

constexpr std::uint8_t Normal = 0x02;  // read/write, compatibility
constexpr std::uint8_t ReadDenyWrite = 0x20;
constexpr std::uint8_t WriteDenyAll = 0x11;
constexpr std::uint8_t ReadDenyNone = 0x40;
constexpr std::uint8_t WriteDenyNone = 0x41;
constexpr std::uint8_t ReadOnlyCompat = 0x00;

TEST(ShareTable, TheDosChart) {
  struct Case {
    std::uint8_t held;
    std::uint8_t fresh;
    bool compatible;
  };
  const Case cases[] = {
      {Normal, Normal, true},  // several nodes keep the ad files open
      {ReadOnlyCompat, Normal, true},
      {Normal, ReadDenyNone, false},
      {ReadDenyNone, Normal, false},
      {ReadDenyNone, ReadDenyNone, true},
      {ReadDenyNone, WriteDenyNone, true},
      {WriteDenyNone, ReadDenyWrite, false},  // the new open denies the held one's writing
      {ReadDenyWrite, ReadDenyNone, true},
      {ReadDenyWrite, WriteDenyNone, false},
      {ReadDenyWrite, ReadDenyWrite, true},
      {WriteDenyAll, ReadDenyNone, false},
      {ReadDenyNone, WriteDenyAll, false},
      {0x21, 0x30, true},           // write deny-write beside read deny-read
      {0x30, 0x30, false},          // read deny-read twice: each denies the other's reading
      {0x03, Normal, false},        // an invalid access
      {0x50, ReadDenyNone, false},  // an invalid sharing field
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::ShareModesCompatible(c.held, c.fresh), c.compatible)
        << std::hex << int(c.held) << " then " << int(c.fresh);
  }
  // The table is symmetric: which open came first never matters between
  // processes that race.
  for (int a = 0; a < 0x50; ++a) {
    for (int b = 0; b < 0x50; ++b) {
      EXPECT_EQ(platform::ShareModesCompatible(a, b), platform::ShareModesCompatible(b, a))
          << std::hex << a << " " << b;
    }
  }
}

using ShareProcessTest = files_test::InTempDir;

// A child opens ADS.DAT with `held` and keeps it open; the answer is what an
// open with `fresh` gives in this process meanwhile.
int OpenBesideChild(std::uint8_t held, std::uint8_t fresh) {
  Holder child(files_test::OpenAndHold("ADS.DAT", held));
  EXPECT_EQ(child.HoldResult(), 0);
  platform::DosHandle h = platform::NoDosHandle;
  const int code = platform::DosOpen("ads.dat", fresh, h);
  if (code == 0) {
    EXPECT_EQ(platform::DosClose(h), 0);
  }
  return code;
}

TEST_F(ShareProcessTest, ConflictsBetweenProcessesGive5) {
  WriteFile("ADS.DAT", "data");
  struct Case {
    std::uint8_t held;
    std::uint8_t fresh;
    int code;
  };
  const Case cases[] = {
      {Normal, Normal, 0},
      {Normal, ReadDenyNone, 5},
      {ReadDenyNone, WriteDenyNone, 0},
      {WriteDenyNone, ReadDenyWrite, 5},
      {ReadDenyWrite, ReadDenyNone, 0},
      {ReadDenyWrite, Normal, 5},
      {WriteDenyAll, ReadDenyNone, 5},
      {WriteDenyAll, Normal, 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OpenBesideChild(c.held, c.fresh), c.code) << std::hex << int(c.held) << " then " << int(c.fresh);
  }
  // Once the holder is gone, its claim is gone with it.
  platform::DosHandle h;
  ASSERT_EQ(platform::DosOpen("ADS.DAT", WriteDenyAll, h), 0);
  EXPECT_EQ(platform::DosClose(h), 0);
}

TEST_F(ShareProcessTest, CreateNeverTruncatesAFileHeldDenyingIt) {
  WriteFile("SFDOORS.DAT", "door info");
  Holder child(files_test::OpenAndHold("SFDOORS.DAT", ReadDenyWrite));
  ASSERT_EQ(child.HoldResult(), 0);
  platform::DosHandle h;
  EXPECT_EQ(platform::DosCreate("SFDOORS.DAT", h), 5);
  platform::TextFile t("SFDOORS.DAT");
  {
    platform::UncheckedIo unchecked;
    t.Rewrite();
    EXPECT_EQ(platform::IoResult(), 5);
  }
  EXPECT_EQ(ReadFile("SFDOORS.DAT"), "door info");
}

TEST_F(ShareProcessTest, HandlesOfOneProcessConflictToo) {
  WriteFile("ADS.DAT", "data");
  platform::DosHandle first;
  ASSERT_EQ(platform::DosOpen("ADS.DAT", ReadDenyWrite, first), 0);
  platform::DosHandle second;
  EXPECT_EQ(platform::DosOpen("ADS.DAT", WriteDenyNone, second), 5);
  ASSERT_EQ(platform::DosOpen("ADS.DAT", ReadDenyNone, second), 0);
  // Closing another handle of the same file keeps the first one's claim (a
  // POSIX process lock would have been dropped by this close).
  EXPECT_EQ(platform::DosClose(second), 0);
  {
    Holder child(files_test::OpenAndHold("ADS.DAT", WriteDenyNone));
    EXPECT_EQ(child.HoldResult(), 5);
  }
  EXPECT_EQ(platform::DosClose(first), 0);
  EXPECT_EQ(OpenBesideChild(WriteDenyNone, ReadDenyNone), 0);
}

TEST_F(ShareProcessTest, RecordFileResetUsesTheModeByte) {
  WriteFile("SFNODE.DAT", "node");
  Holder child(files_test::OpenAndHold("SFNODE.DAT", Normal));
  ASSERT_EQ(child.HoldResult(), 0);
  platform::RecordFile f("SFNODE.DAT", 1);
  platform::UncheckedIo unchecked;
  platform::SetFileMode(ReadDenyNone);
  f.Reset();
  EXPECT_EQ(platform::IoResult(), 5);
  platform::SetFileMode(platform::NormalFileMode);
  f.Reset();
  EXPECT_EQ(platform::IoResult(), 0);
  EXPECT_TRUE(f.IsOpen());
}

}  // namespace
