// The ad database as a caller meets it: the real door started as a board
// starts it, the caller on a socket as COM1, the exact bytes received and the
// files left on disk.
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <string>

#include "tests/ads/ad_fixture.h"
#include "tests/support/door_texts.h"
#include "tests/support/files.h"
#include "tests/support/session.h"

namespace {

using ads_test::AdSpec;
using ads_test::Caller;
using ads_test::Database;
using ads_test::Stamp;
using testing_support::DoorInfoFile;
using testing_support::DoorProcess;
using testing_support::MainMenuPrompt;
using testing_support::MoreErase;
using testing_support::MorePrompt;
using testing_support::PressAnyKey;
using testing_support::ReadFile;
using testing_support::ScanPrompt;
using testing_support::ScanStartPrompt;
using testing_support::TempDir;
using testing_support::ViewMorePrompt;
using testing_support::WriteFile;

std::string TodayText() {
  const time_t t = time(nullptr);
  struct tm tm {};
  localtime_r(&t, &tm);
  return std::to_string(tm.tm_mon + 1) + "-" + std::to_string(tm.tm_mday) + "-" + std::to_string(tm.tm_year + 1900);
}

// What one call's text looks like from the start of the given needle on.
std::string From(const std::string& received, const std::string& needle) {
  const std::size_t at = received.find(needle);
  return at == std::string::npos ? "<not found: " + needle + ">" : received.substr(at);
}

std::string Between(const std::string& received, const std::string& first, const std::string& last) {
  const std::size_t a = received.find(first);
  if (a == std::string::npos) return "<not found: " + first + ">";
  const std::size_t b = received.find(last, a + first.size());
  if (b == std::string::npos) return "<not found: " + last + ">";
  return received.substr(a, b + last.size() - a);
}

// The door seen by the caller, read on from where the last awaited text
// ended: prompts come again and again, and each wait is for the next one.
class Call : public DoorProcess {
 public:
  using DoorProcess::DoorProcess;
  // Types keys, then waits for the text they lead to.
  bool Answer(std::string_view keys, const std::string& next) {
    Send(keys);
    return WaitForNext(next);
  }
};

class AdsSession : public ::testing::Test {
 protected:
  std::unique_ptr<Call> Start(const DoorInfoFile& info = DoorInfoFile{}) {
    WriteDoorInfo(dir_.path(), info);
    return std::make_unique<Call>(DoorProcess::Options{dir_.path(), {"/NOLOG"}, {}, {}, "", true});
  }
  // Past the greeting to the main menu's prompt.
  static void ToMenu(Call& door) {
    ASSERT_TRUE(door.WaitForNext(PressAnyKey)) << door.Received();
    AnyKey(door);
    ASSERT_TRUE(door.WaitForNext(MainMenuPrompt)) << door.Received();
  }
  // Ends the call; the main menu's prompt has been awaited.
  static void Quit(Call& door) {
    door.TakeNew();
    door.Send("q");
    EXPECT_EQ(door.Wait(), 0) << door.Output();
  }
  // Menu 1 or 2 in a mode, up to the start prompt.
  static void ScanTo(Call& door, char menu, const std::string& modeKeys, const std::string& startPromptEnd) {
    ASSERT_TRUE(door.Answer(std::string(1, menu), ScanPrompt)) << door.Received();
    ASSERT_TRUE(door.Answer(modeKeys, startPromptEnd)) << door.Received();
  }
  // The key after "Press any key to continue...".
  static void AnyKey(Call& door) { door.Send("x"); }
  std::string File(const std::string& name) const { return ReadFile(dir_ / name); }
  TempDir dir_;
};

// Nine live ads, entered on the first nine days of March 1994.
Database NineAds() {
  Database db;
  for (int n = 1; n <= 9; ++n) {
    AdSpec ad;
    ad.title = "Ad number " + std::to_string(n);
    ad.category = n == 1 ? 5 : 1;
    ad.lines = {"Line of ad " + std::to_string(n)};
    ad.entered = Stamp(1994, 3, n);
    db.Add(ad);
  }
  return db;
}

TEST_F(AdsSession, FirstCallOnAnEmptyDirectoryCreatesTheSeedAd) {
  auto door = Start();
  ToMenu(*door);
  Quit(*door);
  const std::string& r = door->Received();
  EXPECT_NE(r.find("KIOSKA Maintenance Door - Version 4.2\xE1\r\n\r\n\r\n"
                   "Welcome to the Kioska door - this is your first time here!\r\n\r\n\r\n    \xC9"),
            std::string::npos)
      << r;
  EXPECT_EQ(r.find("You were last here on"), std::string::npos);
  EXPECT_EQ(Between(r, PressAnyKey, "please wait... \r\n"), PressAnyKey +
                                                                "\r\n\r\n\r\nWelcome to the KIOSKA Door, John\r\n"
                                                                "You have accessed this door 1 times.\r\n"
                                                                "There are 0 ads on this database;\r\n"
                                                                "You have submitted 0 of those ads.\r\n"
                                                                "Opening Databases - please wait... \r\n");
  EXPECT_EQ(r.find("Updated category..."), std::string::npos);

  // The seed ad, at the offsets of the stored layout.
  const std::string ptr = File("KIOSKA.PTR");
  ASSERT_EQ(ptr.size(), 296u);
  EXPECT_EQ(ptr[0], 0);                                         // live
  EXPECT_EQ(ptr.substr(32, 4), ptr.substr(36, 4));              // entered = changed
  EXPECT_EQ(static_cast<unsigned char>(ptr[40]), 100);          // reserved
  EXPECT_EQ(ptr[41], 5);                                        // category
  EXPECT_EQ(ptr.substr(227, 4), std::string("\0\0\0\0", 4));    // firstLine 0
  EXPECT_EQ(ptr.substr(231, 4), std::string("\x08\0\0\0", 4));  // lineCount 8
  const std::string dat = File("KIOSKA.DAT");
  ASSERT_EQ(dat.size(), 8u * 76);
  EXPECT_EQ(dat.substr(1 * 76, 2), "\x01 ");  // lines 2 and 7: one blank
  EXPECT_EQ(dat.substr(6 * 76, 2), "\x01 ");
  for (int line : {0, 2, 3, 4, 5, 7}) EXPECT_GT(dat[line * 76], 1) << line;

  // The caller's record: one visit, never read, the name as the key.
  const auto callers = ads_test::ReadCallers(dir_ / "KIOSKA.USR");
  ASSERT_EQ(File("KIOSKA.USR").size(), 78u);
  EXPECT_EQ(callers[0].name.Value(), "John Smith");
  EXPECT_EQ(callers[0].timesAccessed, 1);
  EXPECT_EQ(callers[0].lastRead.value, 0u);
  EXPECT_EQ(File("KIOSKA.USR").substr(43), std::string(35, '\0'));
}

// An empty KIOSKA.PTR: a creating node stopped before its seed header (its
// text lines are in KIOSKA.DAT), or an empty board was converted. The seed
// is stored then, behind the lines already there, so that no caller's ad
// becomes ad 1.
TEST_F(AdsSession, AnEmptyPointerFileGetsTheSeedAd) {
  WriteFile(dir_ / "KIOSKA.PTR", "");
  WriteFile(dir_ / "KIOSKA.DAT", std::string(3 * 76, '\0'));
  auto door = Start();
  ToMenu(*door);
  Quit(*door);
  EXPECT_NE(door->Received().find("There are 0 ads on this database;\r\n"), std::string::npos);
  const std::string ptr = File("KIOSKA.PTR");
  ASSERT_EQ(ptr.size(), 296u);
  EXPECT_EQ(ptr[41], 5);                                        // category
  EXPECT_EQ(ptr.substr(227, 4), std::string("\x03\0\0\0", 4));  // firstLine 3
  EXPECT_EQ(ptr.substr(231, 4), std::string("\x08\0\0\0", 4));  // lineCount 8
  EXPECT_EQ(File("KIOSKA.DAT").size(), 11u * 76);
  // A second call finds the seed and stores nothing more.
  auto again = Start();
  ToMenu(*again);
  Quit(*again);
  EXPECT_EQ(File("KIOSKA.PTR"), ptr);
  EXPECT_EQ(File("KIOSKA.DAT").size(), 11u * 76);
}

TEST_F(AdsSession, SecondCallShowsTheFirstCallsDateAndCount) {
  {
    auto door = Start();
    ToMenu(*door);
    Quit(*door);
  }
  auto door = Start();
  ToMenu(*door);
  Quit(*door);
  const std::string& r = door->Received();
  EXPECT_NE(r.find("\r\n\r\nWelcome back to the Kioska door\r\nYou were last here on " + TodayText() +
                   "\r\n\r\n\r\n    \xC9"),
            std::string::npos)
      << r;
  EXPECT_NE(r.find("You have accessed this door 2 times.\r\nThere are 1 ads on this database;\r\n"
                   "You have submitted 0 of those ads.\r\n"),
            std::string::npos);
  EXPECT_EQ(ads_test::ReadCallers(dir_ / "KIOSKA.USR")[0].timesAccessed, 2);
}

TEST_F(AdsSession, ReturningCallerSeesTheStoredVisitAndOwnAds) {
  Database db = NineAds();
  db.headers[3].author.Assign("John Smith");
  db.headers[6].author.Assign("John Smith");
  db.headers[7].author.Assign("JOHN SMITH");  // letter case counts
  db.Write(dir_.path());
  WriteFile(dir_ / "KIOSKA.USR", testing_support::CallerFile({Caller("Someone Else", Stamp(1990, 1, 1), {}, 4),
                                                              Caller("John Smith", Stamp(1994, 3, 7, 9, 5), {}, 11)}));
  auto door = Start();
  ToMenu(*door);
  Quit(*door);
  const std::string& r = door->Received();
  EXPECT_NE(r.find("You were last here on 3-7-1994\r\n"), std::string::npos) << r;
  EXPECT_NE(r.find("You have accessed this door 12 times.\r\nThere are 9 ads on this database;\r\n"
                   "You have submitted 2 of those ads.\r\n"),
            std::string::npos);
  const auto callers = ads_test::ReadCallers(dir_ / "KIOSKA.USR");
  ASSERT_EQ(callers.size(), 2u);
  EXPECT_EQ(callers[0], Caller("Someone Else", Stamp(1990, 1, 1), {}, 4));
  EXPECT_EQ(callers[1].timesAccessed, 12);
  EXPECT_NE(callers[1].lastVisit, Stamp(1994, 3, 7, 9, 5));
}

TEST_F(AdsSession, CategoryFileRenamesAndTheCategoryMenuListsOnlyNamedOnes) {
  Database db;
  db.Add({.title = "Seed", .category = 5});
  db.Write(dir_.path());
  WriteFile(dir_ / "KIOSKA.PRO", "Cars\r\n   Boats and ships  \r\nABCDEFGHIJKLMNOPQR  VWXYZ1234\r\n");
  auto door = Start();
  ToMenu(*door);
  ASSERT_TRUE(door->Answer("1", ScanPrompt));
  ASSERT_TRUE(door->Answer("c", "(Q to abort):"));
  door->Send("7\r");  // neither listed nor accepted; Enter is ignored
  ASSERT_TRUE(door->Answer("q", "Processing aborted...\r\n\r\n"));
  ASSERT_TRUE(door->WaitForNext(MainMenuPrompt));
  Quit(*door);
  EXPECT_EQ(Between(door->Received(), "C\r\n\r\n", "Processing aborted...\r\n\r\n"),
            "C\r\n\r\n\r\n\r\nSelect a classification category:\r\n\r\n"
            "    1.  Cars\r\n"
            "    2.  Boats and ships\r\n"
            "    3.  ABCDEFGHIJKLMNOPQR\r\n"
            "    4.  Job Available\r\n"
            "    5.  BBS Advertisment\r\n"
            "    6.  Other\r\n"
            "\r\nClassification (Q to abort):Q\r\n\r\nProcessing aborted...\r\n\r\n");
}

TEST_F(AdsSession, FirstAdOutsideTheSeedCategoryIsCorrected) {
  Database db;
  db.Add({.title = "First", .category = 2, .keywords = "SEED"}).Add({.title = "Second", .category = 2});
  db.Write(dir_.path());
  const std::string before = File("KIOSKA.PTR");
  auto door = Start();
  ToMenu(*door);
  Quit(*door);
  EXPECT_NE(door->Received().find("Opening Databases - please wait... \r\nUpdated category...\r\n\r\n"),
            std::string::npos);
  std::string expected = before;
  expected[41] = 5;  // only the first ad's category byte changes
  EXPECT_EQ(File("KIOSKA.PTR"), expected);
}

TEST_F(AdsSession, KeywordAndAuthorSearchesMatchPortionsInAnyCase) {
  Database db;
  db.Add({.title = "Seed", .category = 5})
      .Add({.title = "Pickup", .author = "Ann Lee", .keywords = "FORD TRUCK", .lines = {"Runs well"}})
      .Add({.title = "Bicycle", .author = "Jim Clifford", .keywords = "BIKE"})
      .Add({.title = "Old Ford", .keywords = "FORD", .deleted = 1});
  db.Write(dir_.path());
  auto door = Start();
  ToMenu(*door);
  ScanTo(*door, '1', "k", "search for: ");
  ASSERT_TRUE(door->Answer("ford\r", ScanStartPrompt));
  ASSERT_TRUE(door->Answer("\r", ViewMorePrompt));
  ASSERT_TRUE(door->Answer("y", "No more data to view...\r\n"));
  ASSERT_TRUE(door->WaitForNext(MainMenuPrompt));
  const std::string keyword = door->TakeNew();
  ScanTo(*door, '1', "u", "search for: ");
  ASSERT_TRUE(door->Answer("ford\r", ScanStartPrompt));
  ASSERT_TRUE(door->Answer("1\r", ViewMorePrompt));
  ASSERT_TRUE(door->Answer("\r", "No more data to view...\r\n"));
  ASSERT_TRUE(door->WaitForNext(MainMenuPrompt));
  const std::string author = door->TakeNew();
  Quit(*door);

  EXPECT_EQ(Between(keyword, "Specify", "No more data to view...\r\n"),
            "Specify the keyword (or portion) to search for: ford\n\r\r\n"
            "Press ENTER to begin search all ads;\r\nOr specify the record number to search from;\r\n\r\n"
            "Enter an ad number [1..4]  <ENTER>=Last ad you read: 1\n\r\r\n"
            "\r\n\r\n\r\n<  RECORD #2  >       Entered on 3/3/1994\r\n\r\nPickup\r\n"
            "Submitted by: Ann Lee    Category:   For Sale\r\n\r\n"
            "Keywords:     FORD TRUCK" +
                std::string(75 - 24, ' ') +
                "\x1B[0m\r\n"
                ".  Runs well\r\n\r\nFor more information contact: \r\n\r\n"
                "(60 minutes left) View More Ads [Y/n]? Y\r\n\r\n\r\nNo more data to view...\r\n");
  EXPECT_NE(author.find("<  RECORD #3  >"), std::string::npos) << author;
  EXPECT_EQ(author.find("RECORD #2"), std::string::npos);
  EXPECT_EQ(author.find("RECORD #4"), std::string::npos);  // deleted ads never show
}

TEST_F(AdsSession, TextSearchFindsAWordInATextLineOnly) {
  Database db;
  db.Add({.title = "Seed", .category = 5})
      .Add({.title = "Sofa", .lines = {"Green", "", "Pick up in MAPLETON only"}})
      .Add({.title = "Chair", .lines = {"Maple wood"}});
  db.Write(dir_.path());
  auto door = Start();
  ToMenu(*door);
  ScanTo(*door, '1', "t", "search for: ");
  ASSERT_TRUE(door->Answer("mapleton\r", ScanStartPrompt));
  ASSERT_TRUE(door->Answer("\r", ViewMorePrompt));
  ASSERT_TRUE(door->Answer("n", MainMenuPrompt));
  const std::string r = door->TakeNew();
  Quit(*door);
  // The stored empty line is skipped; "N" ends the scan without the closing line.
  EXPECT_NE(r.find("\x1B[0m\r\n.  Green\r\n.  Pick up in MAPLETON only\r\n\r\nFor more"), std::string::npos) << r;
  EXPECT_EQ(r.find("Chair"), std::string::npos);
  EXPECT_EQ(r.find("No more data to view..."), std::string::npos);
}

// Start answers at the full scan's prompt, with nine ads and a caller whose
// lastRead lies between ads 3 and 4: what the scan looks at first.
TEST_F(AdsSession, StartNumberAnswers) {
  NineAds().Write(dir_.path());
  WriteFile(dir_ / "KIOSKA.USR",
            testing_support::CallerFile({Caller("John Smith", Stamp(1994, 4, 1), Stamp(1994, 3, 3, 18), 1)}));
  struct Case {
    std::string answer;
    std::string firstShown;  // "" = none: the menu returns
    bool invalid;
  };
  const Case cases[] = {
      {"", "#3  >", false},                                           // Enter: the last ad read
      {" 5 ", "#5  >", false},                                        // blanks around a number
      {"    ", "#9  >", false},                                       // blanks alone: the last ad
      {"-2", "#9  >", false},                                         // a negative number: the last ad
      {"q", "", false},                                               // quits silently
      {"0", "", true},          {"abc", "", true}, {"10", "", true},  // above the record count
  };
  auto door = Start();
  ToMenu(*door);
  for (const Case& c : cases) {
    ScanTo(*door, '1', "a", ScanStartPrompt);
    door->TakeNew();
    door->Send(c.answer + "\r");
    if (!c.firstShown.empty()) {
      ASSERT_TRUE(door->WaitForNext(ViewMorePrompt)) << c.answer << door->Received();
      door->Send("n");
    }
    ASSERT_TRUE(door->WaitForNext(MainMenuPrompt)) << c.answer;
    const std::string r = door->TakeNew();
    const std::size_t record = r.find("<  RECORD ");
    if (c.firstShown.empty()) {
      EXPECT_EQ(record, std::string::npos) << c.answer;
    } else {
      EXPECT_EQ(r.substr(record + 10, c.firstShown.size()), c.firstShown) << c.answer;
    }
    EXPECT_EQ(r.find("You specified an invalid record number!") != std::string::npos, c.invalid) << c.answer;
  }
  Quit(*door);
  EXPECT_NE(door->Received().find("Last ad you read was 3\r\nEnter an ad number [1..9]  <ENTER>=Last ad you read: "),
            std::string::npos);
}

TEST_F(AdsSession, OnlyAFullReadingToTheLastAdStampsLastRead) {
  NineAds().Write(dir_.path());
  auto door = Start();
  ToMenu(*door);
  // N at ad 7 of 9: not stamped.
  ScanTo(*door, '1', "a", ScanStartPrompt);
  ASSERT_TRUE(door->Answer("7\r", ViewMorePrompt));
  ASSERT_TRUE(door->Answer("n", MainMenuPrompt));
  EXPECT_EQ(ads_test::ReadCallers(dir_ / "KIOSKA.USR")[0].lastRead.value, 0u);
  // A quick scan in mode A to the end: not stamped either.
  ScanTo(*door, '2', "a", "<ENTER>=1: ");
  ASSERT_TRUE(door->Answer("\r", PressAnyKey));
  AnyKey(*door);
  ASSERT_TRUE(door->WaitForNext(MainMenuPrompt));
  EXPECT_EQ(ads_test::ReadCallers(dir_ / "KIOSKA.USR")[0].lastRead.value, 0u);
  // Through ad 9, declining there: stamped.
  ScanTo(*door, '1', "a", ScanStartPrompt);
  ASSERT_TRUE(door->Answer("8\r", ViewMorePrompt));
  door->TakeNew();
  ASSERT_TRUE(door->Answer("y", ViewMorePrompt));
  ASSERT_TRUE(door->Answer("n", MainMenuPrompt));
  const auto caller = ads_test::ReadCallers(dir_ / "KIOSKA.USR")[0];
  EXPECT_NE(caller.lastRead.value, 0u);
  EXPECT_EQ(caller.lastRead.value >> 16, caller.lastVisit.value >> 16);  // today
  Quit(*door);
}

TEST_F(AdsSession, QuickScanListsSummaryLines) {
  Database db = NineAds();
  db.headers[4].title.Assign("Blue bike for sale");
  db.headers[4].entered = Stamp(1994, 3, 3);
  db.headers[4].category = 3;
  db.headers[6].category = 3;
  db.headers[6].deleted = 1;
  db.Write(dir_.path());
  auto door = Start();
  ToMenu(*door);
  ScanTo(*door, '2', "c", "(Q to abort):");
  ASSERT_TRUE(door->Answer("3", "<ENTER>=1: "));
  ASSERT_TRUE(door->Answer("\r", PressAnyKey));
  AnyKey(*door);
  ASSERT_TRUE(door->WaitForNext(MainMenuPrompt));
  Quit(*door);
  EXPECT_EQ(Between(door->Received(), "Press ENTER", PressAnyKey + "\r\n"),
            "Press ENTER to begin search all ads;\r\nOr specify the record number to search from;\r\n\r\n"
            "Enter a record number [1..9]  <ENTER>=1: 1\n\r\r\n"
            "#005 03/03/94  Blue bike for sale\r\n"
            "\r\nNo more data to view...\r\n" +
                PressAnyKey + "\r\n");
}

// Thirty ads listed by the quick scan: the More prompt after 23 lines.
class QuickScanPaging : public AdsSession {
 protected:
  void SetUp() override {
    Database db;
    for (int n = 1; n <= 30; ++n) db.Add({.title = "Title " + std::to_string(n), .category = 5});
    db.Write(dir_.path());
    door_ = Start();
    ToMenu(*door_);
    ScanTo(*door_, '2', "a", "<ENTER>=1: ");
    door_->Send("\r");
  }
  std::unique_ptr<Call> door_;
};

TEST_F(QuickScanPaging, StopAtTheMorePromptEndsTheListing) {
  ASSERT_TRUE(door_->WaitForNext(MorePrompt));
  ASSERT_TRUE(door_->Answer("s", PressAnyKey));
  AnyKey(*door_);
  ASSERT_TRUE(door_->WaitForNext(MainMenuPrompt));
  Quit(*door_);
  const std::string r = door_->Received();
  EXPECT_NE(r.find("#023 03/03/94  Title 23\r\n" + MorePrompt + MoreErase + PressAnyKey + "\r\n"), std::string::npos)
      << r;
  EXPECT_EQ(r.find("Title 24"), std::string::npos);
  EXPECT_EQ(r.find("No more data to view..."), std::string::npos);
}

TEST_F(QuickScanPaging, NonStopListsTheRestWithoutPrompts) {
  ASSERT_TRUE(door_->WaitForNext(MorePrompt));
  ASSERT_TRUE(door_->Answer("N", PressAnyKey));
  AnyKey(*door_);
  ASSERT_TRUE(door_->WaitForNext(MainMenuPrompt));
  Quit(*door_);
  const std::string r = door_->Received();
  EXPECT_NE(r.find("Title 23\r\n" + MorePrompt + MoreErase + "#024 03/03/94  Title 24\r\n"), std::string::npos);
  EXPECT_NE(r.find("#030 03/03/94  Title 30\r\n\r\nNo more data to view...\r\nPress any key"), std::string::npos);
  EXPECT_EQ(r.find(MorePrompt, r.find(MorePrompt) + 1), std::string::npos);
}

TEST_F(QuickScanPaging, EnterContinuesAndASpaceWhileListingStops) {
  ASSERT_TRUE(door_->WaitForNext(MorePrompt));
  // The space arrives before the next piece: the listing stops there.
  ASSERT_TRUE(door_->Answer("\r ", PressAnyKey));
  AnyKey(*door_);
  ASSERT_TRUE(door_->WaitForNext(MainMenuPrompt));
  Quit(*door_);
  const std::string r = door_->Received();
  const std::string after = From(r, MoreErase);
  EXPECT_EQ(after.find("No more data to view..."), std::string::npos) << after;
  EXPECT_EQ(after.find("Title 30"), std::string::npos) << after;
  EXPECT_NE(after.find("\r\n" + PressAnyKey), std::string::npos) << after;
}

// True once the door's scheduling policy is the one wanted (within 10 s).
bool PolicyBecomes(pid_t pid, int policy) {
  return testing_support::WaitUntil([&] { return sched_getscheduler(pid) == policy; });
}

// CAP_SYS_NICE (bit 23) among this process's effective capabilities.
bool HasSysNice() {
  const std::string status = ReadFile("/proc/self/status");
  const std::size_t at = status.find("CapEff:");
  return at != std::string::npos && (std::stoull(status.substr(at + 7), nullptr, 16) >> 23 & 1) != 0;
}

// While a non-stop listing flows, the door runs under the idle policy so
// that other doors' typing callers come first; held back by its caller, or
// waiting for a key again, it is an ordinary process. A door that could not come back (no privilege,
// the default nice limit) never leaves the ordinary policy.
TEST_F(AdsSession, ANonStopListingRunsAtTheLowestWeightOnlyWhereTheDoorCanComeBack) {
  if (geteuid() != 0) GTEST_SKIP() << "the cases start doors as other users and with other limits";
  // Root without the privilege to raise priorities (some containers) is a
  // door that could not come back.
  const bool rootMayRaise = HasSysNice();
  const std::vector<std::string> asNobody = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
  std::vector<std::string> withNiceLimit = {"prlimit", "--nice=20:20"};
  withNiceLimit.insert(withNiceLimit.end(), asNobody.begin(), asNobody.end());
  const struct {
    const char* who;
    std::vector<std::string> wrapper;
    int whileListing;
  } cases[] = {
      {"root", {}, rootMayRaise ? SCHED_IDLE : SCHED_OTHER},
      {"root without that privilege", {"setpriv", "--inh-caps=-sys_nice", "--bounding-set=-sys_nice"}, SCHED_OTHER},
      {"nobody with the default nice limit", asNobody, SCHED_OTHER},
      {"nobody allowed back to nice 0", withNiceLimit, SCHED_IDLE},
  };
  // More than the socket takes while the caller does not read, so the door
  // is held inside the listing.
  Database db;
  for (int n = 1; n <= 30000; ++n) db.Add({.title = "Title " + std::to_string(n), .category = 5});
  // Raising a hard limit needs its own privilege, which root lacks in some
  // containers.
  const bool canRaiseNiceLimit = std::system("prlimit --nice=20:20 true 2>/dev/null") == 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.who);
    if (c.wrapper == withNiceLimit && !canRaiseNiceLimit) continue;
    TempDir dir;
    db.Write(dir.path());
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    for (const char* f : {"KIOSKA.PTR", "KIOSKA.DAT"}) ASSERT_EQ(chmod((dir / f).c_str(), 0666), 0);
    WriteDoorInfo(dir.path(), DoorInfoFile{});
    Call door({dir.path(), {"/NOLOG"}, {}, c.wrapper, "", true});
    ToMenu(door);
    ScanTo(door, '2', "a", "<ENTER>=1: ");
    door.Send("\r");
    ASSERT_TRUE(door.WaitForNext(MorePrompt));
    EXPECT_TRUE(PolicyBecomes(door.Pid(), SCHED_OTHER));
    door.Send("N");
    // Held back by a caller who does not read, the door sleeps in the
    // listing as an ordinary process.
    EXPECT_TRUE(testing_support::WaitUntil([&] {
      return testing_support::BytesQueued(door.CallerFd()) > 0 && testing_support::ProcessState(door.Pid()) == 'S' &&
             sched_getscheduler(door.Pid()) == SCHED_OTHER;
    }));
    // Read as fast as it comes: the listing flows, and runs at the policy of
    // the case. What is read here never reaches the door's Received().
    const std::string end = "#30000 03/03/94  Title 30000\r\n\r\nNo more data to view...\r\n" + PressAnyKey;
    std::string listing;
    bool ranAsExpected = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (listing.find(end) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      ranAsExpected = ranAsExpected || sched_getscheduler(door.Pid()) == c.whileListing;
      pollfd p{door.CallerFd(), POLLIN, 0};
      if (poll(&p, 1, 1) != 1) continue;
      char buf[65536];
      const ssize_t n = read(door.CallerFd(), buf, sizeof buf);
      if (n <= 0) break;
      listing.append(buf, static_cast<std::size_t>(n));
    }
    ASSERT_NE(listing.find(end), std::string::npos) << listing.substr(listing.size() > 200 ? listing.size() - 200 : 0);
    EXPECT_TRUE(ranAsExpected);
    EXPECT_TRUE(PolicyBecomes(door.Pid(), SCHED_OTHER));
    AnyKey(door);
    ASSERT_TRUE(door.WaitForNext(MainMenuPrompt));
    Quit(door);
  }
}

