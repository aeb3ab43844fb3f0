// The ad database and the paged output in-process, on a local call: files in
// a temporary directory built from the record layouts, keys pushed into the
// BIOS keyboard (those "typed at a prompt" arrive at the door's first wait),
// what the caller is sent read from the console tap.
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "ads/ad_display.h"
#include "ads/ad_files.h"
#include "ads/caller_stats.h"
#include "ads/scan.h"
#include "call/door_info.h"
#include "platform/core/clock.h"
#include "platform/core/runtime.h"
#include "platform/dos/file_runtime.h"
#include "platform/pc/ansi_console.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/video.h"
#include "terminal/caller_io.h"
#include "terminal/local_screen.h"
#include "terminal/paging.h"
#include "tests/ads/ad_fixture.h"
#include "tests/support/door_texts.h"
#include "tests/support/files.h"
#include "tests/support/local_call.h"

namespace {

using ads_test::AdSpec;
using ads_test::Caller;
using ads_test::Database;
using ads_test::Stamp;
using testing_support::MoreErase;
using testing_support::MorePrompt;
using testing_support::ScopedChdir;
using testing_support::TempDir;
using testing_support::WriteFile;

class LocalCall : public testing_support::LocalCallTest {
 protected:
  void SetUp() override {
    StartCall(1994, 3, 7);
    clock_.afterWait = [this](int) {
      if (!typed_.empty() && !platform::BiosKeyWaiting()) {
        platform::PushBiosKey({static_cast<std::uint8_t>(typed_.front()), 0});
        typed_.pop_front();
      }
    };
    terminal::ResetPaging();
    ads::ResetCategories();
  }
  // Keys the caller types when the door next waits.
  void Type(std::string_view keys) { typed_.insert(typed_.end(), keys.begin(), keys.end()); }
  // A key already waiting while text flows.
  void TypeAhead(char key) { platform::PushBiosKey({static_cast<std::uint8_t>(key), 0}); }
  std::string Take() { return std::exchange(sent_, {}); }

