// The BIOS keyboard: a buffer of (character, scan code) pairs as INT 16h
// gives them, filled from the sysop's terminal (platform/sysop_terminal/sysop_keys.h).
//
// Principles of operation
//   Keys are decoded from the bytes the terminal sends (xterm, tmux, VT220
//   and Linux console forms): a printable character gives itself and the
//   scan code of its key on a US keyboard; Enter 13, Backspace (DEL or BS) 8,
//   Tab 9, Esc 27; Ctrl-letters their control codes; UTF-8 characters that
//   code page 437 holds give their byte with scan code 0; ESC + a character
//   is Alt with that key; function, cursor and editing keys with their Shift,
//   Ctrl and Alt forms give character 0 and the PC's extended scan code.
//   An unknown or unfinished sequence, a key the PC keyboard lacks, or a
//   character CP437 lacks is dropped.
//   The buffer holds 15 keys, as the BIOS's does. The renderer reads from the
//   terminal only while there is room, so keys are never lost: they wait in
//   the terminal until the door reads.
//
// Index
//   BiosKeyWaiting / BiosReadKey / BiosFlushKeys   INT 16h 01h, 00h, the DOS flush
//   BiosPeekKey                                     INT 16h 01h with the key
//   DecodeHostKey                                   bytes -> one PC key
//   FeedHostKeyBytes and friends                    the renderer's side
//   PushBiosKey                                     tests and the renderer
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

struct BiosKey {
  std::uint8_t character = 0;
  std::uint8_t scan = 0;
  friend bool operator==(const BiosKey&, const BiosKey&) = default;
};

inline constexpr int BiosKeyBufferSize = 15;

// True when a key is in the buffer. Bytes that have reached the sysop's
// terminal are taken in first (without waiting), so a door that checks for a
// key between lines of output sees keys even without a host wait.
bool BiosKeyWaiting();

// The next key; waits in host waits until there is one (with no terminal and
// no pushed key it waits until the program is ended).
BiosKey BiosReadKey();

// INT 16h 01h in full: true and the next key, left in the buffer, when one is
// waiting.
bool BiosPeekKey(BiosKey& key);

// Discards the type-ahead: the buffer and whatever the terminal has sent but
// the door has not read yet.
void BiosFlushKeys();

// Puts a key at the end of the buffer; false (and nothing stored) when full.
bool PushBiosKey(BiosKey key);

// Keys the buffer can still take.
int BiosKeyRoom();

// The function that takes in the terminal's bytes without waiting (set by the
// renderer; nullptr when headless).
using HostKeyPoll = void (*)();
void SetHostKeyPoll(HostKeyPoll poll);
// The terminal's bytes not yet decoded, held by the sysop's side
// (platform/sysop_terminal/sysop_keys.h): roomMade decodes them into a buffer that has room
// again; discard throws them away and says whether there were any.
void SetHostKeyBacklog(HostKeyPoll roomMade, bool (*discard)());

// For tests: empty buffer, nothing pending.
void ResetKeyboardForTest();

}  // namespace platform
