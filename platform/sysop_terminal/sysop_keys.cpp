// The sysop terminal's keys: the bytes a terminal sends decoded into PC keys
// for the BIOS keyboard buffer.
//
// Sections: the PC keyboard's tables (the one place where a host key becomes
// a scan code); decoding terminal bytes; bytes held until their key is whole.
#include "platform/sysop_terminal/sysop_keys.h"

#include <ncursesw/curses.h>

#include <array>
#include <string>
#include <vector>

#include "platform/core/cp437.h"
#include "platform/pc/keyboard.h"

namespace platform {
namespace {

// ---- The PC keyboard --------------------------------------------------------

// Scan codes of the typewriter keys on a US keyboard, with the character each
// gives unshifted and shifted.
struct TypewriterKey {
  std::uint8_t scan;
  char plain;
  char shifted;
};
constexpr TypewriterKey Typewriter[] = {
    {0x02, '1', '!'},  {0x03, '2', '@'}, {0x04, '3', '#'}, {0x05, '4', '$'}, {0x06, '5', '%'},  {0x07, '6', '^'},
    {0x08, '7', '&'},  {0x09, '8', '*'}, {0x0A, '9', '('}, {0x0B, '0', ')'}, {0x0C, '-', '_'},  {0x0D, '=', '+'},
    {0x10, 'q', 'Q'},  {0x11, 'w', 'W'}, {0x12, 'e', 'E'}, {0x13, 'r', 'R'}, {0x14, 't', 'T'},  {0x15, 'y', 'Y'},
    {0x16, 'u', 'U'},  {0x17, 'i', 'I'}, {0x18, 'o', 'O'}, {0x19, 'p', 'P'}, {0x1A, '[', '{'},  {0x1B, ']', '}'},
    {0x1E, 'a', 'A'},  {0x1F, 's', 'S'}, {0x20, 'd', 'D'}, {0x21, 'f', 'F'}, {0x22, 'g', 'G'},  {0x23, 'h', 'H'},
    {0x24, 'j', 'J'},  {0x25, 'k', 'K'}, {0x26, 'l', 'L'}, {0x27, ';', ':'}, {0x28, '\'', '"'}, {0x29, '`', '~'},
    {0x2B, '\\', '|'}, {0x2C, 'z', 'Z'}, {0x2D, 'x', 'X'}, {0x2E, 'c', 'C'}, {0x2F, 'v', 'V'},  {0x30, 'b', 'B'},
    {0x31, 'n', 'N'},  {0x32, 'm', 'M'}, {0x33, ',', '<'}, {0x34, '.', '>'}, {0x35, '/', '?'},  {0x39, ' ', ' '},
};

constexpr std::uint8_t ScanEsc = 0x01;
constexpr std::uint8_t ScanBackspace = 0x0E;
constexpr std::uint8_t ScanTab = 0x0F;
constexpr std::uint8_t ScanEnter = 0x1C;

// The scan code of the key that types c, or 0.
std::uint8_t ScanOf(char c) {
  for (const auto& k : Typewriter) {
    if (k.plain == c || k.shifted == c) return k.scan;
  }
  return 0;
}

// The extended keys and their scan codes alone and with Shift, Ctrl, Alt
// (0: the PC has no such key). With Shift the grey keys give their own code.
// clang-format off
enum class Ext { F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
                 Home, Up, PgUp, Left, Right, End, Down, PgDn, Ins, Del, BackTab };
// clang-format on
struct ExtScans {
  std::uint8_t plain, shift, ctrl, alt;
};
constexpr std::array<ExtScans, 23> ExtTable = {{
    {0x3B, 0x54, 0x5E, 0x68}, {0x3C, 0x55, 0x5F, 0x69}, {0x3D, 0x56, 0x60, 0x6A}, {0x3E, 0x57, 0x61, 0x6B},
    {0x3F, 0x58, 0x62, 0x6C}, {0x40, 0x59, 0x63, 0x6D}, {0x41, 0x5A, 0x64, 0x6E}, {0x42, 0x5B, 0x65, 0x6F},
    {0x43, 0x5C, 0x66, 0x70}, {0x44, 0x5D, 0x67, 0x71}, {0x85, 0x87, 0x89, 0x8B}, {0x86, 0x88, 0x8A, 0x8C},
    {0x47, 0x47, 0x77, 0x97},  // Home
    {0x48, 0x48, 0x8D, 0x98},  // Up
    {0x49, 0x49, 0x84, 0x99},  // PgUp
    {0x4B, 0x4B, 0x73, 0x9B},  // Left
    {0x4D, 0x4D, 0x74, 0x9D},  // Right
    {0x4F, 0x4F, 0x75, 0x9F},  // End
    {0x50, 0x50, 0x91, 0xA0},  // Down
    {0x51, 0x51, 0x76, 0xA1},  // PgDn
    {0x52, 0x52, 0x92, 0xA2},  // Ins
    {0x53, 0x53, 0x93, 0xA3},  // Del
    {0x0F, 0x0F, 0x0F, 0x0F},  // Shift-Tab
}};

// Modifier bits as the terminals number them (parameter - 1).
constexpr int ModShift = 1;
constexpr int ModAlt = 2;
constexpr int ModCtrl = 4;
constexpr int ModMeta = 8;

DecodedKey Extended(std::size_t consumed, Ext key, int mods) {
  const ExtScans& s = ExtTable[static_cast<int>(key)];
  // As the BIOS does: Alt before Ctrl before Shift.
  std::uint8_t scan = s.plain;
  if ((mods & (ModAlt | ModMeta)) != 0) {
    scan = s.alt;
  } else if ((mods & ModCtrl) != 0) {
    scan = s.ctrl;
  } else if ((mods & ModShift) != 0) {
    scan = s.shift;
  }
  return DecodedKey{consumed, scan != 0, BiosKey{0, scan}};
}

DecodedKey Plain(std::size_t consumed, std::uint8_t character, std::uint8_t scan) {
  return DecodedKey{consumed, true, BiosKey{character, scan}};
}

DecodedKey Dropped(std::size_t consumed) { return DecodedKey{consumed, false, {}}; }

// A control byte (0..31, 127) as the PC keyboard gives it.
DecodedKey ControlKey(std::size_t consumed, std::uint8_t b) {
  switch (b) {
    case 0x7F:
    case 0x08: return Plain(consumed, 0x08, ScanBackspace);
    case 0x09: return Plain(consumed, 0x09, ScanTab);
    case 0x0D:
    case 0x0A: return Plain(consumed, b, ScanEnter);
    case 0x1B: return Plain(consumed, 0x1B, ScanEsc);
    case 0x00: return Plain(consumed, 0x00, 0x03);  // Ctrl-@: an extended key the door drops
    case 0x1C: return Plain(consumed, b, 0x2B);
    case 0x1D: return Plain(consumed, b, 0x1B);
    case 0x1E: return Plain(consumed, b, 0x07);
    case 0x1F: return Plain(consumed, b, 0x0C);
    default: return Plain(consumed, b, ScanOf(static_cast<char>('a' + b - 1)));
  }
}

// Alt with a typewriter key or a control key.
DecodedKey AltKey(std::size_t consumed, std::uint8_t b) {
  if (b == 0x0D || b == 0x0A) return Plain(consumed, 0, ScanEnter);
  if (b == 0x7F || b == 0x08) return Plain(consumed, 0, ScanBackspace);
  if (b == 0x09) return Plain(consumed, 0, 0xA5);
  if (b < 0x20) return ControlKey(consumed, b);
  if (b == ' ') return Plain(consumed, ' ', 0x39);
  const std::uint8_t scan = ScanOf(static_cast<char>(b));
  if (scan >= 0x02 && scan <= 0x0D) return Plain(consumed, 0, static_cast<std::uint8_t>(scan + 0x76));
  if (scan == 0) return Dropped(consumed);
  return Plain(consumed, 0, scan);
}

// ---- Decoding terminal bytes -----------------------------------------------

constexpr std::size_t MaxKeySequence = 32;

// ESC [ n ~ forms.
bool TildeKey(int n, Ext& key) {
  switch (n) {
    case 1:
    case 7: key = Ext::Home; return true;
    case 2: key = Ext::Ins; return true;
    case 3: key = Ext::Del; return true;
    case 4:
    case 8: key = Ext::End; return true;
    case 5: key = Ext::PgUp; return true;
    case 6: key = Ext::PgDn; return true;
    // clang-format off
    case 11: case 12: case 13: case 14: case 15:
      key = static_cast<Ext>(static_cast<int>(Ext::F1) + n - 11); return true;
    case 17: case 18: case 19: case 20: case 21:
      key = static_cast<Ext>(static_cast<int>(Ext::F6) + n - 17); return true;
    // clang-format on
    case 23: key = Ext::F11; return true;
    case 24: key = Ext::F12; return true;
    default: return false;
  }
}

// Finals shared by CSI and SS3: cursor keys, Home, End, F1-F4.
bool LetterKey(char final, Ext& key) {
  switch (final) {
    case 'A': key = Ext::Up; return true;
    case 'B': key = Ext::Down; return true;
    case 'C': key = Ext::Right; return true;
    case 'D': key = Ext::Left; return true;
    case 'H': key = Ext::Home; return true;
    case 'F': key = Ext::End; return true;
    case 'P': key = Ext::F1; return true;
    case 'Q': key = Ext::F2; return true;
    case 'R': key = Ext::F3; return true;
    case 'S': key = Ext::F4; return true;
    default: return false;
  }
}

// bytes starts with ESC [ or ESC O. Parameters are digits and ';'. alt: the
// sequence came after an ESC of its own, which is how some terminals send Alt.
DecodedKey ControlSequence(std::string_view bytes, bool atEnd, int alt) {
  const bool ss3 = bytes[1] == 'O';
  if (!ss3 && bytes.size() >= 3 && bytes[2] == '[') {
    // Linux console: ESC [ [ A .. ESC [ [ E are F1..F5.
    if (bytes.size() < 4) return atEnd ? Dropped(bytes.size()) : DecodedKey{};
    const char f = bytes[3];
    if (f >= 'A' && f <= 'E') return Extended(4, static_cast<Ext>(f - 'A'), alt);
    return Dropped(4);
  }
  std::array<int, 4> params{};
  int count = 0;
  bool digits = false;
  for (std::size_t i = 2; i < bytes.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(bytes[i]);
    if (i >= MaxKeySequence) {
      DecodedKey cut = Dropped(i);
      cut.skipRest = true;
      return cut;
    }
    if (b >= '0' && b <= '9') {
      if (!digits) {
        digits = true;
        if (count < 4) params[count] = 0;
        ++count;
      }
      if (count <= 4 && params[count - 1] < 1000) params[count - 1] = params[count - 1] * 10 + (b - '0');
    } else if (b == ';') {
      if (!digits) ++count;
      digits = false;
    } else if (b >= 0x20 && b <= 0x3F) {
      // other parameter and intermediate bytes: part of a sequence we drop
    } else if (b >= 0x40 && b <= 0x7E) {
      const std::size_t used = i + 1;
      const int mods = count >= 2 ? params[1] - 1 : (ss3 && count == 1 ? params[0] - 1 : 0);
      const int m = (mods < 0 ? 0 : mods) | alt;
      Ext key{};
      if (b == '~' && !ss3 && count >= 1 && TildeKey(params[0], key)) return Extended(used, key, m);
      if (b == 'Z' && !ss3) return Extended(used, Ext::BackTab, alt);
      if (b != '~' && LetterKey(static_cast<char>(b), key)) return Extended(used, key, m);
      return Dropped(used);
    } else {
      // A byte that no sequence holds: what came before is dropped, and the
      // byte starts the next key.
      return Dropped(i);
    }
  }
  if (!atEnd) return DecodedKey{};
  // Cut off. ESC [ or ESC O alone was Alt with that key.
  if (bytes.size() == 2) return AltKey(2, static_cast<std::uint8_t>(bytes[1]));
  return Dropped(bytes.size());
}

// The sysop terminal's own key strings, from terminfo.
struct LearnedKey {
  std::string bytes;
  Ext key;
  int mods;
};
std::vector<LearnedKey>& Learned() {
  static std::vector<LearnedKey> keys;
  return keys;
}

// A learned string at the front of bytes (the longest), or, while bytes may
// still become a longer one, a wait for more.
bool LearnedSequence(std::string_view bytes, bool atEnd, int alt, DecodedKey& out) {
  const LearnedKey* best = nullptr;
  for (const LearnedKey& k : Learned()) {
    if (bytes.starts_with(k.bytes)) {
      if (best == nullptr || k.bytes.size() > best->bytes.size()) best = &k;
    } else if (!atEnd && std::string_view(k.bytes).starts_with(bytes)) {
      out = DecodedKey{};
      return true;
    }
  }
  if (best == nullptr) return false;
  out = Extended(best->bytes.size(), best->key, best->mods | alt);
  return true;
}

// An escape sequence: a learned string, else the built-in forms.
DecodedKey Sequence(std::string_view bytes, bool atEnd, int alt) {
  DecodedKey d;
  if (LearnedSequence(bytes, atEnd, alt, d)) return d;
  return ControlSequence(bytes, atEnd, alt);
}

// Length of a UTF-8 sequence from its lead byte, 0 when it cannot lead.
int Utf8Length(std::uint8_t b) {
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

bool Utf8ContinuationOk(std::uint8_t lead, std::size_t index, std::uint8_t b) {
  if (b < 0x80 || b > 0xBF) return false;
  if (index != 1) return true;
  if (lead == 0xE0) return b >= 0xA0;  // overlong
  if (lead == 0xED) return b < 0xA0;   // surrogates
  if (lead == 0xF0) return b >= 0x90;  // overlong
  if (lead == 0xF4) return b < 0x90;   // beyond U+10FFFF
  return true;
}

DecodedKey Utf8Key(std::string_view bytes, bool atEnd, std::size_t skip) {
  const auto lead = static_cast<std::uint8_t>(bytes[skip]);
  const int len = Utf8Length(lead);
  if (len == 0) return Dropped(skip + 1);
  char32_t cp = lead & (0xFF >> (len + 1));
  for (int i = 1; i < len; ++i) {
    if (skip + i >= bytes.size()) return atEnd ? Dropped(bytes.size()) : DecodedKey{};
    const auto b = static_cast<std::uint8_t>(bytes[skip + i]);
    if (!Utf8ContinuationOk(lead, i, b)) return Dropped(skip + i);
    cp = (cp << 6) | (b & 0x3F);
  }
  const int byte = UnicodeToCp437(cp);
  if (byte < 0x80) return Dropped(skip + len);  // not in the code page's upper half
  return Plain(skip + len, static_cast<std::uint8_t>(byte), 0);
}

DecodedKey PrintableKey(std::size_t consumed, std::uint8_t b) {
  return Plain(consumed, b, ScanOf(static_cast<char>(b)));
}

// ---- Bytes held until their key is whole -----------------------------------

struct Backlog {
  std::string pending;
  std::int64_t lastByteMs = 0;
  bool skipping = false;  // inside the rest of an overlong sequence
};

Backlog& Held() {
  static Backlog b;
  return b;
}

void DecodePending(bool atEnd) {
  Backlog& k = Held();
  while (!k.pending.empty() && BiosKeyRoom() > 0) {
    if (k.skipping) {
      const auto b = static_cast<std::uint8_t>(k.pending[0]);
      if (b < 0x20 || b > 0x7E) {
        k.skipping = false;
        continue;
      }
      k.pending.erase(0, 1);
      if (b >= 0x40) k.skipping = false;  // the final byte
      continue;
    }
    const DecodedKey d = DecodeHostKey(k.pending, atEnd);
    if (d.consumed == 0) break;
    k.pending.erase(0, d.consumed);
    k.skipping = d.skipRest;
    if (d.valid) PushBiosKey(d.key);
  }
}

void DecodeHeld() { DecodePending(false); }

bool DiscardHeld() {
  Backlog& k = Held();
  const bool had = !k.pending.empty();
  k.pending.clear();
  k.skipping = false;
  return had;
}

}  // namespace

DecodedKey DecodeHostKey(std::string_view bytes, bool atEnd) {
  if (bytes.empty()) return DecodedKey{};
  const auto b = static_cast<std::uint8_t>(bytes[0]);
  if (b != 0x1B) {
    if (b < 0x20 || b == 0x7F) return ControlKey(1, b);
    if (b < 0x80) return PrintableKey(1, b);
    return Utf8Key(bytes, atEnd, 0);
  }
  if (bytes.size() == 1) return atEnd ? ControlKey(1, 0x1B) : DecodedKey{};
  const auto next = static_cast<std::uint8_t>(bytes[1]);
  if (next == '[' || next == 'O') return Sequence(bytes, atEnd, 0);
  if (next == 0x1B) {
    // ESC before a function or cursor key's sequence is Alt with that key;
    // before anything else it is Esc, and the second ESC starts anew.
    if (bytes.size() == 2) return atEnd ? ControlKey(1, 0x1B) : DecodedKey{};
    if (bytes[2] != '[' && bytes[2] != 'O') return ControlKey(1, 0x1B);
    DecodedKey d = Sequence(bytes.substr(1), atEnd, ModAlt);
    if (d.consumed != 0) ++d.consumed;
    return d;
  }
  if (next >= 0x80) {
    const DecodedKey d = Utf8Key(bytes, atEnd, 1);  // Alt is not kept on a character
    return d;
  }
  return AltKey(2, next);
}

void FeedHostKeyBytes(std::string_view bytes, std::int64_t nowMs) {
  Backlog& k = Held();
  if (!bytes.empty()) {
    SetHostKeyBacklog(DecodeHeld, DiscardHeld);
    k.pending.append(bytes.data(), bytes.size());
    k.lastByteMs = nowMs;
  }
  DecodePending(false);
}

int HostKeyPendingMs(std::int64_t nowMs) {
  const Backlog& k = Held();
  if (k.pending.empty() || BiosKeyRoom() == 0) return -1;
  const std::int64_t left = k.lastByteMs + HostKeySequenceMs - nowMs;
  return left < 0 ? 0 : static_cast<int>(left);
}

void ExpireHostKeyBytes(std::int64_t nowMs) {
  if (HostKeyPendingMs(nowMs) == 0) DecodePending(true);
}

void LearnTerminalKeys() {
  std::vector<LearnedKey>& keys = Learned();
  keys.clear();
  const auto learn = [&](const char* name, Ext key, int mods) {
    const char* value = tigetstr(name);
    // Only escape sequences: a single byte (kbs ^?, a bare ESC) is a key
    // the built-in forms already give.
    if (value == nullptr || value == reinterpret_cast<const char*>(-1) || value[0] != 0x1B || value[1] == 0) return;
    keys.push_back(LearnedKey{value, key, mods});
  };
  // kf1..kf60: F1-F12 alone, then with Shift, Ctrl, Ctrl-Shift, Alt.
  constexpr int GroupMods[] = {0, ModShift, ModCtrl, ModCtrl | ModShift, ModAlt};
  for (int n = 1; n <= 60; ++n) {
    const std::string name = "kf" + std::to_string(n);
    learn(name.c_str(), static_cast<Ext>((n - 1) % 12), GroupMods[(n - 1) / 12]);
  }
  struct Named {
    const char* plain;
    const char* modified;  // the extended name, suffixed by 2..8 as xterm numbers the modifiers
    Ext key;
  };
  constexpr Named Editing[] = {
      {"kcuu1", "kUP", Ext::Up},    {"kcud1", "kDN", Ext::Down},     {"kcuf1", "kRIT", Ext::Right},
      {"kcub1", "kLFT", Ext::Left}, {"khome", "kHOM", Ext::Home},    {"kend", "kEND", Ext::End},
      {"kpp", "kPRV", Ext::PgUp},   {"knp", "kNXT", Ext::PgDn},      {"kich1", "kIC", Ext::Ins},
      {"kdch1", "kDC", Ext::Del},   {"kcbt", nullptr, Ext::BackTab},
  };
  for (const Named& k : Editing) {
    learn(k.plain, k.key, 0);
    if (k.modified == nullptr) continue;
    for (int suffix = 2; suffix <= 8; ++suffix) {
      learn((std::string(k.modified) + std::to_string(suffix)).c_str(), k.key, suffix - 1);
    }
  }
}

}  // namespace platform
