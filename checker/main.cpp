// kiocheck: the sysop's checker of a board's ad files, their compaction and
// their export.
#include <algorithm>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ads/board_lock.h"
#include "checker/board_check.h"
#include "checker/board_files.h"
#include "checker/compact.h"
#include "checker/json_text.h"
#include "common/program_info.h"
#include "platform/core/program_options.h"
#include "platform/core/runtime.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_system.h"
#include "platform/dos/held_lock.h"

namespace {

// These values are the process's exit status and are spelled out again in Usage, so the two have
// to change together.
constexpr int Sound = 0;
constexpr int ProblemsFound = 1;
constexpr int CouldNotRun = 2;
// A recovery waits this long for a door that is just looking at the marker.
constexpr int RecoveryLockWaitMs = 5000;

// Printed on standard output for --help, but on standard error after a command line fault, where
// standard output may be carrying the JSON error document.
constexpr char Usage[] =
    "Usage: kiocheck [OPTIONS] [DIR]\n"
    "Checks the ad files of the board in DIR (default: the current directory):\n"
    "KIOSKA.PTR, KIOSKA.DAT, KIOSKA.USR and KIOSKA.PRO. Reports every problem with\n"
    "its file and record, then a summary. Finishes or undoes a compaction that was\n"
    "interrupted before anything else.\n"
    "\n"
    "  --compact        rewrite KIOSKA.DAT with only the lines the ads use and\n"
    "                   KIOSKA.PTR with their new positions; the old files are\n"
    "                   kept as KIOSKA.PTR.bak and KIOSKA.DAT.bak. Refused while\n"
    "                   any door runs on the board (KIOSKA.RUN is held).\n"
    "  --purge-deleted  compact and also drop the deleted ads; the ads after\n"
    "                   them get new numbers, which are listed\n"
    "  --json           print the report, or why there is none, as one JSON\n"
    "                   document on standard output (UTF-8)\n"
    "  --export         print the live ads as JSON (UTF-8, texts translated from\n"
    "                   code page 437) instead of the report\n"
    "  --log FILE       also check that every line of the caller log FILE is whole\n"
    "  --help, -h       print this summary\n"
    "  --version        print the version\n"
    "\n"
    "Exit status: 0 the board is sound; 1 problems were found; 2 the files could\n"
    "not be read, a compaction was refused, or a write failed.\n";

// An empty dir leaves the current directory as it is, and an empty log means no log check. That
// second rule is why Parse refuses an explicitly empty log name.
struct Options {
  bool compact = false;
  bool purge = false;
  bool json = false;
  bool exportAds = false;
  bool help = false;
  bool version = false;
  std::string log;
  std::string dir;
};

// The ids start at 256, above every single byte value, so none can coincide with an option letter
// such as 'h'.
enum OptionId { HelpOption = 256, VersionOption, CompactOption, PurgeOption, JsonOption, ExportOption, LogOption };

constexpr platform::LongOption OptionTable[] = {
    {"help", nullptr, HelpOption, 'h'},  {"version", nullptr, VersionOption},
    {"compact", nullptr, CompactOption}, {"purge-deleted", nullptr, PurgeOption},
    {"json", nullptr, JsonOption},       {"export", nullptr, ExportOption},
    {"log", "FILE", LogOption},
};

void Out(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// Where kiocheck ends without a report: the sentence on stderr and, asked
// for JSON, the same as the one document on stdout, so a script reading
// stdout always gets JSON. `file` is the host name the failure is about.
struct Ending {
  // Copied from Options before the faults are looked at, so even a bad command line gets its JSON
  // answer.
  bool json = false;
  int Fail(int status, const std::string& text, std::string_view file = {}) const {
    // The text goes in as an argument, not as the format, because it can hold a file name with a
    // percent sign in it.
    std::fprintf(stderr, "kiocheck: %s\n", text.c_str());
    if (json) {
      // For a directory "ads" that cannot be entered, the document has the shape {"error":"cannot
      // enter ads: ...","file":"ads","exit_status":2}; without a file the middle member is left
      // out.
      std::string doc = "{\"error\":" + checker::JsonHostText(text);
      if (!file.empty()) doc += "," + checker::JsonHostNameMembers("file", file);
      Out(doc + ",\"exit_status\":" + std::to_string(status) + "}\n");
    }
    return status;
  }
};

// The switches, or the faults of the command line in `faults`.
Options Parse(int argc, char** argv, std::vector<std::string>& faults) {
  const platform::ProgramOptions given =
      platform::ReadProgramOptions(std::span<char* const>(argv, static_cast<std::size_t>(argc)), OptionTable);
  Options o;
  faults = given.faults;
  for (const platform::GivenOption& g : given.options) {
    switch (g.id) {
      case HelpOption: o.help = true; break;
      case VersionOption: o.version = true; break;
      case CompactOption: o.compact = true; break;
      // Purging implies compacting, so later code tests compact alone to decide on the lock and
      // the rewrite, and purge only to choose the mode.
      case PurgeOption: o.compact = o.purge = true; break;
      case JsonOption: o.json = true; break;
      case ExportOption: o.exportAds = true; break;
      case LogOption: o.log = g.argument; break;
      default: break;
    }
  }
  // A JSON answer is wanted even where the switch itself is at fault.
  for (int i = 1; i < argc && std::string_view(argv[i]) != "--"; ++i) {
    // The plain switch was handled in the loop above; this catches the form with a value attached,
    // such as --json=yes. The scan ends at "--" because what follows it is an operand, even if it
    // looks like a switch.
    if (std::string_view(argv[i]).starts_with("--json=")) o.json = true;
  }
  if (given.operands.size() > 1) faults.push_back("more than one directory given");
  // With two directories the first is still stored, but the fault just added makes Run stop before
  // it is used.
  if (!given.operands.empty()) o.dir = given.operands.front();
  if (o.exportAds && o.compact) faults.push_back("--export does not go with --compact");
  // An empty o.log alone cannot tell a missing --log from one given an empty name, so the given
  // options are searched for the switch itself.
  if (o.log.empty() && std::any_of(given.options.begin(), given.options.end(),
                                   [](const platform::GivenOption& g) { return g.id == LogOption; })) {
    faults.push_back("option --log wants FILE, not an empty name");
  }
  return o;
}

// Makes the board's directory the current one, finishing or undoing an
// interrupted compaction (and taking KIOSKA.RUN for a compaction): 0, or
// the exit status of a failure already reported.
int EnterBoard(const Options& o, const Ending& end, platform::HeldFileLock& lock, std::vector<std::string>& notes) {
  // The directory has to change first: the leftovers, the lock and the recovery below are all
  // looked for in the current directory.
  if (!o.dir.empty()) {
    if (const int code = platform::DosChangeDirectory(o.dir); code != 0) {
      return end.Fail(CouldNotRun, "cannot enter " + o.dir + ": " + checker::CodeText(code), o.dir);
    }
  }
  // A plain check or export of a board with no leftovers takes no lock at all, so it is not
  // refused while a door runs.
  if (!o.compact && !checker::CompactionLeftovers()) return 0;
  // A compaction waits 0 ms and is refused at once if the lock is held; a recovery alone waits up
  // to 5000 ms. The lock object belongs to the caller, so it outlives this function.
  const int code =
      lock.Take(ads::RunLockFileName, platform::HeldLockKind::Exclusive, o.compact ? 0 : RecoveryLockWaitMs);
  if (code == platform::DosAccessDenied) {
    return end.Fail(CouldNotRun,
                    o.compact ? "a door is running on this board (KIOSKA.RUN is held): the ads cannot be compacted now"
                              : "a compaction was interrupted, but KIOSKA.RUN is held (a door or a compaction is "
                                "running): run kiocheck again when it ends");
  }
  if (code != 0) {
    return end.Fail(CouldNotRun, std::string("cannot open ") + ads::RunLockFileName + ": " + checker::CodeText(code),
                    ads::RunLockFileName);
  }
  std::string failed;
  // Reached only with the exclusive lock taken. With --compact it also runs before the board is
  // loaded, so a new compaction starts from settled files.
  if (const int recovered = checker::RecoverCompaction(notes, failed); recovered != 0) {
    return end.Fail(CouldNotRun,
                    "cannot finish the interrupted compaction at " + failed + ": " + checker::CodeText(recovered),
                    failed);
  }
  return 0;
}

// The compaction and the notes that tell the sysop what it did; the board
// is read again after it. 0, or the exit status of a failure reported.
int CompactBoard(const Options& o, const Ending& end, checker::Board& board, std::vector<std::string>& notes) {
  // BuildCompacted works out the new contents from the loaded board; the files are replaced only
  // by Compact below.
  const checker::Compacted compacted =
      checker::BuildCompacted(board, o.purge ? checker::CompactMode::PurgeDeleted : checker::CompactMode::KeepDeleted);
  std::string failed;
  if (const int code = checker::Compact(compacted, failed); code != 0) {
    return end.Fail(CouldNotRun, "compaction failed at " + failed + ": " + checker::CodeText(code), failed);
  }
  // The board in memory is still the old one here and supplies the "before" counts, so these notes
  // must be made before it is reset below.
  notes.push_back("Compacted: " + std::to_string(board.headers.size()) + " ads and " +
                  std::to_string(board.lines.size()) + " text lines became " + std::to_string(compacted.ads) +
                  " ads and " + std::to_string(compacted.lines) + " text lines; the old files are the .bak files.");
  if (o.purge) {
    // With 10 headers loaded and 7 ads kept, this gives 3. The cast makes the subtraction signed.
    const auto purged = static_cast<std::int64_t>(board.headers.size()) - compacted.ads;
    notes.push_back(std::to_string(purged) + " deleted ad(s) purged" +
                    (compacted.renumbered.empty() ? std::string(".") : std::string("; ad numbers changed:")));
    for (const auto& [from, to] : compacted.renumbered) {
      notes.push_back("  ad " + std::to_string(from) + " is now ad " + std::to_string(to));
    }
  }
  // The reload starts from an empty board so that nothing from before the compaction can remain in
  // it.
  board = checker::Board{};
  // Compact has already succeeded by now, so a failure here does not mean that the files are
  // unchanged.
  if (const int code = checker::LoadBoard(board, failed); code != 0) {
    return end.Fail(CouldNotRun, "cannot read " + failed + " after the compaction: " + checker::CodeText(code), failed);
  }
  return 0;
}

// The order matters: faults win over --help and --version, both of those answer before any file is
// opened, and the report is made last, from the board as any recovery or compaction left it.
int Run(int argc, char** argv) {
  std::vector<std::string> faults;
  const Options o = Parse(argc, argv, faults);
  const Ending end{o.json};
  if (!faults.empty()) {
    std::string all;
    // All faults go into one message, joined as "first; second", so a JSON reader still gets a
    // single document.
    for (const std::string& f : faults) all += (all.empty() ? "" : "; ") + f;
    const int status = end.Fail(CouldNotRun, all);
    std::fputs(Usage, stderr);
    return status;
  }
  if (o.help) {
    Out(Usage);
    return Sound;
  }
  if (o.version) {
    std::printf("kiocheck %s\n", common::ProjectVersion);
    return Sound;
  }
  // The log is named from where kiocheck was started, as the sysop typed
  // it; the board's files from the board's directory.
  std::string logBytes;
  if (!o.log.empty()) {
    // Reading the log before EnterBoard keeps a relative name valid, and an unreadable log ends
    // the run before a recovery or compaction touches the board.
    if (const int code = checker::ReadWholeHostFile(o.log, logBytes); code != 0) {
      return end.Fail(CouldNotRun, "cannot read the log " + o.log + ": " + checker::CodeText(code), o.log);
    }
  }
  std::vector<std::string> notes;
  // Declared here so that it stays in scope through the loading, the compaction and the second
  // reading.
  platform::HeldFileLock lock;
  if (const int status = EnterBoard(o, end, lock, notes); status != 0) return status;

  checker::Board board;
  std::string failed;
  if (const int code = checker::LoadBoard(board, failed); code != 0) {
    return end.Fail(CouldNotRun, "cannot read " + failed + ": " + checker::CodeText(code), failed);
  }
  // An export leaves before CheckBoard, so its 0 tells only that the files were read. Parse has
  // already refused it together with --compact.
  if (o.exportAds) {
    Out(checker::ExportJson(board));
    return Sound;
  }
  if (o.compact) {
    if (const int status = CompactBoard(o, end, board, notes); status != 0) return status;
  }
  checker::Report report = checker::CheckBoard(board);
  // Assigned, not appended: the notes gathered by the recovery and the compaction become the
  // report's notes.
  report.notes = notes;
  // Comes before the exit status is worked out, so any problem it adds to the report counts there.
  if (!o.log.empty()) checker::CheckLog(o.log, logBytes, report);
  Out(o.json ? checker::ReportJson(report) : checker::ReportText(report));
  return report.problems.empty() ? Sound : ProblemsFound;
}

}  // namespace

int main(int argc, char** argv) {
  platform::SetProgramArguments(argc, argv);
  // Has to come before Run, which may change the current directory.
  platform::NoteStartDirectory();
  // Stands as the exit status if Run is left before it returns one; a nonzero result from
  // RunProgramMain takes precedence over either.
  int code = CouldNotRun;
  const int halted = platform::RunProgramMain([&] { code = Run(argc, argv); });
  return halted != 0 ? halted : code;
}
