// The system log: the door's trace for a sysop who reads journald or
// /var/log/syslog, through syslog(3) with the ident "kioska".
//
// What goes there: each call's start and end, every fatal failure, and the
// reports meant for standard error when standard error is the caller's line
// (a board that hands the door one pty for all three streams), where a line
// on it would reach the caller's screen instead of the sysop's.
//
// Test seam: when KIOSKA_SYSLOG_COPY names a file, every message is also
// appended to it as one line "FACILITY.PRIORITY IDENT: TEXT" ("user.notice
// kioska: ..."), so a test reads what the door logged without the host's
// logger.
#pragma once

#include <string_view>

namespace platform {

enum class LogPriority { Error, Warning, Notice, Info };

// The door logs; the sysop's tools (kiocvt, kiocheck) do not, so messages are
// dropped until a program turns the log on.
void UseSystemLog();
bool SystemLogInUse();

// Chooses the facility by its syslog name, in any case: "user" (the default),
// "daemon", "local0" .. "local7". False, and the facility unchanged, for any
// other name.
bool SetSystemLogFacility(std::string_view name);

// One message; control characters in the text become blanks, so an outside
// name can never split or forge a line of the log.
void SystemLog(LogPriority priority, std::string_view text);

}  // namespace platform
