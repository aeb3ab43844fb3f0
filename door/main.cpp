// kioska: the classified-ads door. A board starts it for one caller, with
// the switches on the command line and the caller's line as COM1..COM4.
#include <algorithm>
#include <string>
#include <vector>

#include "common/program_info.h"
#include "door/main_menu.h"
#include "door/setup_check.h"
#include "platform/core/runtime.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_system.h"

namespace {

constexpr char Usage[] =
    "Usage: kioska [--check] /LOG=FILE|/NOLOG [SWITCHES]\n"
    "The classified-ads door: a board starts it for one caller, with the drop\n"
    "file in its directory (or named by /DAT=) and the caller's line as\n"
    "KIOSKA_COM1..KIOSKA_COM4 say.\n"
    "\n"
    "  /LOG=FILE          the caller log (or /NOLOG for none)\n"
    "  /DAT=FILE          the drop file: SFDOORS.DAT, door32.sys or door.sys\n"
    "  /SYSOPLEVEL=N      with door32.sys or door.sys: level N and up is the sysop\n"
    "  /CHARSET=SET       the caller's terminal: CP437 (default), UTF8 or AUTO\n"
    "  /SYSLOG=FACILITY   the system log's facility: user (default), daemon,\n"
    "                     local0..local7\n"
    "  /NOLABELS /DEBUG /cmdline=FILE, and the local mode's /L /P= /POS= /ANSI\n"
    "  /SYSOP /FRONTEND /DTELOCK (see kioska(1))\n"
    "\n"
    "  --check    read the drop file and the line setting as the call would and\n"
    "             say what the call would be, opening no line and creating no\n"
    "             file; exit 0 when every check passes, else the call's code\n"
    "  --help     print this summary\n"
    "  --version  print the version\n";

}  // namespace

// Answers the standard options first, before the start directory is noted or any door code runs.
// The remaining arguments are then handed to the platform layer, where StartUp reads them again.
int main(int argc, char** argv) {
  std::vector<std::string> arguments = common::ArgumentList(argc, argv);
  if (common::AnswerStandardOption(arguments, "kioska", Usage)) return 0;
  const auto check = std::find(arguments.begin(), arguments.end(), "--check");
  // Remembered as a bool because the erase below invalidates the iterator.
  const bool checking = check != arguments.end();
  // Taken out so that the switch handling does not meet it; only the first --check is removed.
  if (checking) arguments.erase(check);
  // The program name keeps its place at index 0, so "kioska --check /NOLOG" leaves two entries:
  // the name and /NOLOG.
  std::vector<const char*> kept{argv[0]};
  // These pointers refer to the strings in arguments, so that vector must not change from here on.
  // Both vectors live until main returns, which covers the whole run.
  for (const std::string& a : arguments) kept.push_back(a.c_str());
  platform::SetProgramArguments(static_cast<int>(kept.size()), kept.data());
  platform::NoteStartDirectory();
  if (checking) return platform::RunProgramMain([] { door::RunSetupCheck(); });
  return platform::RunProgramMain([] { door::RunDoor(); });
}
