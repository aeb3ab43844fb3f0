// A caller's character set on the line: code page 437 as the door speaks it,
// or UTF-8 as the caller's terminal does.
//
// Sent: bytes 0..127 pass unchanged (control codes stay control codes, escape
// sequences stay whole); every byte 128..255 becomes the UTF-8 form of its
// glyph, from the one code page table (platform/core/cp437.h) that the sysop's
// screen also draws with. No UTF-8 form contains FFh, so telnet's escaping
// never grows it further.
//
// Received: ASCII passes unchanged and at once; a UTF-8 sequence becomes its
// CP437 byte when the code page holds the character (an upper-half glyph),
// and is dropped otherwise, as is a broken sequence (a stray continuation, a
// lead byte cut short by another, an overlong form, a surrogate, a code point
// beyond U+10FFFF). A sequence may be split over any number of reads.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

enum class LineCharset { Cp437, Utf8 };

// The most bytes one CP437 byte becomes.
inline constexpr std::size_t MaxUtf8PerByte = 3;

// Appends the UTF-8 form of byte to out (1 to 3 bytes); returns the count.
std::size_t EncodeCp437AsUtf8(std::uint8_t byte, std::uint8_t* out);

class Utf8Decoder {
 public:
  // Consumes n received bytes, appending the CP437 bytes to out (never more
  // than n); returns how many were appended.
  std::size_t Decode(const std::uint8_t* in, std::size_t n, std::uint8_t* out);
  // A sequence is begun and not yet complete.
  bool Pending() const { return need_ != 0; }

 private:
  char32_t code_ = 0;
  std::uint8_t need_ = 0;        // continuation bytes still to come
  std::uint8_t lowest_ = 0x80;   // range of the next continuation byte (first
  std::uint8_t highest_ = 0xBF;  // one narrowed against overlongs, surrogates)
};

}  // namespace platform
