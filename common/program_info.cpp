/*
 * Answers --help and --version from an argument list and tells the caller whether it did.
 * AnswerStandardOption prints what FindStandardOption picks.
 */
#include "common/program_info.h"

#include <algorithm>
#include <cstdio>

namespace common {

const char* const ProjectVersion = KIOSKA_VERSION;

StandardOption FindStandardOption(const std::vector<std::string>& arguments) {
  auto has = [&](const char* option) {
    return std::find(arguments.begin(), arguments.end(), option) != arguments.end();
  };
  if (has("--help")) return StandardOption::Help;
  if (has("--version")) return StandardOption::Version;
  return StandardOption::None;
}

bool AnswerStandardOption(const std::vector<std::string>& arguments, std::string_view program, std::string_view usage) {
  switch (FindStandardOption(arguments)) {
    case StandardOption::Help: std::fwrite(usage.data(), 1, usage.size(), stdout); break;
    case StandardOption::Version:
      // A string_view need not end in a NUL, so its length is passed along, as the int that printf
      // expects.
      std::printf("%.*s %s\n", static_cast<int>(program.size()), program.data(), ProjectVersion);
      break;
    case StandardOption::None: return false;
  }
  std::fflush(stdout);
  return true;
}

std::vector<std::string> ArgumentList(int argc, const char* const* argv) {
  std::vector<std::string> list;
  // Starts at 1 to skip the program name; an argc of 0 gives an empty list.
  for (int i = 1; i < argc; ++i) list.emplace_back(argv[i]);
  return list;
}

}  // namespace common
