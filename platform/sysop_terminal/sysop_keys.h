// The sysop terminal's keys: the bytes the terminal sends, decoded into PC
// keys in the BIOS keyboard buffer (platform/pc/keyboard.h).
//
// Principles of operation
//   The terminal's own key strings, as terminfo gives them for TERM, come
//   first (LearnTerminalKeys); then the xterm, tmux, VT220 and Linux console
//   forms, with the xterm modifier parameters: a printable character gives
//   itself and the scan code of its key on a US keyboard; Enter 13,
//   Backspace (DEL or BS) 8, Tab 9, Esc 27; Ctrl-letters their control codes;
//   UTF-8 characters that code page 437 holds give their byte with scan code
//   0; ESC + a key is Alt with that key (a letter, or a function or cursor
//   key's whole sequence); function, cursor and editing keys with their
//   Shift, Ctrl and Alt forms give character 0 and the PC's extended scan
//   code. An unknown or unfinished sequence, a key the PC keyboard lacks, or
//   a character CP437 lacks is dropped.
//   Bytes are taken only while the buffer has room, so keys are never lost:
//   they wait here or in the terminal until the door reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/pc/keyboard.h"

namespace platform {

// The outcome of decoding the bytes at the start of a sequence.
struct DecodedKey {
  std::size_t consumed = 0;  // 0: the bytes so far may begin a key; more are needed
  bool valid = false;        // false: the consumed bytes give no key (dropped)
  BiosKey key;
  // An overlong sequence was cut: its remaining parameter bytes and final
  // byte, as they come, are dropped too.
  bool skipRest = false;
};

// Decodes one key from the front of bytes. With atEnd false an incomplete
// sequence (a lone ESC, ESC [ 1 ;, a partial UTF-8 character) consumes
// nothing; with atEnd true (no more bytes came in time) it is taken as it
// stands: a lone ESC is the Esc key, ESC + [ or O is Alt with that key, and
// any other fragment is dropped.
DecodedKey DecodeHostKey(std::string_view bytes, bool atEnd);

// The renderer's side: bytes read from the terminal are decoded into the
// buffer (as many keys as there is room for; the rest stays pending).
void FeedHostKeyBytes(std::string_view bytes, std::int64_t nowMs);
// A pending fragment waits this long for the rest of its sequence.
inline constexpr int HostKeySequenceMs = 50;
// Milliseconds until the pending fragment times out, or -1 when none.
int HostKeyPendingMs(std::int64_t nowMs);
// Takes a timed-out fragment as it stands.
void ExpireHostKeyBytes(std::int64_t nowMs);

// The key strings of the sysop's terminal from its terminfo entry (after
// the renderer has set the terminal up). Without one, the built-in forms
// alone decode.
void LearnTerminalKeys();

}  // namespace platform
