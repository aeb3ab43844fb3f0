// The DOS version, the environment block and the command tail. (The current
// directory as DOS shows it lies with the drive mapping, in dos_names.cpp.)
#include "platform/dos/dos_system.h"

// Keeps the DOS version and the program's arguments in process-wide variables, but reads the
// environment afresh on each call. SetProgramArguments has to run before CommandTail or
// ProgramArguments, which otherwise see an empty list. The tail is rebuilt on each request, with
// TailArgument quoting switch values where needed.
extern char** environ;

namespace platform {
namespace {

constexpr DosVersionNumber HostDosVersion{5, 0};
DosVersionNumber dosVersion = HostDosVersion;
std::vector<std::string> programArguments;

bool IsNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

DosVersionNumber DosVersion() { return dosVersion; }
void SetDosVersionForTest(int major, int minor) { dosVersion = DosVersionNumber{major, minor}; }
void ResetDosVersionForTest() { dosVersion = HostDosVersion; }

std::vector<std::string> EnvironmentBlock() {
  std::vector<std::string> block;
  // environ itself can be null, as after clearenv, which gives an empty block.
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) block.emplace_back(*entry);
  return block;
}

// For "/D:a b" the name scan stops at i = 2, the value "a b" holds a space, and the result is
// /D:"a b".
std::string TailArgument(std::string_view argument) {
  if (argument.size() < 3 || (argument[0] != '/' && argument[0] != '-')) return std::string(argument);
  std::size_t i = 1;
  while (i < argument.size() && IsNameChar(argument[i])) ++i;
  if (i == 1 || i >= argument.size() || (argument[i] != '=' && argument[i] != ':')) {
    return std::string(argument);
  }
  const std::string_view value = argument.substr(i + 1);
  const bool needsQuotes = value.find_first_of(" /-") != std::string_view::npos;
  // A value that already holds a quote stays as it is, since an added pair could match up wrongly
  // with it.
  const bool hasQuote = value.find_first_of("\"'") != std::string_view::npos;
  if (!needsQuotes || hasQuote) return std::string(argument);
  return std::string(argument.substr(0, i + 1)) + '"' + std::string(value) + '"';
}

std::string BuildCommandTail(const std::vector<std::string>& arguments) {
  std::string tail;
  // The space goes before each argument, so a non-empty tail starts with one, as in DOS.
  for (const std::string& argument : arguments) tail += " " + TailArgument(argument);
  return tail;
}

void SetProgramArguments(int argc, const char* const* argv) {
  programArguments.clear();
  for (int i = 1; i < argc; ++i) programArguments.emplace_back(argv[i]);
}

std::string CommandTail() { return BuildCommandTail(programArguments); }
// The reference sees later SetProgramArguments calls, which invalidate iterators into it.
const std::vector<std::string>& ProgramArguments() { return programArguments; }

}  // namespace platform
