/*
 * Puts the beginning and the end of a call into the system log. LogCallStart stamps the clock,
 * clears the reason and registers the exit handler; code that ends the call may note a reason in
 * between, and the handler turns clock, reason and pending exit code into one line. DoorInfo and
 * PortNumber have to be filled before the start, since both lines read them.
 */
#include "call/call_trace.h"

#include "call/command_line.h"
#include "call/door_info.h"
#include "common/text.h"
#include "platform/core/clock.h"
#include "platform/core/host_wait.h"
#include "platform/core/runtime.h"
#include "platform/core/system_log.h"
#include "platform/lines/line_settings.h"

namespace call {
namespace {

std::string endReason;
std::int64_t startMs = 0;

std::string CallerText() { return "node " + std::to_string(DoorInfo.nodeNumber) + ": " + DoorInfo.userName; }

// Part minutes are dropped: 119,999 ms counts as 1 minute and 59,999 ms as 0 minutes. A nonzero
// exit code raises the line to error priority.
void LogCallEnd() {
  // Whole minutes, as the board's own accounting reads a log.
  const std::int64_t minutes = (platform::MonotonicMs() - startMs) / 60000;
  const int code = platform::PendingExitCode();
  platform::SystemLog(code == 0 ? platform::LogPriority::Notice : platform::LogPriority::Error,
                      CallerText() + " ended the call (" + CallEndReason() + ") after " + std::to_string(minutes) +
                          (minutes == 1 ? " minute" : " minutes") + " on " + LineText(PortNumber) + ", exit code " +
                          std::to_string(code));
}

}  // namespace

void SetUpSystemLog() {
  platform::UseSystemLog();
  const std::string facility = SwitchValue("/SYSLOG");
  // The log is already on at this point, so a refused facility costs only the warning.
  if (!facility.empty() && !platform::SetSystemLogFacility(facility)) {
    platform::ReportWarning("/SYSLOG=" + facility +
                            " is not a facility: logging to user (use user, daemon or local0..local7)");
  }
}

std::string LineText(int port) {
  if (port == 0) return "the local console";
  return "COM" + std::to_string(port) + " (" + platform::PortLineSetting(port) + ")";
}

void LogCallStart() {
  startMs = platform::MonotonicMs();
  endReason.clear();
  platform::SystemLog(platform::LogPriority::Notice, CallerText() + " began a call on " + LineText(PortNumber) + ", " +
                                                         std::to_string(DoorInfo.thisTime) +
                                                         " minutes left, drop file " + DoorInfoFileName());
  platform::AddExitHandler(LogCallEnd);
}

void NoteCallEnd(std::string_view reason) {
  // An empty reason leaves the slot open for a later one.
  if (endReason.empty()) endReason = reason;
}

std::string CallEndReason() {
  // From the most specific to the least; the exit code closes the list, so the text is never
  // empty.
  if (!endReason.empty()) return endReason;
  const std::string signal = platform::EndingSignalName();
  if (!signal.empty()) return "signal " + signal;
  const std::string& failure = platform::LastReportedFailure();
  if (!failure.empty()) return "failure: " + failure;
  return "exit code " + std::to_string(platform::PendingExitCode());
}

}  // namespace call
