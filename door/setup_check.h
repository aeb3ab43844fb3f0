// kioska --check: the call's set-up read as the call would read it (the
// switches, the caller log's name, the drop file, the line setting, the
// character set, the board's files), told on standard output, with no line
// opened and no file created. The known traps of today's boards are named
// with their remedy.
#pragma once

namespace door {

// Ends by Halt: 0 when every check passes, otherwise the code the call would
// end with (a trap the call would survive ends with 1).
[[noreturn]] void RunSetupCheck();

}  // namespace door
