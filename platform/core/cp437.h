// Code page 437, the PC's character set, and Unicode: the one place where the
// door's bytes meet the host's text.
//
// Every byte has a glyph, the control range 0..31 and 127 included (a 1 shows
// as a smiling face, as the PC's character generator draws it), so the screen
// renderer shows any cell. The way back is narrower: only characters that map
// to bytes 128..255 (or ASCII) are taken from a typed key, so a typed glyph
// never becomes a control code.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The glyph of a byte as a Unicode code point. 0 and 255 are blanks (U+0020,
// U+00A0).
char32_t Cp437ToUnicode(std::uint8_t byte);

// The byte for a code point: ASCII 32..126 as itself, a character of the upper
// half as its byte; -1 for anything else (controls, glyph-only code points,
// characters the code page does not hold).
int UnicodeToCp437(char32_t codePoint);

// One UTF-8 encoded code point appended to out.
void AppendUtf8(std::string& out, char32_t codePoint);

// A printable ASCII stand-in for terminals that cannot show Unicode: line
// drawing as + - |, blocks as #, other non-ASCII as ?.
char Cp437ToAscii(std::uint8_t byte);

}  // namespace platform
