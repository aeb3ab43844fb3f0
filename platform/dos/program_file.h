// The program's own file: where it lies, for the search of outside programs
// (the door's helpers installed beside it), and whether it lies in the
// current directory, for a program that removes itself after its one run
// (kiocvt).
#pragma once

#include <string>

namespace platform {

// The name of this program's own file in the current directory, when that
// file lies there: the entry of that name in the current directory is the
// very file the process runs (the same inode as /proc/self/exe, so a symbolic
// link or a copy elsewhere does not count). "" when the program runs from
// elsewhere (installed on PATH), when the file is gone, or when the host
// cannot tell; "" also for a name holding '\', which a DOS name cannot spell.
std::string OwnProgramFileInCurrentDirectory();

// The absolute directory of the file this process runs, from
// /proc/self/exe (symbolic links resolved, so a link on PATH to an installed
// program names the installed program's directory), without a trailing '/'
// ("/" for a program in the root). "" when the host cannot tell.
std::string OwnProgramDirectory();

}  // namespace platform
