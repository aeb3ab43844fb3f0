// kioska: the classified-ads door. A board starts it for one caller, with
// the switches on the command line and the caller's line as COM1..COM4.
#include "door/main_menu.h"
#include "platform/dos_files.h"
#include "platform/dos_system.h"
#include "platform/runtime.h"

int main(int argc, char** argv) {
  platform::SetProgramArguments(argc, argv);
  platform::NoteStartDirectory();
  return platform::RunProgramMain([] { door::RunDoor(); });
}
