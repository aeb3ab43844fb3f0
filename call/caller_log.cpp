#include "call/caller_log.h"

#include "call/command_line.h"
#include "common/text.h"
#include "platform/core/host_wait.h"
#include "platform/core/runtime.h"
#include "platform/dos/file_runtime.h"
#include "platform/pc/bios_tick.h"
#include "platform/pc/local_output.h"
#include "platform/pc/speaker.h"
#include "platform/sysop_terminal/renderer.h"
#include "system/shared_files.h"

namespace call {

std::string LogPath;

namespace {

constexpr std::size_t MaxLogPath = 128;
const char* const LogIndent = "        ";

void Show(std::string_view line) { platform::LocalScreenLine(line); }

// Binds the log to the name and opens it for appending without the
// automatic stop; the I/O result of the open.
int OpenForAppend(platform::TextFile& log, std::string_view name) {
  sys::AssignShared(log, name);
  platform::UncheckedIo unchecked;
  log.Append();
  return platform::IoResult();
}

}  // namespace

void SetUpLog() {
  if (HasSwitch("/CALLER") || HasSwitch("/CALLERS")) {
    Show("");
    Show("/CALLER keyword is no longer valid!");
    Show("/CALLER keyword should be changed to /LOG=");
    Show("See the README.LOG file included...");
    Show("");
    platform::Siren(3, 350, 550, 75);
    platform::Delay(5000);
  }
  const std::string value = SwitchValue("/LOG");
  if (value.empty() && !HasSwitch("/NOLOG")) {
    Show("");
    Show("/LOG= keyword is missing (or has embedded spaces) !");
    Show("");
    Show("/LOG= must be used to specify the full drive:\\path\\log");
    Show("of the log file to be used! See the README.LOG file included...");
    Show("");
    Show("For example: /LOG=C:\\SF\\WORK\\CALLERS.LOG");
    Show("");
    platform::Siren(3, 450, 550, 75);
    // Said at once where a board starts the door headless; the wait that
    // lets the sysop read the screen only where there is a screen to read.
    platform::ReportFailure("/LOG= keyword is missing",
                            "name the caller log, e.g. /LOG=/srv/bbs/callers.log, or give /NOLOG");
    if (platform::SysopTerminalActive()) platform::TickTimerWait(32);
    platform::Halt(1);
  }
  LogPath = common::TruncateText(value, MaxLogPath);
}

void WriteLog(std::string_view text) {
  if (HasSwitch("/NOLOG")) return;
  platform::TextFile log;
  const bool primary = OpenForAppend(log, LogPath) == 0;
  if (!primary) {
    // The shared append creates a missing file itself, so what failed here is
    // an existing fallback log it could not open, or its creation. Creating
    // it anew would empty an existing log: stop instead.
    const int code = OpenForAppend(log, FallbackLogName);
    if (code != 0) platform::RunError(code);
  }
  // One WriteLn: the whole line leaves in one write.
  log.WriteLn((primary ? std::string(LogIndent) : std::string()) + common::TruncateText(text, common::MaxTextLength));
  log.Close();
}

}  // namespace call