TEST_F(AdsSession, SysopListsTheCallers) {
  testing_support::WriteBoardSystemFiles(dir_.path(), dir_.path(), dir_.path(), 200);
  WriteFile(dir_ / "KIOSKA.USR",
            testing_support::CallerFile({Caller("Mary Major", Stamp(1994, 3, 7, 9, 5), {}, 12),
                                         Caller("Sam Sample", Stamp(1993, 11, 23, 17, 40), {}, 123456),
                                         Caller("Sysop", Stamp(1994, 1, 1), {}, 1)}));
  DoorInfoFile info;
  info.userName = "Sysop";
  info.spitfirePath = dir_.path() + "/";
  info.securityLevel = "250";
  auto door = Start(info);
  ASSERT_TRUE(door->WaitForNext(PressAnyKey));
  AnyKey(*door);
  ASSERT_TRUE(door->WaitForNext("[1 2 3 4 5 6 D Q L]: "));
  ASSERT_TRUE(door->Answer("L", PressAnyKey + " "));
  AnyKey(*door);
  ASSERT_TRUE(door->WaitForNext("[1 2 3 4 5 6 D Q L]: "));
  door->Send("q");
  EXPECT_EQ(door->Wait(), 0);
  const std::string r = door->Received();
  EXPECT_NE(r.find("]: L\r\n\r\n\r\n"
                   // clang-format off
                   "   1. Mary Major" + std::string(21, ' ') + " 3-07-1994 at 09:05     12\r\n"
                   "   2. Sam Sample" + std::string(21, ' ') + "11-23-1993 at 17:40  123456\r\n"
                   "   3. Sysop" + std::string(26, ' ')),
            // clang-format on
            std::string::npos)
      << r;
  EXPECT_NE(r.find("      2\r\n"
                   "\r\n" +
                   PressAnyKey + " \r" + std::string(31, ' ') + "\r\n\r\n"),
            std::string::npos)
      << r;
}

