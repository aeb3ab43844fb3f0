// kiocheck against boards built from records: every damage class it names,
// a sound board, the boards it cannot read, the JSON report and export, and
// the recovery of an interrupted compaction.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>

#include "tests/ads/ad_fixture.h"
#include "tests/checker/checker_fixture.h"
#include "tests/support/files.h"

namespace {

using ads_test::AdSpec;
using ads_test::Database;
using checker_test::Kiocheck;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// A sound board: the seed-like ad, two live ads, a deleted one, two callers.
Database SoundAds() {
  Database db;
  db.Add({.title = "Seed ad", .author = "Kioska Door", .category = 5, .lines = {"seed line"}});
  db.Add({.title = "Bike for sale", .lines = {"A good bike.", "Red."}, .contacts = {"Jo", "555-1212"}});
  db.Add({.title = "Wanted: a caf\x82", .category = 2, .lines = {"Near the station \xB0\xB1"}});
  // The deleted ad must stay last and keep exactly one line: the recovery test makes its compacted
  // board by removing the last header and the last text line.
  db.Add({.title = "Old and gone", .lines = {"deleted text"}, .deleted = 1});
  return db;
}

// Two whole records of 78 bytes, so anything a test appends is reported as record 3.
std::string Callers() {
  return testing_support::CallerFile({ads_test::Caller("Jane Doe", ads_test::Stamp(1994, 3, 4), {}, 2),
                                      ads_test::Caller("John Smith", ads_test::Stamp(1994, 3, 5), {}, 1)});
}

// The board as bytes in memory. A test damages these strings before writing them and afterwards
// compares the files on disk with them.
struct BoardFiles {
  std::string pointer;
  std::string text;
  std::string callers;
  void Write(const std::string& dir) const {
    WriteFile(dir + "/KIOSKA.PTR", pointer);
    if (text != "<none>") WriteFile(dir + "/KIOSKA.DAT", text);
    WriteFile(dir + "/KIOSKA.USR", callers);
  }
};

BoardFiles Sound() {
  const Database db = SoundAds();
  return {testing_support::AdHeaderFile(db.headers), testing_support::AdTextFile(db.lines), Callers()};
}

namespace L = ads::layout;

// Changes a header field of ad n (from 1) in the pointer file's bytes.
void Poke(std::string& pointer, int ad, std::size_t offset, std::string_view bytes) {
  // The bytes are overwritten in place, so the file keeps its size: for ad 2 the field lies at 1 *
  // 296 plus its offset. Values with zero bytes must be passed as a std::string with a length,
  // because a plain literal ends at its first zero; "\0" alone would change nothing.
  pointer.replace(static_cast<std::size_t>(ad - 1) * L::AdHeaderSize + offset, bytes.size(), bytes);
}

// One way to spoil a sound board, with the exact problem lines it must cause, in the order of the
// report. One damage can cause several lines.
struct Damage {
  const char* name;
  std::function<void(BoardFiles&)> damage;
  std::vector<std::string> expected;  // the report's problem lines
};
// GoogleTest finds this by its name and uses it to print the parameter; without it, it would print
// the raw bytes of the struct.
void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

const Damage Damages[] = {
    {"PartialPointerRecord",
     [](BoardFiles& b) { b.pointer += std::string(100, 'x'); },
     {"KIOSKA.PTR ad 5: partial last record: 100 bytes of 296"}},
    {"PartialTextRecord",
     [](BoardFiles& b) { b.text += "torn"; },
     {"KIOSKA.DAT record 6: partial last record: 4 bytes of 76"}},
    {"PartialCallerRecord",
     [](BoardFiles& b) { b.callers += std::string(30, '\0'); },
     {"KIOSKA.USR record 3: partial last record: 30 bytes of 78"}},
    {"TextPastTheEnd",
     [](BoardFiles& b) { Poke(b.pointer, 2, L::AdFirstLine.offset, std::string("\x04\0\0\0", 4)); },
     {"KIOSKA.PTR ad 2: text lines 4..5 reach outside KIOSKA.DAT (lines 0..4)",
      "KIOSKA.PTR ad 4: 1 text line(s) from 4 on also used by ad 2"}},
    {"NegativeFirstLine",
     [](BoardFiles& b) { Poke(b.pointer, 3, L::AdFirstLine.offset, "\xFF\xFF\xFF\xFF"); },
     {"KIOSKA.PTR ad 3: text lines -1..-1 reach outside KIOSKA.DAT (lines 0..4)"}},
    {"LineCountOver50",
     [](BoardFiles& b) { Poke(b.pointer, 4, L::AdLineCount.offset, std::string("\x3C\0\0\0", 4)); },
     {"KIOSKA.PTR ad 4: line count 60 outside 0..50",
      "KIOSKA.PTR ad 4: text lines 4..53 reach outside KIOSKA.DAT (lines 0..4)"}},
    {"CategoryZero",
     [](BoardFiles& b) { Poke(b.pointer, 2, L::AdCategory.offset, std::string("\0", 1)); },
     {"KIOSKA.PTR ad 2: category 0 outside 1..9"}},
    {"CategoryTwelve",
     [](BoardFiles& b) { Poke(b.pointer, 3, L::AdCategory.offset, "\x0C"); },
     {"KIOSKA.PTR ad 3: category 12 outside 1..9"}},
    {"CategoryWithoutName",
     [](BoardFiles& b) { Poke(b.pointer, 3, L::AdCategory.offset, "\x08"); },
     {"KIOSKA.PTR ad 3: category 8 has no name in KIOSKA.PRO"}},
    {"DeletedFlagTwo",
     [](BoardFiles& b) { Poke(b.pointer, 4, L::AdDeleted.offset, "\x02"); },
     {"KIOSKA.PTR ad 4: deleted flag 2 (not 0 or 1)"}},
    {"TitleLengthByte",
     [](BoardFiles& b) { Poke(b.pointer, 2, L::AdTitle.offset, "\x63"); },
     {"KIOSKA.PTR ad 2: title length byte 99 above its 60 characters"}},
    {"TextLengthByte",
     [](BoardFiles& b) { b.text[L::AdTextLineSize] = '\x50'; },
     {"KIOSKA.DAT record 2: text length byte 80 above its 75 characters"}},
    {"TwoAdsShareALine",
     [](BoardFiles& b) { Poke(b.pointer, 3, L::AdFirstLine.offset, std::string("\x02\0\0\0", 4)); },
     {"KIOSKA.PTR ad 3: 1 text line(s) from 2 on also used by ad 2"}},
    {"CallerListedTwice",
     [](BoardFiles& b) {
       // The name of record 1 again with another date: the name alone makes a caller a duplicate.
       b.callers += testing_support::CallerFile({ads_test::Caller("Jane Doe", ads_test::Stamp(1994, 4, 1), {}, 1)});
     },
     {"KIOSKA.USR record 3: caller \"Jane Doe\" listed twice (also record 1)"}},
    {"TextFileMissing",
     [](BoardFiles& b) { b.text = "<none>"; },
     {"KIOSKA.DAT: missing beside KIOSKA.PTR", "KIOSKA.PTR ad 1: text lines 0..0 reach outside KIOSKA.DAT (no lines)",
      "KIOSKA.PTR ad 2: text lines 1..2 reach outside KIOSKA.DAT (no lines)",
      "KIOSKA.PTR ad 3: text lines 3..3 reach outside KIOSKA.DAT (no lines)",
      "KIOSKA.PTR ad 4: text lines 4..4 reach outside KIOSKA.DAT (no lines)"}},
};

// Holds no state; it only ties the table to TEST_P, so each entry of Damages runs as a test with a
// board of its own.
class DamagedBoard : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedBoard, IsReportedWithItsRecordAndExitOne) {
  TempDir dir;
  BoardFiles files = Sound();
  GetParam().damage(files);
  files.Write(dir.path());
  const auto run = Kiocheck({dir.path()});
  EXPECT_EQ(run.status, 1) << run.out;
  std::string problems;
  for (const std::string& line : GetParam().expected) problems += line + "\n";
  // The problem lines must open the output, in order and with nothing between them. What follows
  // them is left free here.
  EXPECT_EQ(run.out.substr(0, problems.size()), problems) << run.out;
  // The count catches an extra problem that the comparison of the opening lines would let through.
  EXPECT_NE(run.out.find(std::to_string(GetParam().expected.size()) + " problem(s) found.\n"), std::string::npos)
      << run.out;
  // The checker only reads.
  if (files.text != "<none>") {
    EXPECT_EQ(ReadFile(dir / "KIOSKA.DAT"), files.text);
  }
  EXPECT_EQ(ReadFile(dir / "KIOSKA.PTR"), files.pointer);
}

