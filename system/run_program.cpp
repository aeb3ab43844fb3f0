#include "system/run_program.h"

#include "common/text.h"
#include "platform/core/host_wait.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_system.h"
#include "platform/dos/program_file.h"
#include "platform/pc/local_output.h"
#include "platform/programs/spawn.h"
#include "system/errors.h"

namespace sys {

namespace {

constexpr int ReportPauseMs = 500;

std::string Stars() { return std::string(49, '*'); }

bool IsAbsolute(std::string_view name) {
  // Needs a name that is not empty, because it reads name[0]; FindProgram turns the empty name
  // away first. A second character ':' is enough for a drive, so "C:DSZ" counts as absolute, while
  // "bin/dsz" does not and is joined to each directory searched.
  return name[0] == '/' || name[0] == '\\' || (name.size() >= 2 && name[1] == ':');
}

// Where an installed door keeps its helpers (the protocol driver): lib/kioska
// beside the bin directory of its own file, so /usr/bin/kioska finds
// /usr/lib/kioska/dsz without a PATH change. "" when the host cannot tell.
std::string HelperDirectory() {
  const std::string own = platform::OwnProgramDirectory();
  if (own.empty()) return "";
  const std::size_t slash = own.find_last_of('/');
  // Cuts the last component: "/usr/bin" has its last slash at 4 and gives "/usr/lib/kioska". For
  // "/bin" the slash is at 0, so nothing is left in front and the result is "/lib/kioska".
  return (slash == std::string::npos || slash == 0 ? std::string() : own.substr(0, slash)) + "/lib/kioska";
}

// The directories searched: the current one ("") first, then the helper
// directory, then PATH.
std::vector<std::string> SearchDirectories(std::string_view name) {
  // The "" entry makes FindProgram use the candidate as it stands. That serves the current
  // directory and, for an absolute name, is the only entry.
  std::vector<std::string> dirs{""};
  if (IsAbsolute(name)) return dirs;
  if (std::string helpers = HelperDirectory(); !helpers.empty()) dirs.push_back(std::move(helpers));
  for (std::string& dir : PathDirectories()) dirs.push_back(std::move(dir));
  return dirs;
}

std::vector<std::string> CandidateNames(std::string_view name) {
  const std::size_t slash = name.find_last_of("/\\");
  // Only the last component decides, so the dots in "../bin/dsz" do not count as an extension and
  // all three forms are tried.
  const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  const std::string whole(name);
  if (last.find('.') != std::string_view::npos) return {whole};
  return {whole + ".COM", whole + ".EXE", whole};
}

void ReportNotFound(std::string_view programName) {
  platform::LocalScreenLine("");
  platform::LocalScreenLine(Stars());
  platform::LocalScreenLine(" Unable to find " + std::string(programName) + " in your PATH!");
  platform::LocalScreenLine(" Request to run this program has been ignored!");
  platform::LocalScreenLine(Stars());
  platform::Delay(ReportPauseMs);
}

void ReportStartFailure(std::string_view programName, const std::string& file, int error) {
  platform::LocalScreenLine(Stars());
  platform::LocalScreenLine(" Attempted to run " + std::string(programName));
  platform::LocalScreenLine(" Passed control to " + file);
  platform::LocalScreenLine(" Dos Return Code of " + DosErrorText(static_cast<std::uint16_t>(error)));
  platform::LocalScreenLine(Stars());
  platform::Delay(ReportPauseMs);
}

}  // namespace

std::vector<std::string> PathDirectories() {
  std::vector<std::string> dirs;
  for (const std::string& entry : platform::EnvironmentBlock()) {
    // rfind with position 0 matches only at the start of the entry, so a variable whose name
    // merely ends in PATH is passed over.
    if (entry.rfind("PATH=", 0) != 0) continue;
    std::string_view rest = std::string_view(entry).substr(5);
    while (true) {
      const std::size_t colon = rest.find(':');
      // Without a further colon the count is npos and substr takes all that remains.
      // "PATH=/bin::/usr/bin" yields "/bin", an empty piece that is skipped, then "/usr/bin".
      const std::string_view dir = rest.substr(0, colon);
      if (!dir.empty()) dirs.emplace_back(dir);
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
    // Only the first PATH entry of the environment counts.
    break;
  }
  return dirs;
}

std::string FindProgram(std::string_view programName) {
  if (programName.empty()) return "";
  const std::vector<std::string> dirs = SearchDirectories(programName);
  // Names outside, directories inside: exchanging the loops would let a .EXE in an early directory
  // win over a .COM in a later one.
  for (const std::string& candidate : CandidateNames(programName)) {
    for (const std::string& dir : dirs) {
      const std::string name = dir.empty() ? candidate : dir + "/" + candidate;
      platform::HostName found;
      if (platform::ResolveDosName(name, found) != platform::DosOk) continue;
      if (!found.exists || found.device != platform::DosDevice::None) continue;
      // A match that cannot be executed does not end the search; the next directory is tried.
      if (!platform::IsExecutableFile(found.path)) continue;
      // A bare relative name must not read as a search of PATH.
      if (found.path.find('/') == std::string::npos) return "./" + found.path;
      return found.path;
    }
  }
  return "";
}

// One pass with two flags: quoted makes blanks ordinary characters, inWord tells whether an
// argument has begun. The text -a "my file" x"y z" gives three arguments: -a, my file and xy z. A
// quote left open groups everything to the end.
std::vector<std::string> SplitArguments(std::string_view arguments) {
  std::vector<std::string> args;
  std::string current;
  bool inWord = false;
  bool quoted = false;
  for (const char c : arguments) {
    if (c == '"') {
      quoted = !quoted;
      inWord = true;  // "" is an empty argument of its own
    } else if (!quoted && (c == ' ' || c == '\t')) {
      // Further blanks in a run find inWord false and so add no empty arguments.
      if (inWord) args.push_back(current);
      current.clear();
      inWord = false;
    } else {
      current += c;
      inWord = true;
    }
  }
  // The last word has no blank after it to end it.
  if (inWord) args.push_back(current);
  return args;
}

ProgramRun StartProgram(std::string_view programName, std::string_view arguments) {
  ProgramRun run;
  const std::string file = FindProgram(programName);
  if (file.empty()) {
    ReportNotFound(programName);
    run.result = ProgramNotFound;
    run.whyNotStarted = "not found in the current directory or on PATH";
    return run;
  }
  std::vector<std::string> argv{file};
  for (std::string& arg : SplitArguments(arguments)) argv.push_back(std::move(arg));
  const platform::ChildOutcome outcome = platform::RunChildAndWait(file, argv);
  if (outcome.startError != 0 && outcome.statusWord == 0) {
    ReportStartFailure(programName, file, outcome.startError);
    run.result = outcome.startError;
    run.whyNotStarted = file + ": " + outcome.startReason;
    return run;
  }
  run.result = outcome.statusWord;
  run.started = true;
  run.end = outcome.end;
  return run;
}

std::int32_t RunProgram(std::string_view programName, std::string_view arguments) {
  // The started flag is lost here: a child that exits with code 255 looks the same as
  // ProgramNotFound. Callers that must tell them apart use StartProgram.
  return StartProgram(programName, arguments).result;
}

}  // namespace sys
