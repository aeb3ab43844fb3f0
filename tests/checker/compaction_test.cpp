// Compaction through the real door and beside it: every live ad reads the
// same before and after, a compaction is refused while a door runs, a door
// waits for a compaction and then gives up, a half-finished compaction keeps
// the door out, and kiocheck --compact killed at each of its steps leaves a
// board the door opens and kiocheck passes.
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "platform/dos/held_lock.h"
#include "tests/checker/checker_fixture.h"
#include "tests/e2e/write_fixture.h"

namespace {

using checker_test::Kiocheck;
using testing_support::FileExists;
using testing_support::ReadFile;
using testing_support::WriteFile;
using write_test::Board;
using write_test::Caller;
using write_test::MenuPrompt;

const std::string ViewMore = "View More Ads [Y/n]? ";
const std::string More = "More: <S>top, <N>onStop, < ENTER > to continue? ";
const std::string NoMore = "No more data to view...";

// Every live ad as the door shows it in a full scan from ad 1, with the
// minutes left (which tick) taken out.
std::string ScanAll(Board& board) {
  auto caller = board.AtMenu();
  if (!caller->At(MenuPrompt, "1") || !caller->At("Enter Choice [A C K T U Q]: ", "a") ||
      !caller->At("<ENTER>=Last ad you read: ", "1\r")) {
    return "<no scan>";
  }
  const std::size_t start = caller->Received().size();
  std::size_t from = start;
  std::size_t at = 0;
  while (true) {
    const int found = checker_test::WaitForAny(caller->Door(), from, {ViewMore, More, NoMore}, at);
    if (found < 0) return "<scan stalled>" + caller->Received().substr(start);
    if (found == 2) break;
    from = at + (found == 0 ? ViewMore : More).size();
    caller->Send(found == 0 ? "y" : "\r");
  }
  std::string shown = caller->Received().substr(start, at - start);
  caller->Expect(MenuPrompt);
  write_test::QuitAtMenu(*caller);
  return std::regex_replace(shown, std::regex("\\([0-9]+ minutes left\\)"), "(minutes left)");
}

// A board that has lived: an edited ad whose old lines stay behind, a
// deleted ad, an ad without text, and one whose line count reaches past the
// end of KIOSKA.DAT (shown with its missing lines empty).
void WriteLivedBoard(Board& board) {
  ads_test::Database db;
  db.Add({.title = "Seed ad", .author = "Kioska Door", .category = 5, .lines = {"seed line"}});
  db.Add({.title = "Bike for sale", .lines = {"A good bike.", "Red, three gears."}, .contacts = {"Jo", "555-1212"}});
  db.Add({.title = "Edited ad", .category = 2, .lines = {"first version"}});
  db.Add({.title = "Deleted ad", .lines = {"gone", "for now"}, .deleted = 1});
  db.Add({.title = "No text at all", .category = 3});
  db.Add({.title = "Edited ad, now", .category = 2, .lines = {"second version", "with \x82 and \xB0"}});
  db.headers[2] = db.headers[5];  // the edit stored its text anew; the first version is unused
  db.headers.pop_back();
  db.Add({.title = "Reaching past the end", .category = 4, .lines = {"last line one", "last line two"}});
  db.headers.back().lineCount = 5;
  db.Write(board.dir.path());
}

TEST(Compaction, EveryLiveAdReadsTheSameThroughTheDoor) {
  Board board;
  WriteLivedBoard(board);
  const std::string before = ScanAll(board);
  ASSERT_NE(before.find("Reaching past the end"), std::string::npos) << before;
  const std::string oldText = board.File("KIOSKA.DAT");

  auto run = Kiocheck({"--compact", board.dir.path()});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("Compacted: 6 ads and 10 text lines became 6 ads and 12 text lines"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("0 bytes in text lines no ad uses"), std::string::npos) << run.out;
  EXPECT_EQ(board.File("KIOSKA.DAT.bak"), oldText);
  EXPECT_FALSE(FileExists(board.dir / "KIOSKA.CMP"));
  EXPECT_EQ(ScanAll(board), before);
  // The deleted ad kept its text: un-deleting it still works.
  const auto headers = board.Headers();
  ASSERT_EQ(headers.size(), 6u);
  EXPECT_EQ(board.TextOf(headers[3]), (std::vector<std::string>{"gone", "for now"}));

  run = Kiocheck({"--purge-deleted", board.dir.path()});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("1 deleted ad(s) purged; ad numbers changed:\n  ad 5 is now ad 4\n  ad 6 is now ad 5\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(board.Headers().size(), 5u);
  const std::regex number("RECORD #[0-9]+");
  EXPECT_EQ(std::regex_replace(ScanAll(board), number, "RECORD #"), std::regex_replace(before, number, "RECORD #"));
}

TEST(Compaction, IsRefusedWhileADoorWaitsAtItsMenu) {
  Board board;
  WriteLivedBoard(board);
  const std::string pointer = board.File("KIOSKA.PTR");
  auto caller = board.AtMenu();
  ASSERT_TRUE(caller->Expect(MenuPrompt));
  auto run = Kiocheck({"--compact", board.dir.path()});
  EXPECT_EQ(run.status, 2) << run.out;
  EXPECT_NE(run.out.find("a door is running on this board (KIOSKA.RUN is held): the ads cannot be compacted now"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(board.File("KIOSKA.PTR"), pointer);
  EXPECT_FALSE(FileExists(board.dir / "KIOSKA.PTR.new"));
  // A plain check goes on beside the door.
  EXPECT_EQ(Kiocheck({board.dir.path()}).status, 1);
  EXPECT_TRUE(write_test::QuitAtMenu(*caller));
  run = Kiocheck({"--compact", board.dir.path()});
  EXPECT_EQ(run.status, 0) << run.out;
}

TEST(Compaction, ADoorWaitsForItThenGoesOn) {
  Board board;
  WriteLivedBoard(board);
  platform::HeldFileLock compaction;
  ASSERT_EQ(compaction.Take(board.dir / "KIOSKA.RUN", platform::HeldLockKind::Exclusive, 0), 0);
  auto caller = board.Call();
  EXPECT_FALSE(caller->Door().WaitFor("Press any key to continue...", 1500)) << caller->Received();
  compaction.Release();
  EXPECT_TRUE(caller->At("Press any key to continue...", "x")) << caller->Received();
  EXPECT_TRUE(write_test::QuitAtMenu(*caller));
}

TEST(Compaction, ADoorGivesUpAfterAMinute) {
#ifdef KIOSKA_SANITIZED
  GTEST_SKIP() << "libfaketime cannot be preloaded into the sanitized build";
#endif
  Board board;
  WriteLivedBoard(board);
  platform::HeldFileLock compaction;
  ASSERT_EQ(compaction.Take(board.dir / "KIOSKA.RUN", platform::HeldLockKind::Exclusive, 0), 0);
  // A fast clock: the minute passes in well under a second.
  auto caller = board.Call(write_test::DoorInfoFile{}, {"/NOLOG"}, {"faketime", "-f", "+0 x200"});
  EXPECT_TRUE(caller->Expect("\r\nThe ads are being maintained - please try again later.\r\n")) << caller->Received();
  EXPECT_EQ(caller->Door().Wait(), 1);
  EXPECT_EQ(caller->Received().find("Press any key"), std::string::npos);
}

TEST(Compaction, AnUnfinishedOneKeepsTheDoorOut) {
  Board board;
  WriteLivedBoard(board);
  WriteFile(board.dir / "KIOSKA.CMP", "");
  auto caller = board.Call();
  EXPECT_TRUE(caller->Expect("The ads are being maintained - please try again later.")) << caller->Received();
  EXPECT_EQ(caller->Door().Wait(), 1);
}

// ---------------------------------------------------------------- killed while compacting

struct KillPoint {
  const char* call;  // the system call at whose entry kiocheck gets SIGKILL
  int nth;
};
void PrintTo(const KillPoint& k, std::ostream* os) { *os << k.call << " " << k.nth; }

class KilledCompaction : public ::testing::TestWithParam<KillPoint> {};

TEST_P(KilledCompaction, LeavesABoardTheDoorOpensAndKiocheckPasses) {
  Board board;
  WriteLivedBoard(board);
  // A second compaction is the one killed, so that old .bak files are there
  // to be replaced too.
  ASSERT_EQ(Kiocheck({"--compact", board.dir.path()}).status, 0);
  const auto exported = Kiocheck({"--export", board.dir.path()});
  const std::string ads = std::to_string(board.Headers().size());
  const std::string call = GetParam().call;
  std::string command = "strace -f -o /dev/null -e trace=" + call + " -e inject=" + call +
                        ":signal=KILL:when=" + std::to_string(GetParam().nth) + " " + checker_test::KiocheckBin +
                        " --compact " + testing_support::ShellQuote(board.dir.path()) + " >/dev/null 2>&1";
  int status = 0;
  testing_support::RunCommand(command, &status);
  // Recovery first (the door stays out until then), then a clean check.
  const auto check = Kiocheck({board.dir.path()});
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_EQ(Kiocheck({"--export", board.dir.path()}).out, exported.out);
  for (const char* leftover : {"KIOSKA.CMP", "KIOSKA.PTR.new", "KIOSKA.DAT.new"}) {
    EXPECT_FALSE(FileExists(board.dir / leftover)) << leftover;
  }
  auto caller = board.Call();
  ASSERT_TRUE(caller->At("Press any key to continue...", "x")) << caller->Received();
  EXPECT_TRUE(caller->Expect("There are " + ads + " ads on this database;")) << caller->Received();
  EXPECT_TRUE(write_test::QuitAtMenu(*caller));
}

// Each step of the journal: the writes of the new files and the marker, the
// commits, the renames and the removals, and one past the last of each.
const KillPoint KillPoints[] = {{"write", 1},     {"write", 2},     {"write", 3},     {"write", 4},
                                {"fsync", 1},     {"fsync", 2},     {"fsync", 3},     {"fsync", 4},
                                {"fsync", 5},     {"fsync", 6},     {"fsync", 7},     {"renameat2", 1},
                                {"renameat2", 2}, {"renameat2", 3}, {"renameat2", 4}, {"renameat2", 5},
                                {"unlink", 1},    {"unlink", 2},    {"unlink", 3},    {"unlink", 4}};
INSTANTIATE_TEST_SUITE_P(Compaction, KilledCompaction, ::testing::ValuesIn(KillPoints), [](const auto& info) {
  return std::string(info.param.call) + std::to_string(info.param.nth);
});

}  // namespace
