// The local screen's program output (the BIOS teletype path, `LocalScreen`)
// and the PC speaker, as the layers above see them.
//
// LocalScreenWrite writes as the BIOS teletype does: CR, LF, BS and BEL act,
// every other byte is a character (code page 437), the screen scrolls at the
// bottom, no ANSI sequence is interpreted. It moves the shared BIOS cursor.
//
// kiocvt has no emulated screen: after UseStdoutScreen() the bytes go to
// standard output with Linux line ends (CR dropped, LF kept) and a tone rings
// the terminal's bell.
#pragma once

#include <string_view>

namespace platform {

void LocalScreenWrite(std::string_view bytes);
// The text followed by CR LF: one line of a local-only message.
inline void LocalScreenLine(std::string_view text) {
  LocalScreenWrite(text);
  LocalScreenWrite("\r\n");
}
void UseStdoutScreen();

// The DOS console device "CON" (`LocalConsole`): the bytes go through the
// ANSI.SYS interpreter into the same video memory, sharing the cursor. A DOS
// handle opened on "CON" writes here.
void LocalConsoleWrite(std::string_view bytes);

// The speaker: Sound starts a tone (the sysop terminal's bell rings once when
// it starts); NoSound stops it. Durations are the caller's Delay.
void Sound(int hz);
void NoSound();

// The sysop's bell, rung by the teletype's and the console's BEL and by the
// start of a tone. The sysop's terminal, a floor above, registers how it
// rings: the sink answers true when it rang. Otherwise, under
// UseStdoutScreen, the terminal on standard output (or error) rings; with
// neither nothing sounds. Every ring is counted (for tests and diagnostics).
using BellSink = bool (*)();
void SetSysopBellSink(BellSink sink);
void RingSysopBell();
long SysopBellCount();

}  // namespace platform
