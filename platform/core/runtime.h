// The run time: program termination, exit handlers, run-time error stops.
//
// Halt(code) may be called anywhere in the door's flow, a host wait included.
// It never returns: it throws a private termination object that only
// RunProgramMain catches, so RAII closes whatever is open on the way out and
// tests can run door operations in-process and observe the end (see
// HaltCaught below).
//
// Exit handlers form a chain: each one installed goes in front, and at the end
// they run last-installed first, each exactly once. A Halt raised while the
// handlers run only replaces the exit code; the chain goes on with the next
// handler.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace platform {

using ExitHandler = void (*)();

// Puts a handler in front of the chain.
void AddExitHandler(ExitHandler handler);

// Ends the program with the code (0..255) after the exit handlers have run.
[[noreturn]] void Halt(int code);

// The stop of a failed checked file operation: a short report of the number
// ("Runtime error N") on the local screen, the failure's line on standard
// error (below) naming the file and the host's reason when the file layer
// explains this code (SetFileFailureExplainer), then Halt(code).
[[noreturn]] void RunError(int code);

// The run time sits below the file layer and the sysop's terminal, so it
// learns of them through these hooks, which those floors register; unset, a
// stop names no file and no failure line is held back.
//
// The file layer's account of the failure behind a run-time error code: true,
// with the file's name and the host's reason ("" when it has none), when the
// last failure it recorded has this code and names a file.
using FileFailureExplainer = bool (*)(int code, std::string& name, std::string& why);
void SetFileFailureExplainer(FileFailureExplainer explainer);
// True while the sysop's screen is drawn on a terminal.
using TerminalDrawnQuery = bool (*)();
void SetSysopTerminalQuery(TerminalDrawnQuery query);

// Where RunError's screen report goes: the local screen installs itself here.
// Without a sink (kiocvt) only the standard error line is written.
using ReportSink = void (*)(std::string_view line);
void SetRunErrorSink(ReportSink sink);

// A failure that ends the program, in one line on standard error for a board
// that runs the door headless and a sysop reading its log:
// "PROGRAM: WHAT: WHY" ("kioska: COM1: /dev/ttyS9: No such file or
// directory"), or "PROGRAM: WHAT" when why is empty. PROGRAM is the name the
// program was started under. Written at once; while the sysop's screen is
// drawn on the terminal that standard error goes to, the line waits until the
// terminal is restored at the end (RunProgramMain writes it then).
// No line is written where standard error is the caller's own line (a board
// that runs the door under one pty gives it as all three streams): the
// caller would read the sysop's report. Whether it is, is the line layer's to
// say; until a test is installed standard error is the sysop's. Every report
// also goes to the system log (platform/core/system_log.h).
void ReportFailure(std::string_view what, std::string_view why);
using StreamTest = bool (*)();
void SetStderrIsCallerTest(StreamTest test);

// A warning for the sysop, the program going on: "PROGRAM: TEXT" on standard
// error as ReportFailure writes it; for the door, only in the system log
// when standard error is the caller's line.
void ReportWarning(std::string_view text);

// The last failure reported, "WHAT: WHY" ("" when none): the reason a call's
// end line in the system log gives.
const std::string& LastReportedFailure();

// Runs body as the program's main block: on a Halt (or a normal return, code
// 0) the exit handlers run and the code is returned for main() to return.
// Exceptions other than the termination propagate after the handlers ran.
int RunProgramMain(const std::function<void()>& body);

// For tests: runs body; if it Halts, returns the code (handlers are NOT run,
// so a test can look at the state the Halt left). Returns -1 when body
// returned normally.
int HaltCaught(const std::function<void()>& body);

// For tests: runs the exit handler chain now (as at program end) and empties it.
void RunExitHandlersForTest();

// True while the exit handlers run (a late Halt then only sets the code).
bool Terminating();
// How many times the exit handlers have begun to run: tells one end from the
// next (a test runs several in one process).
long ExitChainsBegun();

// While the exit handlers run: the code the program will end with so far.
int PendingExitCode();

}  // namespace platform
