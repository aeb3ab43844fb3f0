// The "/cmdline" file, whose lines join the door's command line, from a file
// of any bytes: the door never stops on it, the line stays within 255
// characters and begins with the real command tail, and every switch found
// is where it is said to be, outside quotes.
#include <fuzzer/FuzzedDataProvider.h>

#include "call/command_line.h"
#include "common/text.h"
#include "fuzz/fuzz_support.h"
#include "platform/dos/dos_system.h"

using fuzz::Require;

namespace {

const char* const Names[] = {"/DAT", "/LOG", "/NOLOG", "/P", "/DEBUG", "/L", "/cmdline", "-POS", "/ANSI"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::EnterBoardDirectory();
  static const char* const argv[] = {"kioska", "/CMDLINE=CMD.TXT", "/NOLOG"};
  platform::SetProgramArguments(3, argv);
  const std::string tail = platform::CommandTail();
  fuzz::WriteBoardFile("CMD.TXT", fuzz::AsText(data, size));
  call::CommandLine.clear();
  fuzz::MustNotStop("the command file", [] { call::BuildCommandLine(); });
  const std::string& line = call::CommandLine;
  Require(line.size() <= common::MaxTextLength, "command line over 255 characters");
  Require(line.compare(0, tail.size(), tail) == 0, "the command tail is not first");
  for (const char* name : Names) {
    for (const call::SwitchKind kind : {call::SwitchKind::Flag, call::SwitchKind::Value}) {
      const int at = call::FindSwitch(name, kind);
      if (at == 0) continue;
      Require(at >= 1 && static_cast<std::size_t>(at) - 1 + std::strlen(name) <= line.size(),
              "switch outside the line");
      std::string found = common::UpperCase(line.substr(static_cast<std::size_t>(at) - 1, std::strlen(name)));
      std::string wanted = common::UpperCase(name);
      for (std::string* s : {&found, &wanted}) {
        for (char& c : *s) c = c == '-' ? '/' : c;
      }
      Require(found == wanted, std::string("switch ") + name + " found where it is not");
    }
    Require(call::SwitchValue(name).size() <= line.size(), "a value longer than the line");
  }
  return 0;
}
