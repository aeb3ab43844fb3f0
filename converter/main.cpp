// kiocvt: the one-shot converter of a board's version-3 files (converter/convert.h).
#include "converter/convert.h"
#include "platform/dos_files.h"
#include "platform/local_output.h"
#include "platform/runtime.h"
#include "system/errors.h"

int main() {
  platform::NoteStartDirectory();
  return platform::RunProgramMain([] {
    platform::UseStdoutScreen();
    sys::UseErrorTable(sys::ErrorTable::Converter);
    converter::RunConverter();
  });
}
