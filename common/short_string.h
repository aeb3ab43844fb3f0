// ShortString<N>: a text of fixed capacity N as it lies in the door's records:
// one length byte (0..N), then N bytes of which only the first length count.
//
// In memory the door works on std::string (bytes in code page 437, never more
// than 255); ShortString is the stored form. A length byte above N read from a
// damaged file is clamped to N, never trusted.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace common {

// Every text the door holds is at most this long.
inline constexpr std::size_t MaxTextLength = 255;

template <std::size_t N>
struct ShortString {
  static_assert(N >= 1 && N <= 255, "a ShortString holds 1 to 255 characters");
  static constexpr std::size_t Capacity = N;
  static constexpr std::size_t Size = N + 1;  // bytes in a record

  std::array<std::uint8_t, N + 1> bytes{};

  ShortString() = default;
  ShortString(std::string_view text) { Assign(text); }  // NOLINT: implicit on purpose

  // Stores the text, cut to N characters. The bytes behind it are zeroed.
  void Assign(std::string_view text) {
    const std::size_t n = std::min(text.size(), N);
    bytes.fill(0);
    bytes[0] = static_cast<std::uint8_t>(n);
    std::copy_n(reinterpret_cast<const std::uint8_t*>(text.data()), n, bytes.begin() + 1);
  }

  std::size_t Length() const { return std::min<std::size_t>(bytes[0], N); }
  std::string Value() const { return std::string(reinterpret_cast<const char*>(bytes.data()) + 1, Length()); }

  // Record codecs: exactly Size bytes. Decode keeps every byte as stored (the
  // bytes after the text are not significant but are kept, so a record read
  // and written back is unchanged) and clamps only through Length().
  void EncodeTo(std::uint8_t* out) const { std::copy(bytes.begin(), bytes.end(), out); }
  static ShortString DecodeFrom(const std::uint8_t* in) {
    ShortString s;
    std::copy_n(in, Size, s.bytes.begin());
    return s;
  }

  friend bool operator==(const ShortString& a, const ShortString& b) { return a.bytes == b.bytes; }
};

}  // namespace common
