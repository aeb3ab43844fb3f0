// The version-3 records that kiocvt reads, and how each becomes its version-4
// record (ads/records.h).
//   OKIOSKA.DAT  VersionThreeAd      1056 bytes: an ad with its ten text lines
//   OKIOSKA.USR  VersionThreeCaller   101 bytes
// Same conventions as version 4: back to back, no header, little-endian,
// texts as ShortStrings. Dates are three words (month, day, full year)
// followed by a word the conversion drops.
//
// The encoders exist for test fixtures and the benchmark's generator; kiocvt
// itself only decodes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "ads/records.h"
#include "common/packed_date_time.h"
#include "common/short_string.h"

namespace converter {

inline constexpr std::size_t VersionThreeAdLines = 10;

struct VersionThreeDate {
  std::uint16_t month = 0;
  std::uint16_t day = 0;
  std::uint16_t year = 0;
  std::uint16_t dropped = 0;  // not converted

  friend bool operator==(const VersionThreeDate&, const VersionThreeDate&) = default;
};

struct VersionThreeAd {
  std::uint8_t deleted = 0;  // 0 or 1 in a sound file
  common::ShortString<30> author;
  VersionThreeDate entered;
  VersionThreeDate changed;
  std::uint8_t reserved = 0;
  std::uint8_t category = 0;
  common::ShortString<60> title;
  std::array<common::ShortString<30>, 4> contact;
  std::array<common::ShortString<75>, VersionThreeAdLines> text;
  common::ShortString<60> keywords;

  friend bool operator==(const VersionThreeAd&, const VersionThreeAd&) = default;
};

struct VersionThreeCaller {
  common::ShortString<30> name;
  VersionThreeDate lastVisit;
  VersionThreeDate lastRead;
  std::int32_t timesAccessed = 0;
  std::array<std::uint8_t, 50> dropped{};  // not converted

  friend bool operator==(const VersionThreeCaller&, const VersionThreeCaller&) = default;
};

namespace layout {

using ads::FieldLayout;

inline constexpr std::size_t VersionThreeAdSize = 1056;
inline constexpr std::size_t VersionThreeCallerSize = 101;
inline constexpr std::size_t DateSize = 8;  // month, day, year, dropped word

inline constexpr FieldLayout AdDeleted{0, 1};
inline constexpr FieldLayout AdAuthor{1, 31};
inline constexpr FieldLayout AdEntered{32, DateSize};
inline constexpr FieldLayout AdChanged{40, DateSize};
inline constexpr FieldLayout AdReserved{48, 1};
inline constexpr FieldLayout AdCategory{49, 1};
inline constexpr FieldLayout AdTitle{50, 61};
inline constexpr FieldLayout AdContacts{111, 4 * 31};                // four texts of 31 bytes
inline constexpr FieldLayout AdText{235, VersionThreeAdLines * 76};  // ten texts of 76 bytes
inline constexpr FieldLayout AdKeywords{995, 61};

inline constexpr FieldLayout CallerName{0, 31};
inline constexpr FieldLayout CallerLastVisit{31, DateSize};
inline constexpr FieldLayout CallerLastRead{39, DateSize};
inline constexpr FieldLayout CallerTimesAccessed{47, 4};
inline constexpr FieldLayout CallerDropped{51, 50};

static_assert(ads::layout::Contiguous(std::array{AdDeleted, AdAuthor, AdEntered, AdChanged, AdReserved, AdCategory,
                                                 AdTitle, AdContacts, AdText, AdKeywords},
                                      VersionThreeAdSize));
static_assert(ads::layout::Contiguous(std::array{CallerName, CallerLastVisit, CallerLastRead, CallerTimesAccessed,
                                                 CallerDropped},
                                      VersionThreeCallerSize));
static_assert(AdContacts.width == 4 * decltype(VersionThreeAd::contact)::value_type::Size);
static_assert(AdText.width == VersionThreeAdLines * decltype(VersionThreeAd::text)::value_type::Size);
static_assert(AdTitle.width == decltype(VersionThreeAd::title)::Size);
static_assert(AdKeywords.width == decltype(VersionThreeAd::keywords)::Size);
static_assert(CallerDropped.width == std::tuple_size_v<decltype(VersionThreeCaller::dropped)>);

}  // namespace layout

VersionThreeAd DecodeVersionThreeAd(std::span<const std::uint8_t, layout::VersionThreeAdSize> in);
VersionThreeCaller DecodeVersionThreeCaller(std::span<const std::uint8_t, layout::VersionThreeCallerSize> in);
void EncodeVersionThreeAd(const VersionThreeAd& ad, std::span<std::uint8_t, layout::VersionThreeAdSize> out);
void EncodeVersionThreeCaller(const VersionThreeCaller& caller,
                              std::span<std::uint8_t, layout::VersionThreeCallerSize> out);

// (year - 1980) * 512 + month * 32 + day in 16 bits, no range checks; time
// 00:00:00.
common::PackedDateTime PackVersionThreeDate(const VersionThreeDate& date);

// The version-4 header of a version-3 ad whose ten lines are stored from
// text record firstLine on, and its ten text lines, from the stored bytes
// straight into the new records. Texts are copied by value (a length byte
// above its capacity is clamped, the bytes after the text are zero); a deleted
// flag other than 0 counts as deleted and is written 1; the category and the
// reserved byte are copied as they are.
void ConvertAdRecord(std::span<const std::uint8_t, layout::VersionThreeAdSize> in, std::int32_t firstLine,
                     std::span<std::uint8_t, ads::layout::AdHeaderSize> header,
                     std::span<std::uint8_t, VersionThreeAdLines * ads::layout::AdTextLineSize> text);
// The caller's version-4 record; its reserved fields are 0.
void ConvertCallerRecord(std::span<const std::uint8_t, layout::VersionThreeCallerSize> in,
                         std::span<std::uint8_t, ads::layout::CallerStatsSize> out);

// The same conversions on decoded records.
ads::AdHeader ConvertAd(const VersionThreeAd& ad, std::int32_t firstLine);
ads::AdTextLine ConvertAdLine(const common::ShortString<75>& line);
ads::CallerStats ConvertCaller(const VersionThreeCaller& caller);

}  // namespace converter