// Another node rewrites a header and appends an ad while this caller waits at
// the prompt: the scan shows both as they are on disk then.
TEST_F(AdsSession, ScanSeesWhatOtherNodesWriteMeanwhile) {
  Database db;
  db.Add({.title = "Seed", .category = 5}).Add({.title = "Old title", .category = 1});
  db.Write(dir_.path());
  auto one = Start();
  ToMenu(*one);
  auto two = std::make_unique<Call>(DoorProcess::Options{dir_.path(), {"/NOLOG"}, {}, {}, "", true});
  ToMenu(*two);
  for (Call* door : {one.get(), two.get()}) {
    ScanTo(*door, '1', "a", ScanStartPrompt);
    ASSERT_TRUE(door->Answer("1\r", ViewMorePrompt));
  }
  // The third node: ad 2 edited in place, ad 3 appended (text first).
  db.headers[1].title.Assign("New title");
  db.Add({.title = "Appended", .category = 1, .lines = {"Fresh text"}});
  db.Write(dir_.path());
  for (Call* door : {one.get(), two.get()}) {
    door->TakeNew();
    for (int shown = 2; shown <= 3; ++shown) {
      ASSERT_TRUE(door->Answer("y", ViewMorePrompt));
    }
    ASSERT_TRUE(door->Answer("y", "No more data to view...\r\n"));
    ASSERT_TRUE(door->WaitForNext(MainMenuPrompt));
    const std::string r = door->TakeNew();
    EXPECT_NE(r.find("#2  >       Entered on 3/3/1994\r\n\r\nNew title\r\n"), std::string::npos) << r;
    EXPECT_NE(r.find("#3  >       Entered on 3/3/1994\r\n\r\nAppended\r\n"), std::string::npos) << r;
    EXPECT_NE(r.find(".  Fresh text\r\n"), std::string::npos) << r;
    Quit(*door);
  }
}

