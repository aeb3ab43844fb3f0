// The sysop's terminal: an ncursesw view of the emulated screen and the
// source of local keys.
//
// Principles of operation
//   The sysop's terminal is standard input and output when both are terminals
//   and neither is the host line of a COM port (KIOSKA_COM1..4, fd:N or a
//   device path, unset meaning /dev/ttySn). Then StartSysopTerminal starts
//   ncurses on it and registers a host-wait source that, in every host wait,
//   takes the terminal's key bytes into the BIOS keyboard and draws the
//   screen: only cells that changed, at most one frame every FrameMs. Code
//   page 437 is shown as Unicode in a UTF-8 locale (as + - | # ? otherwise),
//   the 16 PC colours as the terminal's 16 (or 8 and bold), attribute bit 7 as
//   blink, the cursor where the BIOS has it. The emulated screen stays 80 x
//   25 whatever the terminal's size: a larger terminal shows it at the top
//   left; a smaller one shows the left columns that fit, the three status
//   lines on top and below them a window over the other rows that always
//   holds the cursor's row (so the prompt is seen at 80 x 24). A resize
//   (SIGWINCH) wakes the host wait and redraws at once.
//   Otherwise the door runs headless: nothing is drawn, no local key
//   arrives, ncurses is never started.
//   The terminal is restored on every end: by an exit handler (and atexit),
//   which then prints the last screen's text up to the cursor's row so that
//   the sysop still sees the door's final messages (as a DOS screen stays);
//   and on a fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT),
//   whose handler restores the terminal modes and passes the signal on.
//   A terminal that goes away (hang-up, read error) ends the renderer; the
//   door goes on headless and SysopTerminalLost says so.
//   Call InstallSignalHandlers (host_wait.h) before StartSysopTerminal:
//   ncurses must not take over SIGINT and SIGTERM, which end the door through
//   its exit handlers.
//   While it draws, the sysop's bell (platform/pc/local_output.h) rings on its
//   terminal, and failure lines for standard error wait (platform/core/runtime.h).
#pragma once

namespace platform {

inline constexpr int FrameMs = 20;

// Starts the renderer when there is a sysop's terminal; true when it did.
// A second call does nothing.
bool StartSysopTerminal();

// True while the renderer draws (started, not stepped aside, not lost).
bool SysopTerminalActive();

// True once the terminal went away under a running renderer.
bool SysopTerminalLost();

// For an outside program: the terminal back in its normal modes, nothing
// drawn and no key read until ReturnSysopTerminal, which redraws all.
void StepAsideSysopTerminal();
void ReturnSysopTerminal();

// Ends the renderer and restores the terminal (idempotent). The exit handler.
void RestoreSysopTerminal();

}  // namespace platform
