// screendemo [--rc-file FILE] [--wait-ms N] [--child COMMAND] [--crash SIGNAL]
//            [--keys-file FILE]
//
// Draws a double-line box with a title, a row of the sixteen colours and a
// status line on the local screen, then waits for a local key and ends with
// that key's code as the exit code (F1 gives 187). With --wait-ms it ends with
// 0 when no key came in that time; when the sysop's terminal goes away it ends
// with 2. --rc-file also writes the exit code there (the terminal may be gone
// when it ends). --child runs the shell command after drawing, with the
// renderer stepped aside, as the door runs an outside program. --crash
// raises the signal (a number) after the first frame, as a fault would.
// --keys-file writes the code of every key read there, a line each, until q.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/core/clock.h"
#include "platform/core/host_wait.h"
#include "platform/core/runtime.h"
#include "platform/pc/local_output.h"
#include "platform/sysop_terminal/renderer.h"
#include "terminal/local_screen.h"

namespace {

void DrawDemo() {
  // Through the console device, as the door's caller output goes.
  std::string box = "\x1b[0m\x1b[2J\x1b[5;20H\x1b[1;37;44m\xc9" + std::string(38, '\xcd') + "\xbb";
  for (int row = 6; row <= 8; ++row) {
    box += "\x1b[" + std::to_string(row) + ";20H\xba" + std::string(38, ' ') + "\xba";
  }
  box += "\x1b[9;20H\xc8" + std::string(38, '\xcd') + "\xbc\x1b[0m";
  box += "\x1b[6;22H\x1b[1;33;44mKioska screen demo \x01\x1b[0m";
  box +=
      "\x1b[7;22H\x1b[36;44m\xb0\xb1\xb2\xdb caf\x82 \x9c 12\xf8"
      "C\x1b[0m";
  platform::LocalConsoleWrite(box);
  // Straight into video memory, as the status lines go.
  terminal::WriteAt(1, 1, terminal::StatusForeground, terminal::StatusBackground,
                    std::string(30, ' ') + "Status line demo" + std::string(34, ' '));
  terminal::DrawHLine(1, 80, 3, terminal::StatusForeground, terminal::StatusBackground, 2);
  for (int colour = 0; colour < 16; ++colour) {
    terminal::WriteAt(20 + colour * 2, 11, static_cast<std::uint8_t>(colour), 0, "\xdb\xdb");
  }
  // The teletype, as local messages go.
  platform::LocalConsoleWrite("\x1b[13;1H");
  platform::LocalScreenLine("Press any key...");
}

}  // namespace

int main(int argc, char** argv) {
  const char* rcFile = nullptr;
  long waitMs = -1;
  const char* child = nullptr;
  int crash = 0;
  const char* keysFile = nullptr;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--rc-file") == 0) rcFile = argv[i + 1];
    if (std::strcmp(argv[i], "--wait-ms") == 0) waitMs = std::atol(argv[i + 1]);
    if (std::strcmp(argv[i], "--child") == 0) child = argv[i + 1];
    if (std::strcmp(argv[i], "--crash") == 0) crash = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--keys-file") == 0) keysFile = argv[i + 1];
  }
  platform::InstallSignalHandlers();
  const int code = platform::RunProgramMain([&] {
    terminal::InitLocalScreen();
    DrawDemo();
    if (crash != 0) {
      platform::HostWait(0);  // the first frame
      std::raise(crash);
    }
    if (child != nullptr) {
      platform::HostWait(0);  // the first frame
      platform::StepAsideSysopTerminal();
      [[maybe_unused]] const int status = std::system(child);
      platform::ReturnSysopTerminal();
    }
    const std::int64_t end = platform::MonotonicMs() + waitMs;
    while (true) {
      while (!terminal::LocalKeyWaiting()) {
        if (platform::SysopTerminalLost()) platform::Halt(2);
        const std::int64_t left = end - platform::MonotonicMs();
        if (waitMs >= 0 && left <= 0) platform::Halt(0);
        platform::HostWait(waitMs >= 0 && left < 1000 ? static_cast<int>(left) : 1000);
      }
      const std::uint8_t key = terminal::ReadLocalKey();
      if (keysFile == nullptr) platform::Halt(key);
      if (FILE* f = std::fopen(keysFile, "a")) {
        std::fprintf(f, "%d\n", key);
        std::fclose(f);
      }
      if (key == 'q') platform::Halt(0);
    }
  });
  if (rcFile != nullptr) {
    if (FILE* f = std::fopen(rcFile, "w")) {
      std::fprintf(f, "%d\n", code);
      std::fclose(f);
    }
  }
  return code;
}
