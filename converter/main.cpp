// kiocvt: the one-shot converter of a board's version-3 files (converter/convert.h).
#include <cstdio>

#include "common/program_info.h"
#include "converter/convert.h"
#include "platform/core/runtime.h"
#include "platform/dos/dos_files.h"
#include "platform/pc/local_output.h"
#include "system/errors.h"

namespace {

constexpr char Usage[] =
    "Usage: kiocvt\n"
    "Converts the version-3 KIOSKA.DAT and KIOSKA.USR in the current directory\n"
    "into the version-4 KIOSKA.PTR, KIOSKA.DAT and KIOSKA.USR, once; the old\n"
    "files are kept as OKIOSKA.DAT and OKIOSKA.USR. It takes no arguments.\n"
    "\n"
    "  --help     print this summary\n"
    "  --version  print the version\n"
    "\n"
    "Exit status: 0 converted; 1 refused or failed (nothing is changed when it\n"
    "refuses); 2 an argument was given (nothing is touched).\n";

// Any other argument is a mistake: kiocvt renames and rewrites a board's
// files, so a typed option it does not know must never start a conversion.
constexpr int BadArguments = 2;

}  // namespace

int main(int argc, char** argv) {
  const auto arguments = common::ArgumentList(argc, argv);
  if (common::AnswerStandardOption(arguments, "kiocvt", Usage)) return 0;
  if (!arguments.empty()) {
    std::fprintf(stderr, "kiocvt: unexpected argument %s\n%s", arguments.front().c_str(), Usage);
    return BadArguments;
  }
  platform::NoteStartDirectory();
  return platform::RunProgramMain([] {
    platform::UseStdoutScreen();
    sys::UseErrorTable(sys::ErrorTable::Converter);
    converter::RunConverter();
  });
}
