// kiocheck: the sysop's checker of a board's ad files, their compaction and
// their export.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "ads/board_lock.h"
#include "checker/board_check.h"
#include "checker/board_files.h"
#include "checker/compact.h"
#include "platform/dos_files.h"
#include "platform/dos_system.h"
#include "platform/held_lock.h"
#include "platform/runtime.h"

namespace {

// --help and a successful --export also end with Sound, so a 0 from those runs says nothing about
// the state of the board.
constexpr int Sound = 0;
constexpr int ProblemsFound = 1;
constexpr int CouldNotRun = 2;
// A recovery waits this long for a door that is just looking at the marker.
constexpr int RecoveryLockWaitMs = 5000;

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
    "  --json           print the report as JSON (UTF-8)\n"
    "  --export         print the live ads as JSON (UTF-8, texts translated from\n"
    "                   code page 437) instead of the report\n"
    "  --log FILE       also check that every line of the caller log FILE is whole\n"
    "  --help           print this summary\n"
    "\n"
    "Exit status: 0 the board is sound; 1 problems were found; 2 the files could\n"
    "not be read, a compaction was refused, or a write failed.\n";

// What the command line asked for. purge is set only together with compact, so a test of compact
// covers both kinds of compaction. An empty log or dir counts as not given.
struct Options {
  bool compact = false;
  bool purge = false;
  bool json = false;
  bool exportAds = false;
  std::string log;
  std::string dir;
};

// Written by length and not as a C string, so a zero byte in the text does not cut it short.
void Out(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }
void Err(const std::string& text) { std::fprintf(stderr, "kiocheck: %s\n", text.c_str()); }

// Walks the arguments from left to right and fills o; false, after a message, when they cannot be
// used. --help does not end the walk, so a bad option after it still makes the run fail.
bool Parse(const std::vector<std::string>& args, Options& o, bool& help) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      help = true;
    } else if (a == "--compact") {
      o.compact = true;
    } else if (a == "--purge-deleted") {
      o.compact = o.purge = true;
    } else if (a == "--json") {
      o.json = true;
    } else if (a == "--export") {
      o.exportAds = true;
    } else if (a == "--log" && i + 1 < args.size()) {
      // The next argument is taken as the file name whatever it looks like: --log --json reads a
      // file named --json. A --log in last place has no value and ends up as an unknown option.
      o.log = args[++i];
    } else if (a.rfind("--log=", 0) == 0) {
      // 6 is the length of "--log=". Nothing after it leaves log empty, and no log is checked.
      o.log = a.substr(6);
    } else if (!a.empty() && a[0] == '-') {
      Err("unknown option " + a);
      return false;
    } else if (o.dir.empty()) {
      o.dir = a;
    } else {
      Err("more than one directory given");
      return false;
    }
  }
  // Tested after the walk, so the order of the options does not matter. --purge-deleted is refused
  // here too, because it sets compact.
  if (o.exportAds && o.compact) {
    Err("--export does not go with --compact");
    return false;
  }
  return true;
}