  std::deque<char> typed_;
};

// ---------------------------------------------------------------- Paging

TEST_F(LocalCall, PromptAfterThePageIsFullNeverInsideAText) {
  for (int i = 0; i < 22; ++i) terminal::PagedSend(0, "line\r\n");
  EXPECT_EQ(terminal::LinesSent, 22);
  Type("\r");
  terminal::PagedSend(0, "a\r\nb\r\nc\r\n");  // reaches 25: the prompt comes after the whole text
  EXPECT_EQ(Take().substr(22 * 6), "a\r\nb\r\nc\r\n" + MorePrompt + MoreErase);
  EXPECT_EQ(terminal::LinesSent, 0);  // reset, not 2
  EXPECT_FALSE(terminal::PagingStopped);

  std::string thirty;
  for (int i = 0; i < 30; ++i) thirty += "x\n";
  Type("n");
  terminal::PagedSend(0, thirty);
  EXPECT_EQ(Take(), thirty + MorePrompt + MoreErase);
  EXPECT_TRUE(terminal::NonStop);
  for (int i = 0; i < 40; ++i) terminal::PagedSend(0, "more\r\n");
  EXPECT_EQ(Take().find("More:"), std::string::npos);  // N: no more prompts until ResetPaging
}

TEST_F(LocalCall, StopAtThePromptDropsEverythingUntilReset) {
  terminal::PageLength = 2;
  Type("s");
  terminal::PagedSend(0, "1\r\n2\r\n");
  EXPECT_TRUE(terminal::PagingStopped);
  Take();
  terminal::PagedSend(0, "dropped\r\n");
  terminal::PagedSendCoded(0, "dropped too\r\n");
  EXPECT_EQ(Take(), "");
  terminal::ResetPaging();
  EXPECT_EQ(terminal::PageLength, 23);
  terminal::PagedSend(0, "again\r\n");
  EXPECT_EQ(Take(), "again\r\n");
}

TEST_F(LocalCall, KeysTypedWhileAListingFlows) {
  TypeAhead('x');  // any other key: dropped, with a line end
  terminal::PagedSend(0, "one\r\n");
  EXPECT_EQ(Take(), "\r\none\r\n");
  EXPECT_FALSE(terminal::PagingStopped);
  TypeAhead(' ');
  terminal::PagedSend(0, "two\r\n");
  EXPECT_EQ(Take(), "\r\n");
  EXPECT_TRUE(terminal::PagingStopped);
  terminal::ResetPaging();
  TypeAhead(' ');
  terminal::PagedSendCoded(0, "three");  // the coded form sends no line end
  EXPECT_EQ(Take(), "");
  EXPECT_TRUE(terminal::PagingStopped);
}

TEST_F(LocalCall, ControlBytesOfTheCodedForm) {
  // 02h: no prompts, and LinesSent keeps counting modulo 256.
  std::string lines(300, '\n');
  terminal::PagedSendCoded(0, "\x02" + lines);
  EXPECT_EQ(Take(), lines);
  EXPECT_EQ(terminal::LinesSent, 300 % 256);
  // 05h on again, 10h the prompt now; 04h the first name; 03h no S offered.
  terminal::ResetPaging();
  Type("\r");
  terminal::PagedSendCoded(0, "Hi \x04!\x03\x10.");
  EXPECT_EQ(Take(), "Hi John!More: <N>onStop, < ENTER > to continue? " + MoreErase + ".");
  EXPECT_FALSE(terminal::StopAllowed);
  // Without StopAllowed a typed space does not stop, and S at the prompt still does.
  TypeAhead(' ');
  terminal::PagedSend(0, "flows\r\n");
  EXPECT_FALSE(terminal::PagingStopped);
  Type("s");
  terminal::PagedSendCoded(0, "\x0E\x10rest");
  EXPECT_TRUE(terminal::PagingStopped);
  EXPECT_EQ(Take().substr(7), MorePrompt + MoreErase);
  // 04h alone does not make a text go byte by byte.
  terminal::ResetPaging();
  terminal::PagedSendCoded(0, "a\x04");
  EXPECT_EQ(Take(), "a\x04");
  call::DoorInfo.userName = " Leading";
  terminal::PagedSendCoded(0, "\x05\x04");
  EXPECT_EQ(Take(), " Leading");
}

// ---------------------------------------------------------------- The ad files

class AdDatabase : public LocalCall {
 protected:
  void SetUp() override {
    LocalCall::SetUp();
    chdir_ = std::make_unique<ScopedChdir>(dir_.path());
  }
  void TearDown() override {
    chdir_.reset();
    LocalCall::TearDown();
  }
  TempDir dir_;
  std::unique_ptr<ScopedChdir> chdir_;
};

TEST_F(AdDatabase, AdMatchesTable) {
  Database db;
  db.Add({.title = "Seed", .category = 5})
      .Add({.title = "Pickup",
            .author = "Ann Lee",
            .category = 2,
            .keywords = "FORD TRUCK",
            .lines = {"red", "", "Runs on diesel"}})
      .Add({.title = "Scarf for sale", .author = "Jim Clifford", .category = 3, .keywords = "CARD"})
      // clang-format off
      .Add({.title = "Deleted Ford", .author = "Ford", .category = 2, .keywords = "FORD", .lines = {"ford"},
            // clang-format on
            .deleted = 1});
  db.Write(dir_.path());
  struct Case {
    int ad;
    char mode;
    std::string text;
    bool match;
  };
  const Case cases[] = {
      {2, 'A', "", true},     {4, 'A', "", false},  // a deleted ad never matches
      {2, 'K', "ford", true}, {2, 'K', "RUCK", true},  {2, 'K', "fords", false}, {3, 'K', "car", true},
      {3, 'T', "car", true},  // SCARF and CARD
      {3, 'U', "ford", true}, {2, 'U', "ford", false}, {4, 'U', "ford", false},  {2, 'T', "DIESEL", true},
      {2, 'T', "pick", true}, {2, 'T', "blue", false}, {2, 'T', "red ", false},  // blanks count
      {2, 'C', "2", true},    {2, 'C', "3", false},    {4, 'C', "2", false},     {2, 'K', "", true},
  };
  ads::AdFiles files;
  for (const Case& c : cases) {
    files.ReadAd(c.ad);
    EXPECT_EQ(ads::AdMatches(c.mode, c.text, files), c.match) << c.ad << " " << c.mode << " '" << c.text << "'";
  }
  // Mode T leaves the text loaded for the display.
  files.ReadAd(2);
  ASSERT_TRUE(ads::AdMatches('T', "zzz", files) == false);
  EXPECT_EQ(ads::AdText[3], "Runs on diesel");
  files.Close();
}

// The text search runs over the stored line records in place: a hit counts
// only inside one line's text, not in the bytes a damaged or re-used record
// keeps after its length, nor across the end of one record into the next.
TEST_F(AdDatabase, TextSearchStaysInsideEachLine) {
  Database db;
  db.Add({.title = "Seed", .category = 5})
      .Add({.title = "Lamp", .category = 1, .lines = {"red", std::string(73, '.') + "AB", "CD"}});
  db.Write(dir_.path());
  std::string text = testing_support::ReadFile(dir_ / "KIOSKA.DAT");
  ads::AdFiles files;
  files.ReadAd(2);
  const std::size_t first = static_cast<std::size_t>(ads::CurrentAd.firstLine) * ads::layout::AdTextLineSize;
  text.replace(first + 4, 6, "HIDDEN");               // after "red", beyond its length of 3
  text[first + 2 * ads::layout::AdTextLineSize] = 2;  // "CD" holds two characters
  files.Close();
  WriteFile(dir_ / "KIOSKA.DAT", text);
  ads::AdFiles reread;
  // clang-format off
  for (const auto& [search, match] : std::initializer_list<std::pair<std::string, bool>>{
           {"hidden", false}, {"RED", true}, {"..ab", true}, {"cd", true}, {std::string("AB\x02" "CD"), false},
           {"ab" + std::string(1, '\0'), false}}) {
    // clang-format on
    reread.ReadAd(2);
    EXPECT_EQ(ads::AdMatches('T', search, reread), match) << search;
  }
  reread.Close();
}

TEST_F(AdDatabase, StartNumberAnswers) {
  using Kind = ads::StartAnswer::Kind;
  struct Case {
    std::string answer;
    Kind kind;
    std::int32_t position;
  };
  const Case cases[] = {
      // clang-format off
      {"q", Kind::Quit, 0},     {" Q ", Kind::Quit, 0},    {" 5 ", Kind::Start, 5},
      {"9", Kind::Start, 9},    {"1", Kind::Start, 1},     {"0", Kind::Invalid, 0},
      {"abc", Kind::Invalid, 0}, {"5x", Kind::Invalid, 0}, {"10", Kind::Invalid, 0},
      {"   ", Kind::Start, 9},  {"", Kind::Start, 9},      {"-3", Kind::Start, 9},
      // clang-format on
      {"99999999999", Kind::Invalid, 0},
  };
  for (const Case& c : cases) {
    const ads::StartAnswer a = ads::CheckStartNumber(c.answer, 9);
    EXPECT_EQ(a.kind, c.kind) << "'" << c.answer << "'";
    if (c.kind == Kind::Start) {
      EXPECT_EQ(a.position, c.position) << "'" << c.answer << "'";
    }
  }
  // No ads: every number is invalid, blanks examine nothing.
  EXPECT_EQ(ads::CheckStartNumber("1", 0).kind, Kind::Invalid);
  EXPECT_EQ(ads::CheckStartNumber(" ", 0).position, 0);
}

TEST_F(AdDatabase, TextOutsideTheFileShowsAsEmptyLines) {
  Database db;
  db.Add({.title = "a", .lines = {"one", "two", "three"}});
  db.Write(dir_.path());
  WriteFile(dir_ / "KIOSKA.DAT", testing_support::ReadFile(dir_ / "KIOSKA.DAT") + "partial");
  struct Case {
    std::int32_t firstLine;
    std::int32_t lineCount;
    std::vector<std::string> lines;  // AdText 1..n afterwards
  };
  const Case cases[] = {
      {0, 3, {"one", "two", "three"}},
      {1, 4, {"two", "three", "", ""}},  // runs past the end (the partial record is no line)
      {3, 2, {"", ""}},                  // starts at the end
      {-5, 2, {"", ""}},                 // negative
      {2147483647, 50, std::vector<std::string>(50, "")},
      // clang-format off
      {0, 70, [] { std::vector<std::string> v(50, ""); v[0] = "one"; v[1] = "two"; v[2] = "three"; return v; }()},
      // clang-format on
      {0, -1, {}},
  };
  ads::AdFiles files;
  for (const Case& c : cases) {
    ads::AdText.fill("stale");
    ads::CurrentAd.firstLine = c.firstLine;
    ads::CurrentAd.lineCount = c.lineCount;
    files.ReadAdText();
    for (std::size_t j = 0; j < c.lines.size(); ++j) EXPECT_EQ(ads::AdText[j + 1], c.lines[j]) << c.firstLine;
    if (c.lines.size() < 50) {
      EXPECT_EQ(ads::AdText[c.lines.size() + 1], "stale");  // lines past lineCount stay
    }
  }
  files.Close();
}

TEST_F(AdDatabase, CountsAndTheLastReadAd) {
  EXPECT_EQ(ads::CountAds(), 0);
  EXPECT_EQ(ads::CountCallerAds(), 0);
  EXPECT_EQ(ads::LastReadAdNumber, 1);
  Database db;
  db.Add({.title = "1", .author = "John Smith", .entered = Stamp(1994, 3, 1)})
      .Add({.title = "2", .author = "john smith", .entered = Stamp(1994, 3, 5)})
      .Add({.title = "3", .author = "John Smith", .entered = Stamp(1994, 3, 2), .deleted = 1})
      .Add({.title = "4", .entered = Stamp(1994, 3, 9)});
  db.Write(dir_.path());
  WriteFile(dir_ / "KIOSKA.PTR", testing_support::ReadFile(dir_ / "KIOSKA.PTR") + std::string(295, 'x'));
  struct Case {
    common::PackedDateTime lastRead;
    std::int32_t lastReadAd;
  };
  // Stamps out of file order: the last ad in file order that passes wins.
  const Case cases[] = {
      {{}, 1}, {Stamp(1994, 2, 1), 1}, {Stamp(1994, 3, 3), 3}, {Stamp(1994, 3, 6), 3}, {Stamp(1995, 1, 1), 4}};
  for (const Case& c : cases) {
    ads::CurrentCaller.lastRead = c.lastRead;
    EXPECT_EQ(ads::CountAds(), 4);        // the partial last record is not an ad
    EXPECT_EQ(ads::CountCallerAds(), 2);  // exact names, deleted ones too
    EXPECT_EQ(ads::LastReadAdNumber, c.lastReadAd) << c.lastRead.value;
  }
}

TEST_F(AdDatabase, StoringAnAdAndAnEditKeepsTextBeforeHeader) {
  Database db;
  db.Add({.title = "Seed", .category = 5, .lines = {"s1"}});
  db.Write(dir_.path());
  ads::AdFiles files;
  ads::CurrentAd = db.headers[0];
  ads::CurrentAd.title.Assign("New");
  ads::CurrentAd.lineCount = 2;
  ads::AdText[1] = "first";
  ads::AdText[2] = std::string(80, 'w');  // cut to the line's 75
  EXPECT_EQ(files.AppendNewAd(), 2);
  EXPECT_EQ(files.CountNow(), 2);
  files.ReadAd(2);
  EXPECT_EQ(ads::CurrentAd.firstLine, 1);
  files.ReadAdText();
  EXPECT_EQ(ads::AdText[2], std::string(75, 'w'));
  ads::AdText[1] = "edited";
  files.AppendAdText(2);
  files.ReadAd(2);
  EXPECT_EQ(ads::CurrentAd.firstLine, 3);
  ads::CurrentAd.deleted = 1;
  ads::CurrentAd.title.Assign("not written");
  files.WriteDeletedFlag(2);
  files.Close();
  const auto headers = ads_test::ReadHeaders(dir_ / "KIOSKA.PTR");
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_EQ(headers[1].deleted, 1);
  EXPECT_EQ(headers[1].title.Value(), "New");  // only the flag was written
  EXPECT_EQ(testing_support::ReadFile(dir_ / "KIOSKA.DAT").size(), 5u * 76);
}

TEST_F(AdDatabase, CategoriesFromTheSysopsFile) {
  WriteFile(dir_ / "KIOSKA.PRO", "Cars\n\n  Boats\r\n" + std::string(30, 'z') + "\rFive\n6\n7\n8\n9\n10\n");
  call::DoorInfo.nodeNumber = 12;
  ads::LoadCategories();
  const std::array<std::string, 10> expected{"", "Cars", "", "Boats", std::string(20, 'z'), "Five", "6", "7", "8", "9"};
  EXPECT_EQ(ads::CategoryTable, expected);
  EXPECT_EQ(ads::ExtractFileName, "ads12.txt");
  ads::ResetCategories();
  WriteFile(dir_ / "KIOSKA.PRO",
            "Only one\x1A"
            "after the end\n");
  ads::LoadCategories();
  EXPECT_EQ(ads::CategoryTable[1], "Only one");
  EXPECT_EQ(ads::CategoryTable[2], "Wanted to Buy");
  EXPECT_EQ(ads::CategoryTable[6], "Other");
}

TEST_F(AdDatabase, PostingList) {
  struct Case {
    std::string file;  // "" = no file
    bool mayPost;
  };
  const Case cases[] = {
      {"", true},
      {"\r\n", false},                                   // present and empty of names
      {"Mary\r\n   john smith   \r\n", true},            // any case, blanks around
      {std::string(25, ' ') + "John Smith\r\n", false},  // the first 30 characters do not hold it
      {"JOHN SMITHS\n", false},
      {"Ann\nJOHN SMITH", true},  // a last line without its end
  };
  for (const Case& c : cases) {
    std::remove((dir_ / "KIOSKA.ADD").c_str());
    if (!c.file.empty()) WriteFile(dir_ / "KIOSKA.ADD", c.file);
    ads::LoadPostingList();
    EXPECT_EQ(ads::MayPost, c.mayPost) << c.file;
  }
}

TEST_F(AdDatabase, VisitsAreCountedInThePlaceOfTheCallersRecord) {
  struct Case {
    std::int32_t stored;
    std::int32_t counted;
  };
  // A damaged count at the top of the range wraps instead of overflowing.
  const Case cases[] = {{1, 2}, {0, 1}, {-5, -4}, {2147483647, -2147483647 - 1}};
  for (const Case& c : cases) {
    WriteFile(dir_ / "KIOSKA.USR",
              testing_support::CallerFile({Caller("Ann", Stamp(1994, 3, 1), {}, 9),
                                           Caller("John Smith", Stamp(1994, 3, 2), Stamp(1994, 3, 4), c.stored)}));
    const ads::VisitResult visit = ads::LoadCallerStats("John Smith");
    EXPECT_FALSE(visit.firstVisit);
    EXPECT_EQ(visit.previousVisit, Stamp(1994, 3, 2));
    EXPECT_EQ(visit.visitCount, c.counted) << c.stored;
    const auto callers = ads_test::ReadCallers(dir_ / "KIOSKA.USR");
    ASSERT_EQ(callers.size(), 2u);
    EXPECT_EQ(callers[0].timesAccessed, 9);
    EXPECT_EQ(callers[1].timesAccessed, c.counted);
    EXPECT_EQ(callers[1].lastRead, Stamp(1994, 3, 4));
    EXPECT_EQ(callers[1].lastVisit, Stamp(1994, 3, 7, 12, 0));
  }
}

TEST_F(AdDatabase, CallerListLinesAndSummaryShowNumbersWhole) {
  EXPECT_EQ(ads::CallerListLine(1, Caller("Jo", Stamp(1994, 3, 7, 9, 5), {}, 12)),
            "   1. Jo" + std::string(29, ' ') + " 3-07-1994 at 09:05     12\r\n");
  EXPECT_EQ(ads::CallerListLine(12345, Caller(std::string(30, 'n'), Stamp(2007, 12, 31, 23, 59), {}, 123456)),
            "12345. " + std::string(30, 'n') + " 12-31-2007 at 23:59  123456\r\n");
  ads::CurrentAd.entered = Stamp(1993, 1, 9);
  EXPECT_EQ(ads::AdSummaryPrefix(5), "#005 01/09/93  ");
  EXPECT_EQ(ads::AdSummaryPrefix(1234), "#1234 01/09/93  ");
}

// ---------------------------------------------------------------- The display

TEST_F(LocalCall, ShowAdLayouts) {
  ads::AdHeader& ad = ads::CurrentAd;
  ad = ads::AdHeader{};
  ad.deleted = 1;
  ad.author.Assign("Ann Lee");
  ad.entered = Stamp(1994, 3, 7);
  ad.category = 4;
  ad.title.Assign("Typist");
  ad.keywords.Assign(std::string(60, 'K'));
  ad.lineCount = 0;
  ads::ShowAd(12);
  EXPECT_EQ(Take(),
            "\r\n\r\n\r\n<  RECORD #12  >       Entered on 3/7/1994\r\n*** This record is DELETED ***\r\n"
            "Typist\r\nSubmitted by: Ann Lee    Category:   Job Available\r\n\r\n"
            "Keywords:     " +
                std::string(60, 'K') +
                " \x1B[0m\r\n"
                "\r\nFor more information contact: \r\n\r\n");
  ad.deleted = 0;
  ad.keywords.Assign("");
  ad.category = 0;  // damaged: clamped to 1
  ad.lineCount = 3;
  ad.contact[1].Assign("Phone 555-1212");
  ads::AdText[1] = "Line";
  ads::AdText[2] = "";
  ads::AdText[3] = " ";
  ads::ShowAd(0);
  EXPECT_EQ(Take(),
            "\r\n\r\n\r\n<  RECORD #0  >       Entered on 3/7/1994\r\n\r\n"
            "Typist\r\nSubmitted by: Ann Lee    Category:   For Sale\r\n\r\n"
            "Keywords:     " +
                std::string(61, ' ') +
                "\x1B[0m\r\n"
                ".  Line\r\n.   \r\n\r\nFor more information contact: \r\n   Phone 555-1212\r\n\r\n");
  call::DoorInfo.ansiGraphics = true;
  ads::ShowAd(1);
  EXPECT_EQ(Take(),
            "\r\n\r\n\r\n\x1B[0;31m<  RECORD #1  >       Entered on 3/7/1994\r\n\x1B[0;1;31m\r\n"
            "Typist\r\nSubmitted by: Ann Lee    Category:   For Sale\r\n\r\n\x1B[0;47;34m"
            "Keywords:     " +
                std::string(61, ' ') +
                "\x1B[0m\r\n\x1B[0;1;37m"
                ".  Line\r\n.   \r\n\r\n\x1B[0;36mFor more information contact: \r\n   Phone 555-1212\r\n"
                "\x1B[0m\r\n");
}

}  // namespace
