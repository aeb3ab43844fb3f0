// The DOS console device "CON" with an ANSI.SYS-style interpreter in front of
// the emulated screen (LocalConsoleWrite in local_output.h writes here).
//
// What the interpreter obeys, with ESC [ params final:
//   A B C D      cursor up, down, right, left by n (default 1), stopping at
//                the edges, never scrolling
//   H f          cursor to row;column (from 1; 0 or missing is 1; clamped)
//   2J           clear the screen with the current attribute, cursor home
//                (other J forms are ignored)
//   K            erase from the cursor to the end of its line
//   m            SGR: 0 reset (07h), 1 bright, 5 blink, 7 reverse,
//                8 concealed, 30-37 foreground, 40-47 background (ANSI
//                colour order, turned into the PC's)
//   s u          save and restore the cursor
//   =7h =7l ?7h ?7l  line wrap at column 80 on and off
// Everything else between ESC [ and its final byte is swallowed: other
// modes, device status reports and key reassignment (ESC [ ... p) are
// ignored, so text shown on the console can never type keys into the local
// keyboard. An ESC not followed by [ is dropped. A sequence may be split over
// any number of writes (SendText writes a byte at a time); parameters
// saturate, at most 16 are kept, and a sequence longer than 256 bytes is
// abandoned.
// Other bytes: CR, LF (scrolling at the bottom with the current attribute),
// BS (stops at the left edge), BEL (rings the sysop's bell), TAB (blanks to
// the next multiple of 8 columns, as DOS expands it); every other byte 0..255
// is a character cell.
#pragma once

#include <functional>
#include <string_view>

namespace platform {

// For tests: every byte written to "CON" is also handed to the tap (nullptr
// removes it). The bytes still reach the screen.
void SetConsoleTapForTest(std::function<void(std::string_view)> tap);

// Interpreter state to power-on: attribute 07h, wrap on, no saved cursor, no
// sequence in progress. The video's own reset (ResetVideoForTest) leaves it
// as it is: the console lies above the video memory it writes.
void ResetConsoleForTest();

}  // namespace platform