// Damaged files: a partial last record, lengths, categories, line counts and
// text positions out of range. Everything shows; nothing crashes.
TEST_F(AdsSession, DamagedRecordsAreReadSafely) {
  Database db;
  db.Add({.title = "Seed", .category = 5}).Add({.title = "Two lines", .lines = {"first", "second"}});
  std::string ptr = testing_support::AdHeaderFile(db.headers);
  std::string bad(296, '\xFF');  // every length 255, category 255, firstLine -1, lineCount -1
  bad[0] = 0;
  std::string far = ptr.substr(296, 296);
  far[227] = '\x40';                         // firstLine 64, past the end of KIOSKA.DAT
  far[231] = '\x10';                         // lineCount 16
  far[235] = '\x7F';                         // a keyword length above 60
  ptr += bad + far + std::string(100, 'x');  // and a partial last record
  WriteFile(dir_ / "KIOSKA.PTR", ptr);
  WriteFile(dir_ / "KIOSKA.DAT", testing_support::AdTextFile(db.lines) + "partial");
  auto door = Start();
  ToMenu(*door);
  EXPECT_NE(door->Received().find("There are 4 ads on this database;"), std::string::npos);
  ScanTo(*door, '2', "t", "search for: ");
  ASSERT_TRUE(door->Answer("zzz\r", "<ENTER>=1: "));
  ASSERT_TRUE(door->Answer("\r", "No more data to view...\r\n" + PressAnyKey));
  AnyKey(*door);
  ScanTo(*door, '1', "a", ScanStartPrompt);
  ASSERT_TRUE(door->Answer("3\r", ViewMorePrompt));
  door->TakeNew();
  ASSERT_TRUE(door->Answer("y", ViewMorePrompt));
  ASSERT_TRUE(door->Answer("y", "No more data to view...\r\n"));
  ASSERT_TRUE(door->WaitForNext(MainMenuPrompt));
  const std::string r = door->TakeNew();
  Quit(*door);
  EXPECT_NE(r.find("Submitted by: Jane Doe    Category:   For Sale\r\n\r\nKeywords:     " + far.substr(236, 60) + " " +
                   "\x1B[0m\r\n\r\nFor more"),
            std::string::npos)
      << r;
  EXPECT_EQ(File("KIOSKA.PTR"), ptr);
}

