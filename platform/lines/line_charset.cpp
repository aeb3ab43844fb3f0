#include "platform/lines/line_charset.h"

#include <array>

#include "platform/core/cp437.h"

namespace platform {
namespace {

struct Utf8Form {
  std::uint8_t len = 0;
  std::uint8_t bytes[MaxUtf8PerByte] = {};
};

// The upper half's UTF-8 forms, built once from the code page table.
const std::array<Utf8Form, 128>& UpperForms() {
  static const std::array<Utf8Form, 128> forms = [] {
    std::array<Utf8Form, 128> f{};
    for (int b = 0; b < 128; ++b) {
      std::string s;
      AppendUtf8(s, Cp437ToUnicode(static_cast<std::uint8_t>(b + 128)));
      f[b].len = static_cast<std::uint8_t>(s.size());
      for (std::size_t i = 0; i < s.size(); ++i) f[b].bytes[i] = static_cast<std::uint8_t>(s[i]);
    }
    return f;
  }();
  return forms;
}

}  // namespace

std::size_t EncodeCp437AsUtf8(std::uint8_t byte, std::uint8_t* out) {
  if (byte < 0x80) {
    out[0] = byte;
    return 1;
  }
  const Utf8Form& f = UpperForms()[byte - 0x80];
  for (std::size_t i = 0; i < f.len; ++i) out[i] = f.bytes[i];
  return f.len;
}

std::size_t Utf8Decoder::Decode(const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
  std::size_t o = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t b = in[i];
    if (need_ != 0) {
      if (b >= lowest_ && b <= highest_) {
        code_ = (code_ << 6) | (b & 0x3F);
        lowest_ = 0x80;
        highest_ = 0xBF;
        if (--need_ == 0) {
          const int cp437 = UnicodeToCp437(code_);
          if (cp437 >= 0x80) out[o++] = static_cast<std::uint8_t>(cp437);
        }
        continue;
      }
      need_ = 0;  // cut short: the sequence is dropped, this byte starts afresh
    }
    lowest_ = 0x80;
    highest_ = 0xBF;
    if (b < 0x80) {
      out[o++] = b;
    } else if (b >= 0xC2 && b <= 0xDF) {
      need_ = 1;
      code_ = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need_ = 2;
      code_ = b & 0x0F;
      if (b == 0xE0) lowest_ = 0xA0;   // overlong
      if (b == 0xED) highest_ = 0x9F;  // surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      need_ = 3;
      code_ = b & 0x07;
      if (b == 0xF0) lowest_ = 0x90;   // overlong
      if (b == 0xF4) highest_ = 0x8F;  // beyond U+10FFFF
    }
    // 80..BF without a lead byte, C0, C1 and F5..FF are never UTF-8: dropped.
  }
  return o;
}

}  // namespace platform