// Does the whole run and gives the exit status. The order matters: the log is read before the
// directory changes, leftovers of a compaction are settled before the board is loaded, and the
// report is made last, from the files as they then are.
int Run(const std::vector<std::string>& args) {
  Options o;
  bool help = false;
  if (!Parse(args, o, help)) {
    std::fputs(Usage, stderr);
    return CouldNotRun;
  }
  if (help) {
    Out(Usage);
    return Sound;
  }
  // The log is named from where kiocheck was started, the board's files
  // from the board's directory.
  std::string logBytes;
  if (!o.log.empty()) {
    if (const int code = checker::ReadWholeFile(o.log, logBytes); code != 0) {
      Err("cannot read the log " + o.log + ": " + checker::CodeText(code));
      return CouldNotRun;
    }
  }
  if (!o.dir.empty()) {
    if (const int code = platform::DosChangeDirectory(o.dir); code != 0) {
      Err("cannot enter " + o.dir + ": " + checker::CodeText(code));
      return CouldNotRun;
    }
  }

  std::vector<std::string> notes;
  // Declared outside the block that takes it, because the compaction further down still needs
  // KIOSKA.RUN held.
  platform::HeldFileLock lock;
  // A plain check of a board without leftovers does not ask for the lock here, so a running door
  // does not stop it.
  if (o.compact || checker::CompactionLeftovers()) {
    // A compaction asked for by the sysop passes a wait of 0 and is refused at once when the lock
    // is held; only a recovery waits.
    const int code =
        lock.Take(ads::RunLockFileName, platform::HeldLockKind::Exclusive, o.compact ? 0 : RecoveryLockWaitMs);
    if (code == platform::DosAccessDenied) {
      Err(o.compact ? "a door is running on this board (KIOSKA.RUN is held): the ads cannot be compacted now"
                    : "a compaction was interrupted, but KIOSKA.RUN is held (a door or a compaction is running): "
                      "run kiocheck again when it ends");
      return CouldNotRun;
    }
    if (code != 0) {
      Err(std::string("cannot open ") + ads::RunLockFileName + ": " + checker::CodeText(code));
      return CouldNotRun;
    }
    std::string failed;
    // Has to come before LoadBoard: a crash between the renames can leave one file new and the
    // other old, and loading those would mix two boards.
    if (const int recovered = checker::RecoverCompaction(notes, failed); recovered != 0) {
      Err("cannot finish the interrupted compaction at " + failed + ": " + checker::CodeText(recovered));
      return CouldNotRun;
    }
  }

  checker::Board board;
  std::string failed;
  if (const int code = checker::LoadBoard(board, failed); code != 0) {
    Err("cannot read " + failed + ": " + checker::CodeText(code));
    return CouldNotRun;
  }
  // Ends the run without a check: --json and a log have no effect on an export, and recovery notes
  // are not printed, so standard output holds the export alone.
  if (o.exportAds) {
    Out(checker::ExportJson(board));
    return Sound;
  }
  if (o.compact) {
    const checker::Compacted compacted =
        checker::BuildCompacted(board, o.purge ? checker::CompactMode::PurgeDeleted : checker::CompactMode::KeepDeleted);
    if (const int code = checker::Compact(compacted, failed); code != 0) {
      Err("compaction failed at " + failed + ": " + checker::CodeText(code));
      return CouldNotRun;
    }
    // board still holds the old counts here, so these notes have to be made before it is loaded
    // again.
    notes.push_back("Compacted: " + std::to_string(board.headers.size()) + " ads and " +
                    std::to_string(board.lines.size()) + " text lines became " + std::to_string(compacted.ads) +
                    " ads and " + std::to_string(compacted.lines) + " text lines; the old files are the .bak files.");
    if (o.purge) {
      // The cast keeps the subtraction signed. With 120 headers before and 113 ads kept, 7 were
      // purged.
      const auto purged = static_cast<std::int64_t>(board.headers.size()) - compacted.ads;
      notes.push_back(std::to_string(purged) + " deleted ad(s) purged" +
                      (compacted.renumbered.empty() ? std::string(".") : std::string("; ad numbers changed:")));
      for (const auto& [from, to] : compacted.renumbered) {
        notes.push_back("  ad " + std::to_string(from) + " is now ad " + std::to_string(to));
      }
    }
    // Emptied and read again from disk, so that the report and the exit status describe the files
    // just written and not the board they were built from.
    board = checker::Board{};
    if (const int code = checker::LoadBoard(board, failed); code != 0) {
      Err("cannot read " + failed + " after the compaction: " + checker::CodeText(code));
      return CouldNotRun;
    }
  }
  checker::Report report = checker::CheckBoard(board);
  // Replaces whatever notes the new report has. CheckLog follows before the output and the exit
  // status, so that what it adds to the report counts in both.
  report.notes = notes;
  if (!o.log.empty()) checker::CheckLog(o.log, logBytes, report);
  Out(o.json ? checker::ReportJson(report) : checker::ReportText(report));
  return report.problems.empty() ? Sound : ProblemsFound;
}

}  // namespace

int main(int argc, char** argv) {
  platform::SetProgramArguments(argc, argv);
  // Has to run before Run, which may change the current directory.
  platform::NoteStartDirectory();
  const std::vector<std::string> args(argv + 1, argv + argc);
  // Stays at CouldNotRun until Run returns, so a run that is cut short cannot pass for a sound
  // board.
  int code = CouldNotRun;
  const int halted = platform::RunProgramMain([&] { code = Run(args); });
  return halted != 0 ? halted : code;
}
