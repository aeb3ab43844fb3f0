// The DOS version, the current directory as DOS shows it, date and time,
// the environment block and the command tail.
#include "platform/dos_system.h"

#include <algorithm>
#include <cstdlib>

#include "platform/clock.h"
#include "platform/host_calls_table.h"

extern char** environ;

namespace platform {
namespace {

constexpr DosVersionNumber HostDosVersion{5, 0};
DosVersionNumber dosVersion = HostDosVersion;
std::vector<std::string> programArguments;

bool IsNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// A lone "/" is kept, so the root directory never turns into an empty string.
std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

DosVersionNumber DosVersion() { return dosVersion; }
void SetDosVersionForTest(int major, int minor) { dosVersion = DosVersionNumber{major, minor}; }
void ResetDosVersionForTest() { dosVersion = HostDosVersion; }

// Maps the host directory through the KIOSKA_DRIVE_ variables. The longest root that contains it
// wins, and of equally long roots the lowest letter wins. With no match the host path comes back
// unchanged, forward slashes included; if the directory can't be read the result is empty.
std::string DosCurrentDirectory() {
  std::string cwd;
  if (host::GetCwd(cwd) != 0) return {};
  char bestDrive = 0;
  std::string bestRoot;
  for (char drive = 'A'; drive <= 'Z'; ++drive) {
    const std::string variable = std::string("KIOSKA_DRIVE_") + drive;
    const char* mapped = std::getenv(variable.c_str());
    if (mapped == nullptr || *mapped == '\0') continue;
    std::string root = mapped;
    std::replace(root.begin(), root.end(), '\\', '/');
    root = WithoutTrailingSlash(root);
    // The character after the prefix must be a slash, or /srv/doors2 would count as lying under
    // /srv/doors.
    const bool under = root == "/" || cwd == root ||
                       (cwd.size() > root.size() && cwd.compare(0, root.size(), root) == 0 &&
                        cwd[root.size()] == '/');
    if (under && (bestDrive == 0 || root.size() > bestRoot.size())) {
      bestDrive = drive;
      bestRoot = root;
    }
  }
  if (bestDrive == 0) return cwd;
  // With D mapped to /srv/doors, /srv/doors/lord gives D:\lord. When the directory is the root
  // itself, the min keeps substr from starting past the end, which would throw, and the result is
  // D:\.
  std::string rest = bestRoot == "/" ? cwd.substr(1) : cwd.substr(std::min(cwd.size(), bestRoot.size() + 1));
  std::replace(rest.begin(), rest.end(), '/', '\\');
  return std::string(1, bestDrive) + ":\\" + rest;
}

// Both halves come from one clock reading, so they agree across midnight. Separate calls to
// DosGetDate and DosGetTime take two readings and may not.
void DosDateAndTime(DosDate& date, DosTime& time) {
  const DosDateTime now = Now();
  date = DosDate{now.year, now.month, now.day, now.dayOfWeek};
  time = DosTime{now.hour, now.minute, now.second, now.hundredths};
}

DosDate DosGetDate() {
  DosDate date;
  DosTime time;
  DosDateAndTime(date, time);
  return date;
}

DosTime DosGetTime() {
  DosDate date;
  DosTime time;
  DosDateAndTime(date, time);
  return time;
}

std::vector<std::string> EnvironmentBlock() {
  std::vector<std::string> block;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) block.emplace_back(*entry);
  return block;
}

// Puts back the quotes a shell has stripped from a switch value: /N=a b becomes /N="a b".
// Arguments that aren't a switch, a name and then = or : pass through unchanged.
std::string TailArgument(std::string_view argument) {
  if (argument.size() < 3 || (argument[0] != '/' && argument[0] != '-')) return std::string(argument);
  std::size_t i = 1;
  while (i < argument.size() && IsNameChar(argument[i])) ++i;
  if (i == 1 || i >= argument.size() || (argument[i] != '=' && argument[i] != ':')) {
    return std::string(argument);
  }
  const std::string_view value = argument.substr(i + 1);
  // A slash or dash inside the value counts as well as a space, so /D:a-b is quoted too. A value
  // that already holds a quote of either kind is left alone.
  const bool needsQuotes = value.find_first_of(" /-") != std::string_view::npos;
  const bool hasQuote = value.find_first_of("\"'") != std::string_view::npos;
  if (!needsQuotes || hasQuote) return std::string(argument);
  return std::string(argument.substr(0, i + 1)) + '"' + std::string(value) + '"';
}

std::string BuildCommandTail(const std::vector<std::string>& arguments) {
  std::string tail;
  // Every argument gets a leading space, the first included; no arguments give an empty tail.
  for (const std::string& argument : arguments) tail += " " + TailArgument(argument);
  return tail;
}

void SetProgramArguments(int argc, const char* const* argv) {
  programArguments.clear();
  // Starts at 1 because argv[0] is the program name.
  for (int i = 1; i < argc; ++i) programArguments.emplace_back(argv[i]);
}

std::string CommandTail() { return BuildCommandTail(programArguments); }

}  // namespace platform