// The entry's name becomes part of the test's name, so it must be unique and made of letters,
// digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Checker, DamagedBoard, ::testing::ValuesIn(Damages),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Checker, SoundBoardPassesWithItsSummary) {
  TempDir dir;
  BoardFiles files = Sound();
  // An edit left its old lines behind: space to reclaim, not a problem.
  files.text += testing_support::AdTextFile(
      {ads::AdTextLine{std::string_view("old copy one")}, ads::AdTextLine{std::string_view("old copy two")}});
  // Now there are 5 + 2 = 7 text lines. The two that no ad points at make 2 * 76 = 152 bytes, and
  // the one line of the deleted ad makes 76.
  files.Write(dir.path());
  const auto run = Kiocheck({dir.path()});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out,
            "4 ads (1 deleted), 2 callers, 7 text lines\n"
            "152 bytes in text lines no ad uses (2 lines), 76 bytes in lines of deleted ads only\n"
            "The board is sound.\n");
}

// Status 2 means that no check took place, unlike 1, which means problems were found on a board
// that could be read. Bad usage counts as 2 as well, while asking for help is 0.
TEST(Checker, BoardsItCannotReadExitTwo) {
  TempDir dir;
  auto run = Kiocheck({dir.path()});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.out.find("kiocheck: cannot read KIOSKA.PTR: 2: "), std::string::npos) << run.out;
  run = Kiocheck({dir / "no-such-board"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.out.find("cannot enter"), std::string::npos) << run.out;
  run = Kiocheck({"--frobnicate", dir.path()});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.out.find("Usage: kiocheck"), std::string::npos) << run.out;
  // The option stands last, so there is no argument left for it to take as its file.
  run = Kiocheck({"--log"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.out.find("kiocheck: option --log wants FILE\n"), std::string::npos) << run.out;
  run = Kiocheck({"--help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("--purge-deleted"), std::string::npos) << run.out;
}

TEST(Checker, JsonReportAndExportAreUtf8) {
  TempDir dir;
  BoardFiles files = Sound();
  Poke(files.pointer, 2, L::AdCategory.offset, "\x0C");
  files.Write(dir.path());
  auto run = Kiocheck({"--json", dir.path()});
  EXPECT_EQ(run.status, 1);
  // The whole output is compared, so the order of the keys, the missing blanks and the single
  // closing newline are all fixed here. A problem leaves the status at 1 in JSON too.
  EXPECT_EQ(run.out,
            "{\"sound\":false,\"problems\":[{\"file\":\"KIOSKA.PTR\",\"record\":2,\"problem\":\"category 12 outside "
            "1..9\"}],\"notes\":[],\"ads\":4,\"deleted\":1,\"callers\":2,\"text_lines\":5,\"unused_text_bytes\":0,"
            "\"deleted_text_bytes\":76}\n");
  // The export succeeds on the same damaged board: a bad category is no reason to leave an ad out.
  run = Kiocheck({"--export", dir.path()});
  EXPECT_EQ(run.status, 0);
  // Live ads only; code page 437 turned into UTF-8 (82h e-acute, B0h B1h
  // shades); a damaged category shown as the door shows it (clamped to 9).
  EXPECT_EQ(run.out.find("Old and gone"), std::string::npos) << run.out;
  // The number is the ad's place in KIOSKA.PTR, counting from 1, not its place among the exported
  // ads. All four contacts are written, even when empty.
  EXPECT_NE(run.out.find("{\"number\":3,\"category\":2,\"category_name\":\"Wanted to Buy\",\"title\":\"Wanted: a "
                         "caf\xC3\xA9\",\"author\":\"Jane Doe\",\"entered\":\"1994-03-03T12:00:00\",\"changed\":\"1994-"
                         "03-03T12:00:00\",\"contacts\":[\"\",\"\",\"\",\"\"],\"keywords\":\"\",\"text\":[\"Near the "
                         "station \xE2\x96\x91\xE2\x96\x92\"]}"),
            std::string::npos)
      << run.out;
  // Category 12 is clamped to 9, which has no name on this board, so the name is empty.
  EXPECT_NE(run.out.find("{\"number\":2,\"category\":9,\"category_name\":\"\",\"title\":\"Bike for sale\""),
            std::string::npos)
      << run.out;
}

TEST(Checker, LogLinesMustBeWhole) {
  TempDir dir;
  Sound().Write(dir.path());
  // The first two lines end in CR LF and the third does not, so the problem is put at record 3.
  WriteFile(dir / "CALLERS.LOG", "        John began KIOSKA\r\n        .  Deleting a KIOSKA\r\n        torn");
  const auto run = Kiocheck({"--log", dir / "CALLERS.LOG", dir.path()});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("/CALLERS.LOG record 3: last line not ended by CR LF\n"), std::string::npos) << run.out;
}

// Every kiocheck --json answer is one JSON document on stdout, failures
// included; host names are their bytes when UTF-8, else U+FFFD for each
// invalid byte with the exact bytes in file_hex.
struct JsonCase {
  const char* name;
  std::vector<std::string> args;  // "<dir>" becomes the board's directory
  int status;
  std::string errorHas;  // "" for a report
};

TEST(Checker, JsonAnswersParseWhateverFails) {
  // The unknown option stands before --json, and --json=yes is itself a wrong option, yet both
  // must be answered in JSON. So the choice of format cannot wait until the arguments have been
  // read without an error.
  const JsonCase cases[] = {
      {"missing directory", {"--json", "<dir>/no-such-board"}, 2, "cannot enter"},
      {"missing log argument", {"--json", "<dir>", "--log"}, 2, "option --log wants FILE"},
      {"unknown option", {"--frobnicate", "--json"}, 2, "unknown option --frobnicate"},
      {"argument to a switch", {"--json=yes"}, 2, "option --json takes no argument"},
      {"missing log", {"--json", "--log", "<dir>/none.log", "<dir>"}, 2, "cannot read the log"},
      {"no board", {"--json", "<dir>/empty"}, 2, "cannot read KIOSKA.PTR"},
      {"sound board", {"--json", "<dir>"}, 0, ""},
  };
  TempDir dir;
  Sound().Write(dir.path());
  // A directory that can be entered but holds no board, to tell this failure from that of a
  // missing directory.
  std::filesystem::create_directory(dir / "empty");
  for (const JsonCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args;
    for (std::string a : c.args) {
      // The table cannot know the temporary path. Only the first "<dir>" of an argument is
      // replaced, which is enough as none holds two.
      if (const auto at = a.find("<dir>"); at != std::string::npos) a.replace(at, 5, dir.path());
      args.push_back(a);
    }
    std::string stdoutOnly;
    const auto run = Kiocheck(args, &stdoutOnly);
    EXPECT_EQ(run.status, c.status) << run.out;
    // The last argument turns exceptions off: bad JSON gives a discarded value, which the next
    // line turns into a test failure that shows the text. The parser refuses anything after the
    // document, so a second one on standard output fails as well.
    const auto doc = nlohmann::json::parse(stdoutOnly, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << stdoutOnly;
    if (c.errorHas.empty()) {
      EXPECT_TRUE(doc.at("sound").get<bool>()) << stdoutOnly;
    } else {
      EXPECT_NE(doc.at("error").get<std::string>().find(c.errorHas), std::string::npos) << stdoutOnly;
      EXPECT_EQ(doc.at("exit_status").get<int>(), c.status);
      // The same sentence for a person on stderr.
      EXPECT_NE(run.out.find("kiocheck: " + doc.at("error").get<std::string>()), std::string::npos) << run.out;
    }
  }
}

TEST(Checker, LogNamesReachTheJsonReportAsTheirBytes) {
  struct Name {
    std::string bytes;  // the log's file name
    std::string shown;  // "file" as the parser reads it
    std::string hex;    // "file_hex", "" for none
  };
  // A lone E9h is invalid and becomes one U+FFFD. E2h 96h is the start of a three-byte character
  // that is cut short, and each of its bytes gets a U+FFFD of its own, so two appear. Quotes,
  // backslashes and control characters are valid UTF-8 and need only JSON's escapes, hence no hex.
  const Name names[] = {
      {"call\xC3\xA9rs.log", "call\xC3\xA9rs.log", ""},
      {"say \"hi\".log", "say \"hi\".log", ""},
      {"back\\slash.log", "back\\slash.log", ""},
      {"bell\x07.log", "bell\x07.log", ""},
      {"latin\xE9.log", "latin\xEF\xBF\xBD.log", "6c6174696ee92e6c6f67"},
      {"cut\xE2\x96.log", "cut\xEF\xBF\xBD\xEF\xBF\xBD.log", "637574e2962e6c6f67"},
  };
  TempDir dir;
  Sound().Write(dir.path());
  for (const Name& n : names) {
    SCOPED_TRACE(n.bytes);
    const std::string path = dir / n.bytes;
    // One line without CR LF is the only problem on an otherwise sound board, so problems[0] is
    // the entry that carries the log's name.
    WriteFile(path, "        torn");
    std::string stdoutOnly;
    const auto run = Kiocheck({"--json", "--log", path, dir.path()}, &stdoutOnly);
    EXPECT_EQ(run.status, 1) << run.out;
    const auto doc = nlohmann::json::parse(stdoutOnly, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << stdoutOnly;
    ASSERT_EQ(doc.at("problems").size(), 1u) << stdoutOnly;
    const auto& problem = doc.at("problems")[0];
    EXPECT_EQ(problem.at("file").get<std::string>(), dir.path() + "/" + n.shown);
    if (n.hex.empty()) {
      EXPECT_FALSE(problem.contains("file_hex")) << stdoutOnly;
    } else {
      // Only the hex of the file name is searched for, as the directory's bytes may come before
      // it.
      EXPECT_NE(problem.at("file_hex").get<std::string>().find(n.hex), std::string::npos) << stdoutOnly;
    }
  }
}

// ---------------------------------------------------------------- recovery

TEST(Recovery, NewFilesWithoutTheMarkerAreRemoved) {
  TempDir dir;
  const BoardFiles files = Sound();
  files.Write(dir.path());
  // No KIOSKA.CMP is written, so the new files cannot be taken as whole. The text here is no valid
  // pointer file and would show up at once if it replaced the real one.
  WriteFile(dir / "KIOSKA.PTR.new", "half written");
  WriteFile(dir / "KIOSKA.DAT.new", "");
  const auto run = Kiocheck({dir.path()});
  // The same run goes on to check the board after the cleanup, and leftovers that were removed do
  // not count as a problem.
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("An interrupted compaction was undone: KIOSKA.PTR.new removed.\n"), std::string::npos);
  EXPECT_FALSE(testing_support::FileExists(dir / "KIOSKA.PTR.new"));
  EXPECT_FALSE(testing_support::FileExists(dir / "KIOSKA.DAT.new"));
  EXPECT_EQ(ReadFile(dir / "KIOSKA.PTR"), files.pointer);
  EXPECT_EQ(ReadFile(dir / "KIOSKA.DAT"), files.text);
}

// The marker means the new files are whole: the renames are finished from
// wherever they stopped.
TEST(Recovery, TheMarkerFinishesTheRenamesForward) {
  const BoardFiles old = Sound();
  // The board after compaction: the deleted ad and its text line are gone. The lambda is called on
  // the spot so that the result can be const.
  const BoardFiles fresh = [] {
    Database db = SoundAds();
    db.headers.pop_back();
    db.lines.pop_back();
    return BoardFiles{testing_support::AdHeaderFile(db.headers), testing_support::AdTextFile(db.lines), Callers()};
  }();
  // Each round is a crash after that many renames. After 1 there is no KIOSKA.PTR, and after 3 no
  // KIOSKA.DAT, so recovery must cope with a board that lacks one of its files.
  for (int stoppedAfter = 0; stoppedAfter <= 3; ++stoppedAfter) {
    TempDir dir;
    old.Write(dir.path());
    WriteFile(dir / "KIOSKA.PTR.new", fresh.pointer);
    WriteFile(dir / "KIOSKA.DAT.new", fresh.text);
    // The marker is empty: that it exists is what counts, not what it holds.
    WriteFile(dir / "KIOSKA.CMP", "");
    // The renames of the journal, in order, as far as they got.
    const std::vector<std::pair<std::string, std::string>> renames = {
        {"KIOSKA.PTR", "KIOSKA.PTR.bak"}, {"KIOSKA.PTR.new", "KIOSKA.PTR"}, {"KIOSKA.DAT", "KIOSKA.DAT.bak"}};
    for (int k = 0; k < stoppedAfter; ++k) {
      ASSERT_EQ(std::rename((dir / renames[k].first).c_str(), (dir / renames[k].second).c_str()), 0);
    }
    const auto run = Kiocheck({dir.path()});
    EXPECT_EQ(run.status, 0) << stoppedAfter << ": " << run.out;
    EXPECT_NE(run.out.find("An interrupted compaction was completed"), std::string::npos) << run.out;
    EXPECT_EQ(ReadFile(dir / "KIOSKA.PTR"), fresh.pointer) << stoppedAfter;
    EXPECT_EQ(ReadFile(dir / "KIOSKA.DAT"), fresh.text) << stoppedAfter;
    // The backup must still be the old file. After 2 renames KIOSKA.PTR is already the new one, so
    // blindly repeating the first rename would overwrite the backup with it.
    EXPECT_EQ(ReadFile(dir / "KIOSKA.PTR.bak"), old.pointer) << stoppedAfter;
    EXPECT_EQ(ReadFile(dir / "KIOSKA.DAT.bak"), old.text) << stoppedAfter;
    // The marker has to go once the renames are done, or the next run would take the finished
    // compaction for an interrupted one.
    EXPECT_FALSE(testing_support::FileExists(dir / "KIOSKA.CMP"));
  }
}

}  // namespace