TEST_F(AdsSession, TextFileWithoutPointerFileIsNeverEmptied) {
  WriteFile(dir_ / "KIOSKA.DAT", "version three ads");
  auto door = Start();
  ASSERT_TRUE(door->WaitForNext(PressAnyKey));
  AnyKey(*door);
  EXPECT_EQ(door->Wait(), 80);
  EXPECT_EQ(File("KIOSKA.DAT"), "version three ads");
  EXPECT_FALSE(testing_support::FileExists(dir_ / "KIOSKA.PTR"));
  EXPECT_EQ(door->Received().find(MainMenuPrompt), std::string::npos);
}

// An existing file the door may not open ends the call with the run-time
// error and is never re-created. As root, the door runs as nobody.
TEST_F(AdsSession, UnopenableFilesEndTheDoorAndStayAsTheyWere) {
  for (const std::string name : {"KIOSKA.USR", "KIOSKA.PTR"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    NineAds().Write(dir.path());
    WriteFile(dir / "KIOSKA.USR", testing_support::CallerFile({Caller("John Smith", Stamp(1994, 3, 7), {}, 3)}));
    for (const char* f : {"KIOSKA.PTR", "KIOSKA.DAT", "KIOSKA.USR"}) ASSERT_EQ(chmod((dir / f).c_str(), 0666), 0);
    const std::string before = ReadFile(dir / name);
    ASSERT_EQ(chmod((dir / name).c_str(), 0), 0);
    WriteDoorInfo(dir.path(), DoorInfoFile{});
    std::vector<std::string> wrapper;
    if (geteuid() == 0) wrapper = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
    Call door({dir.path(), {"/NOLOG"}, {}, wrapper, "", true});
    door.WaitForNext(PressAnyKey);
    AnyKey(door);
    EXPECT_EQ(door.Wait(), 5) << door.Output();
    EXPECT_EQ(door.Received().find(MainMenuPrompt), std::string::npos);
    ASSERT_EQ(chmod((dir / name).c_str(), 0644), 0);
    EXPECT_EQ(ReadFile(dir / name), before);
  }
}

TEST_F(AdsSession, TwoNodesStartingOnAnEmptyDirectoryMakeOneDatabase) {
  WriteDoorInfo(dir_.path(), DoorInfoFile{});
  DoorInfoFile second;
  second.userName = "Ann Other";
  second.nodeNumber = "2";
  WriteDoorInfo(dir_.path(), second, "NODE2.DAT");
  Call one({dir_.path(), {"/NOLOG"}, {}, {}, "", true});
  Call two({dir_.path(), {"/NOLOG", "/DAT=NODE2.DAT"}, {}, {}, "", true});
  ASSERT_TRUE(one.WaitForNext(PressAnyKey));
  ASSERT_TRUE(two.WaitForNext(PressAnyKey));
  AnyKey(one);
  AnyKey(two);
  ASSERT_TRUE(one.WaitForNext(MainMenuPrompt)) << one.Output();
  ASSERT_TRUE(two.WaitForNext(MainMenuPrompt)) << two.Output();
  one.Send("q");
  two.Send("q");
  EXPECT_EQ(one.Wait(), 0);
  EXPECT_EQ(two.Wait(), 0);
  EXPECT_EQ(File("KIOSKA.PTR").size(), 296u);
  EXPECT_EQ(File("KIOSKA.DAT").size(), 8u * 76);
  EXPECT_EQ(File("KIOSKA.USR").size(), 2u * 78);
}

}  // namespace
