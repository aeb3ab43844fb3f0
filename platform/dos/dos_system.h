// DOS services that are not file handles: the DOS version, the current
// directory as DOS shows it, the environment block and the command tail. (The
// date and time of day are platform/core/clock.h's Now().)
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The DOS version (function 30h). The host answers 5.0; tests may set another
// (a DOS 2 answer changes the share modes the door asks for).
struct DosVersionNumber {
  int major = 5;
  int minor = 0;
};
DosVersionNumber DosVersion();
void SetDosVersionForTest(int major, int minor);
void ResetDosVersionForTest();

// The current directory as DOS shows it: "X:\REL\PATH" (upper-case drive
// letter, '\' separators, no '\' at the end except for the root "X:\") when
// it lies at or under the directory of a mapped drive KIOSKA_DRIVE_X (the
// longest mapping wins; A..Z tried in order on a tie); otherwise the host path
// as it is ("/home/sysop/kioska"). "" when the host cannot tell (getcwd fails).
std::string DosCurrentDirectory();

// The environment block: the process environment, each entry "NAME=VALUE" as
// the host holds it, in the host's order.
std::vector<std::string> EnvironmentBlock();

// The command tail (the PSP's tail): a blank, then the arguments joined by
// blanks; "" with no arguments. Each argument passes TailArgument. Not cut:
// the door cuts its command line itself.
std::string BuildCommandTail(const std::vector<std::string>& arguments);

// One argument as it goes into the tail: a switch "/NAME=VALUE" or
// "/NAME:VALUE" (or with '-' for '/'; NAME of letters, digits and '_') whose
// VALUE holds a blank, a '/' or a '-' and no quote ('"' or '\'') becomes
// "/NAME=\"VALUE\"", so a Linux path stays one value; every other argument is
// kept as it is.
//   /LOG=/srv/bbs/callers-log.txt  ->  /LOG="/srv/bbs/callers-log.txt"
//   /ANSI  ->  /ANSI        /DAT=SFDOORS.DAT  ->  /DAT=SFDOORS.DAT
std::string TailArgument(std::string_view argument);

// The program's own arguments (argv[1..]), noted once by main; CommandTail
// is BuildCommandTail of them.
void SetProgramArguments(int argc, const char* const* argv);
std::string CommandTail();
const std::vector<std::string>& ProgramArguments();

}  // namespace platform
