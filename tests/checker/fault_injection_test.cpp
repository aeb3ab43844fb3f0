// Host faults, as SQLite's I/O-error tests try them: each host call of an
// operation fails in turn (EIO, ENOSPC, EACCES), through the host-call seam
// of the real program, and afterwards
//   - kiocheck finds the board sound,
//   - the change is whole or absent, never half made,
//   - a change that is absent was reported: a non-zero exit and a line on
//     standard error.
// The operation's calls are found by a first run that traces every host
// call, then each outcome is a row of the table the test prints. kiocvt and
// kiocheck make the same calls every run, and a run that fails call N must
// have failed the traced call N. A door's count can move by a call or two
// with timing (what its waits look at), so there the row names the call that
// did fail, which the seam notes, and only a run in which none did fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <functional>
#include <sstream>

#include "tests/ads/ad_fixture.h"
#include "tests/checker/checker_fixture.h"
#include "tests/e2e/write_fixture.h"
#include "tests/support/files.h"
#include "tests/support/records_fixture.h"

namespace {

using write_test::Board;
using write_test::Caller;
using write_test::MenuPrompt;
namespace ts = testing_support;

const char* const Errnos[] = {"EIO", "ENOSPC", "EACCES"};
// A write that stores a few bytes, and then the full disk's ENOSPC.
constexpr const char* DiskFull = "short+ENOSPC";

const std::string Author = "Fault Caller";
const std::vector<std::string> OldText = {"old text one", "old text two", "old text three"};
const std::vector<std::string> NewText = {"new text one", "new text two", "new text three"};

std::vector<std::string> NoteLines(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream in(ts::ReadFile(path));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// "trace Any 1 Write /x/KIOSKA.DAT" -> "Write KIOSKA.DAT"
std::string CallOf(const std::string& line) {
  std::istringstream in(line);
  std::string action, armed, nth, call, path;
  in >> action >> armed >> nth >> call;
  std::getline(in >> std::ws, path);
  const std::string name = path.substr(path.rfind('/') + 1);
  // The board's own directory has another temporary name in every run.
  return call + " " + (name.rfind("kioska-test-", 0) == 0 ? std::string("<board>") : name);
}

bool IsWriteClass(const std::string& call) {
  for (const char* kind : {"Write ", "Truncate ", "Rename ", "Unlink ", "Sync "}) {
    if (call.rfind(kind, 0) == 0) return true;
  }
  return false;
}

// The faults tried at call n: every errno for the calls that change a file,
// and a disk that fills half-way through a write; one errno in turn for the
// other calls. Each is the seam's setting and the table's name for it.
std::vector<std::pair<std::string, const char*>> FaultsOfCall(std::size_t n, const std::string& call) {
  std::vector<std::pair<std::string, const char*>> out;
  for (std::size_t e = 0; e < std::size(Errnos); ++e) {
    if (IsWriteClass(call) || e == n % std::size(Errnos)) {
      out.emplace_back("fail:Any:" + std::to_string(n) + ":" + Errnos[e], Errnos[e]);
    }
  }
  if (call.rfind("Write ", 0) == 0) {
    out.emplace_back("short:Any:" + std::to_string(n) + ":10,fail:Any:" + std::to_string(n + 1) + ":ENOSPC", DiskFull);
  }
  return out;
}

enum class Outcome { Whole, Absent, Mixed };
const char* OutcomeName(Outcome o) { return o == Outcome::Whole ? "whole" : o == Outcome::Absent ? "absent" : "MIXED"; }

// One program run of an operation: the calls made before it starts (the
// note's lines at that moment) are not its own.
struct ProgramRun {
  int status = -1;
  std::string output;
  std::size_t before = 0;  // host calls made before the operation began
};

// An operation of the door, from the caller at the menu to the menu again.
struct DoorOperation {
  const char* name;
  bool deletedBefore;
  std::function<bool(Caller&)> drive;
  std::function<Outcome(const Board&)> outcome;
};

std::vector<std::string> TextOfAd(const Board& board, const std::string& title) {
  for (const ads::AdHeader& h : board.Headers()) {
    if (h.title.Value() == title) return board.TextOf(h);
  }
  return {"<no such ad>"};
}

bool Walk(Caller& c, char menu, const std::string& question, const std::string& keys, bool edit) {
  if (!c.At(MenuPrompt, std::string(1, menu)) || !c.Expect("<ENTER>=") || !c.At(": ", "\r")) return false;
  if (!c.At(question, keys)) return false;
  if (edit && !c.At("Should I update the AD on disk [Y/n]? ", "y")) return false;
  return c.At("Continue [Y/n]? ", "n");
}

std::string EditKeys() {
  std::string keys = "y\r\r\r\r\r\r";  // category, title and contacts kept
  for (const std::string& line : NewText) keys += std::string(60, '\b') + line + "\r";
  return keys + "\r";  // keywords kept
}

Outcome DeletedFlag(const Board& board, std::uint8_t changed) {
  for (const ads::AdHeader& h : board.Headers()) {
    if (h.title.Value() == "Own ad") return h.deleted == changed ? Outcome::Whole : Outcome::Absent;
  }
  return Outcome::Mixed;
}

const DoorOperation DoorOperations[] = {
    {"post", false,
     [](Caller& c) {
       return write_test::Post(
           c, {.title = "Fault post", .contacts = {Author, "", "", ""}, .lines = NewText, .keywords = "fault"});
     },
     [](const Board& b) {
       const auto text = TextOfAd(b, "Fault post");
       return text == NewText                                    ? Outcome::Whole
              : text == std::vector<std::string>{"<no such ad>"} ? Outcome::Absent
                                                                 : Outcome::Mixed;
     }},
    {"edit", false, [](Caller& c) { return Walk(c, '4', "Edit this one [y/n]? ", EditKeys(), true); },
     [](const Board& b) {
       const auto text = TextOfAd(b, "Own ad");
       return text == NewText ? Outcome::Whole : text == OldText ? Outcome::Absent : Outcome::Mixed;
     }},
    {"delete", false, [](Caller& c) { return Walk(c, '5', "Delete this one [y/n]? ", "y", false); },
     [](const Board& b) { return DeletedFlag(b, 1); }},
    {"undelete", true, [](Caller& c) { return Walk(c, '6', "Un-Delete this one [y/n]? ", "y", false); },
     [](const Board& b) { return DeletedFlag(b, 0); }},
};

void WriteBoard(Board& board, bool deleted) {
  board.WriteAds(
      {{.title = "Own ad", .author = Author, .lines = OldText, .deleted = static_cast<std::uint8_t>(deleted)}});
}

// The call: to the menu, the operation, the menu, Q. faults as the seam reads them.
ProgramRun CallWith(Board& board, const DoorOperation& op, const std::string& faults, const std::string& note) {
  ts::WriteFile(note, "");
  write_test::DoorInfoFile info;
  info.userName = Author;
  auto caller = board.Call(info, {"/NOLOG"}, {}, "SFDOORS.DAT",
                           {"KIOSKA_TEST_HOST_FAULTS=" + faults, "KIOSKA_TEST_HOST_FAULT_NOTE=" + note});
  ProgramRun run;
  if (caller->At("Press any key to continue...", "x")) {
    // At the menu the door waits for a key: every call before is done. The
    // prompt is left for the operation to find.
    caller->Door().WaitFor(MenuPrompt);
    run.before = NoteLines(note).size();
    if (op.drive(*caller)) caller->At(MenuPrompt, "q");
  }
  run.status = caller->Door().Wait(20000);
  run.output = caller->Door().Output();
  return run;
}

std::string Row(const char* op, std::size_t n, const std::string& call, const char* error, Outcome outcome,
                int status) {
  std::ostringstream row;
  row << op << " | call " << n << " " << call << " | " << error << " | " << OutcomeName(outcome) << " | exit "
      << status;
  return row.str();
}

// Checks one failed run; a row for the table.
void Judge(const std::string& row, Outcome outcome, int status, const std::string& output, const std::string& dir,
           bool fired) {
  SCOPED_TRACE(row);
  EXPECT_TRUE(fired) << "no call failed";
  const auto check = checker_test::Kiocheck({dir});
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_NE(outcome, Outcome::Mixed);
  if (outcome == Outcome::Absent) {
    EXPECT_NE(status, 0) << "an absent change reported as a success:\n" << output;
    EXPECT_FALSE(output.empty()) << "no line for the sysop";
  }
}

// The names in ctest's list of cases.
void PrintTo(const DoorOperation& op, std::ostream* os) { *os << op.name; }

class DoorFaults : public testing::TestWithParam<DoorOperation> {};

TEST_P(DoorFaults, EachCallFailingLeavesTheChangeWholeOrAbsent) {
  const DoorOperation& op = GetParam();
  std::vector<std::string> calls;
  std::size_t before = 0;
  {
    Board board;
    WriteBoard(board, op.deletedBefore);
    const std::string note = board.dir / "trace.note";
    const ProgramRun traced = CallWith(board, op, "trace:Any:1", note);
    ASSERT_EQ(traced.status, 0) << traced.output;
    ASSERT_EQ(op.outcome(board), Outcome::Whole);
    calls = NoteLines(note);
    before = traced.before;
  }
  std::vector<std::string> table;
  for (std::size_t n = before + 1; n <= calls.size(); ++n) {
    const std::string call = CallOf(calls[n - 1]);
    for (const auto& [faults, label] : FaultsOfCall(n, call)) {
      Board board;
      WriteBoard(board, op.deletedBefore);
      const std::string note = board.dir / "fault.note";
      const ProgramRun run = CallWith(board, op, faults, note);
      const auto fired = NoteLines(note);
      const Outcome outcome = op.outcome(board);
      const std::string row = Row(op.name, n, fired.empty() ? call : CallOf(fired.front()), label, outcome, run.status);
      table.push_back(row);
      Judge(row, outcome, run.status, run.output, board.dir.path(), !fired.empty());
    }
  }
  std::cout << "fault table of " << op.name << " (" << table.size() << " runs):\n";
  for (const std::string& row : table) std::cout << "  " << row << "\n";
}

// The programs that rewrite a board as a whole: kiocvt and kiocheck
// --compact. Both must leave the old board or the new one.
struct ProgramOperation {
  const char* name;
  std::function<void(const std::string&)> prepare;
  std::function<std::string(const std::string&)> command;  // run in dir
  // Whole, Absent or Mixed, from the directory after the run (and after a
  // kiocheck that finishes an interrupted compaction).
  std::function<Outcome(const std::string&, const std::map<std::string, std::string>& before)> outcome;
};

void VersionThreeBoard(const std::string& dir) {
  std::vector<converter::VersionThreeAd> ads = {ts::SampleVersionThreeAd(0), ts::SampleVersionThreeAd(1, 3),
                                                ts::SampleVersionThreeAd(2)};
  ads[2].deleted = 1;
  std::vector<converter::VersionThreeCaller> callers;
  for (int n = 0; n < 4; ++n) callers.push_back(ts::SampleVersionThreeCaller(n));
  ts::WriteFile(dir + "/KIOSKA.DAT", ts::VersionThreeAdFile(ads));
  ts::WriteFile(dir + "/KIOSKA.USR", ts::VersionThreeCallerFile(callers));
}

// A board with text no ad uses and a deleted ad, so a compaction changes it.
void CompactableBoard(const std::string& dir) {
  ads_test::Database db;
  db.Add({.title = "Seed ad", .author = "Kioska Door", .category = 5, .lines = {"seed line"}});
  db.Add({.title = "Kept", .lines = {"kept one", "kept two"}});
  db.Add({.title = "Gone", .lines = {"gone text"}, .deleted = 1});
  ads::AdTextLine unused;
  unused.text.Assign("nobody's line");
  db.lines.push_back(unused);
  db.Write(dir);
}

// Every ad as the door reads it: title, deleted flag and text.
std::string AdsAsRead(const std::string& dir) {
  std::string out;
  const auto lines = ads_test::ReadTextLines(dir + "/KIOSKA.DAT");
  for (const ads::AdHeader& h : ads_test::ReadHeaders(dir + "/KIOSKA.PTR")) {
    out += h.title.Value() + (h.deleted != 0 ? " (deleted):" : ":");
    for (std::int32_t j = 0; j < h.lineCount; ++j) {
      const std::int64_t at = std::int64_t{h.firstLine} + j;
      out += " " + (at >= 0 && at < static_cast<std::int64_t>(lines.size()) ? lines[at].text.Value() : "<outside>");
    }
    out += "\n";
  }
  return out;
}

const ProgramOperation ProgramOperations[] = {
    {"kiocvt", VersionThreeBoard, [](const std::string&) { return ts::ShellQuote(KIOCVT_BIN); },
     [](const std::string& dir, const std::map<std::string, std::string>& before) {
       if (ts::DirectorySnapshot(dir) == before) return Outcome::Absent;
       const bool converted = std::filesystem::exists(dir + "/KIOSKA.PTR") &&
                              ts::ReadFile(dir + "/OKIOSKA.DAT") == before.at("KIOSKA.DAT") &&
                              ts::ReadFile(dir + "/OKIOSKA.USR") == before.at("KIOSKA.USR") &&
                              checker_test::Kiocheck({dir}).status == 0 &&
                              AdsAsRead(dir).find("(deleted)") != std::string::npos;
       return converted ? Outcome::Whole : Outcome::Mixed;
     }},
    {"compact", CompactableBoard,
     [](const std::string& dir) {
       return ts::ShellQuote(checker_test::KiocheckBin) + " --compact " + ts::ShellQuote(dir);
     },
     [](const std::string& dir, const std::map<std::string, std::string>& before) {
       // The next kiocheck finishes or undoes an interrupted compaction.
       if (checker_test::Kiocheck({dir}).status != 0) return Outcome::Mixed;
       ts::TempDir old;
       for (const auto& [name, bytes] : before) ts::WriteFile(old / name, bytes);
       if (AdsAsRead(dir) != AdsAsRead(old.path())) return Outcome::Mixed;
       return ts::ReadFile(dir + "/KIOSKA.DAT") == before.at("KIOSKA.DAT") ? Outcome::Absent : Outcome::Whole;
     }},
};

ProgramRun RunProgram(const ProgramOperation& op, const std::string& dir, const std::string& faults,
                      const std::string& note) {
  ts::WriteFile(note, "");
  ProgramRun run;
  run.output =
      ts::RunCommand("cd " + ts::ShellQuote(dir) + " && KIOSKA_TEST_HOST_FAULTS=" + faults +
                         " KIOSKA_TEST_HOST_FAULT_NOTE=" + ts::ShellQuote(note) + " " + op.command(dir) + " 2>&1",
                     &run.status);
  return run;
}

void PrintTo(const ProgramOperation& op, std::ostream* os) { *os << op.name; }

class ProgramFaults : public testing::TestWithParam<ProgramOperation> {};

TEST_P(ProgramFaults, EachCallFailingLeavesTheOldBoardOrTheNew) {
  const ProgramOperation& op = GetParam();
  ts::TempDir notes;
  std::vector<std::string> calls;
  {
    ts::TempDir dir;
    op.prepare(dir.path());
    const auto before = ts::DirectorySnapshot(dir.path());
    const ProgramRun traced = RunProgram(op, dir.path(), "trace:Any:1", notes / "trace");
    ASSERT_EQ(traced.status, 0) << traced.output;
    ASSERT_EQ(op.outcome(dir.path(), before), Outcome::Whole) << traced.output;
    calls = NoteLines(notes / "trace");
  }
  std::vector<std::string> table;
  for (std::size_t n = 1; n <= calls.size(); ++n) {
    const std::string call = CallOf(calls[n - 1]);
    for (const auto& [faults, label] : FaultsOfCall(n, call)) {
      ts::TempDir dir;
      op.prepare(dir.path());
      const auto before = ts::DirectorySnapshot(dir.path());
      const ProgramRun run = RunProgram(op, dir.path(), faults, notes / "fault");
      const auto fired = NoteLines(notes / "fault");
      const Outcome outcome = op.outcome(dir.path(), before);
      const std::string row = Row(op.name, n, call, label, outcome, run.status);
      table.push_back(row);
      SCOPED_TRACE(row);
      EXPECT_EQ(fired.empty() ? "<none>" : CallOf(fired.front()), call) << "the run's call is not the traced one";
      EXPECT_NE(outcome, Outcome::Mixed) << run.output;
      if (outcome == Outcome::Absent) {
        EXPECT_NE(run.status, 0) << "an absent change reported as a success:\n" << run.output;
        EXPECT_FALSE(run.output.empty()) << "no line for the sysop";
      }
    }
  }
  std::cout << "fault table of " << op.name << " (" << table.size() << " runs):\n";
  for (const std::string& row : table) std::cout << "  " << row << "\n";
}

INSTANTIATE_TEST_SUITE_P(FaultInjection, ProgramFaults, testing::ValuesIn(ProgramOperations),
                         [](const testing::TestParamInfo<ProgramOperation>& info) {
                           return std::string(info.param.name);
                         });

INSTANTIATE_TEST_SUITE_P(FaultInjection, DoorFaults, testing::ValuesIn(DoorOperations),
                         [](const testing::TestParamInfo<DoorOperation>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
