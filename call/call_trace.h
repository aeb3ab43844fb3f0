// The call in the system log (platform/core/system_log.h): one line when it
// starts and one when it ends, whatever ends it, so a sysop reading journald
// sees every call, not only those the caller left with Q. The caller log
// keeps its own lines unchanged.
#pragma once

#include <string>
#include <string_view>

namespace call {

// Turns the system log on, at the facility "/SYSLOG=" names (user by
// default). An unknown name is reported and the default kept: the call goes on.
void SetUpSystemLog();

// Logs the start ("node 2: Jane Doe began a call on COM1 (fd:4), 55 minutes
// left, drop file door32.sys") and chains the exit handler that logs the end
// with the minutes used, the reason and the exit code.
void LogCallStart();

// Why the call is ending, noted just before the end: the first reason noted
// wins. Without one, a signal or the failure last reported gives the reason.
void NoteCallEnd(std::string_view reason);

// The caller's line as the log names it: "the local console", or "COMn
// (SETTING)".
std::string LineText(int port);

// The end line's reason as it stands now (for tests).
std::string CallEndReason();

}  // namespace call
