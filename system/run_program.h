// Running an outside program (the sysop's compressor, the protocol driver)
// as a child of the door and waiting for its end.
//
// Finding the program: the current directory first, then the door's helper
// directory (lib/kioska beside the directory of the door's own file: for
// /usr/bin/kioska, /usr/lib/kioska, where the package puts the protocol
// driver), then each directory of PATH (split at ':', empty entries skipped);
// the first regular executable file wins. A name whose last component holds a full stop is searched under
// that name alone; any other name as NAME.COM in every directory, then as
// NAME.EXE, then (Linux programs have no extension) as the bare NAME, so a
// .COM file anywhere on the path is preferred to a .EXE file in the current
// directory. Names are found whatever their case. A name with a directory
// part that is absolute (a leading '/' or '\', or a drive) is looked up only
// where it says.
//
// Starting it: no shell. The argument text is split at runs of blanks, double
// quotes grouping (and removed), and the program gets the found file as
// argv[0]; streams, lines and signals as platform/programs/spawn.h sets out.
//
// Reports go to the local screen only; the caller never sees them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/programs/spawn.h"

namespace sys {

inline constexpr std::int32_t ProgramNotFound = 255;

// 0: the program ran and ended with exit code 0. 255: not found (nothing was
// started; the asterisk report, then a 500 ms wait). Otherwise the exit
// status word (exit code in the low byte; high byte 1 for a child ended by
// SIGINT, 2 for another signal), or, when the start failed, the DOS error
// number of the failure (2, 5, 8, 11, ...) after its report and a 500 ms
// wait.
std::int32_t RunProgram(std::string_view programName, std::string_view arguments);

// RunProgram, telling apart a program that ran (whatever its exit code) from
// one that could not be started, and why not, for the caller's log:
// "not found in the current directory or on PATH", or the file and the
// host's reason ("/srv/bbs/bin/dsz: Exec format error").
// A program the door had to end (the caller left, the line stayed idle, the
// door was told to end: platform/programs/spawn.h) says so in `end`.
struct ProgramRun {
  std::int32_t result = 0;  // RunProgram's result
  bool started = false;
  std::string whyNotStarted;
  platform::ChildEnd end = platform::ChildEnd::Itself;
};
ProgramRun StartProgram(std::string_view programName, std::string_view arguments);

// The host path of the program as the search above finds it; "" when none.
std::string FindProgram(std::string_view programName);

// The directories of the PATH environment entry, in order, empty ones left
// out (the host's separator ':'). Searches for outside files go through the
// current directory first, then these.
std::vector<std::string> PathDirectories();

// The argument text as the child's arguments (argv[1..]).
std::vector<std::string> SplitArguments(std::string_view arguments);

}  // namespace sys
