// PackedDateTime: the DOS packed date and time in 32 bits.
//   high 16 bits: (year - 1980) * 512 + month * 32 + day
//   low 16 bits:  hour * 2048 + minute * 32 + seconds / 2
// Where the door orders stamps it compares them as 32-bit signed numbers.
#pragma once

#include <cstdint>

namespace common {

struct DateTimeParts {
  int year = 1980;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;  // even: the packed form keeps seconds / 2
};

struct PackedDateTime {
  std::uint32_t value = 0;

  // Packs without range checks, in 16-bit arithmetic per half, as DOS does.
  static PackedDateTime Pack(const DateTimeParts& p) {
    const auto date = static_cast<std::uint16_t>((p.year - 1980) * 512 + p.month * 32 + p.day);
    const auto time = static_cast<std::uint16_t>(p.hour * 2048 + p.minute * 32 + p.second / 2);
    return PackedDateTime{(static_cast<std::uint32_t>(date) << 16) | time};
  }
  DateTimeParts Unpack() const {
    const std::uint16_t date = static_cast<std::uint16_t>(value >> 16);
    const std::uint16_t time = static_cast<std::uint16_t>(value & 0xFFFF);
    DateTimeParts p;
    p.year = 1980 + (date >> 9);
    p.month = (date >> 5) & 0x0F;
    p.day = date & 0x1F;
    p.hour = time >> 11;
    p.minute = (time >> 5) & 0x3F;
    p.second = (time & 0x1F) * 2;
    return p;
  }
  std::int32_t Signed() const { return static_cast<std::int32_t>(value); }

  friend bool operator==(PackedDateTime a, PackedDateTime b) { return a.value == b.value; }
};

}  // namespace common
