// What every program of the package answers before it reads or touches
// anything: --help and --version. The version is the project's one version
// (CMake's project VERSION), the same as the package's; the door's banner
// keeps its own text.
#pragma once

#include <string_view>
#include <vector>
#include <string>

namespace common {

// "1.1.0"
extern const char* const ProjectVersion;

enum class StandardOption { None, Help, Version };

// --help when any argument is exactly --help, else --version when any is
// exactly --version, else None.
StandardOption FindStandardOption(const std::vector<std::string>& arguments);

// Answers --help (the usage on standard output) or --version ("PROGRAM
// VERSION") and gives true: the program then ends with 0 at once. False when
// neither was asked.
bool AnswerStandardOption(const std::vector<std::string>& arguments, std::string_view program, std::string_view usage);

// argv[1..] as texts.
std::vector<std::string> ArgumentList(int argc, const char* const* argv);

}  // namespace common
