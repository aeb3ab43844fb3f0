// The stored records of the door's data files, the one place for their
// layouts:
//   KIOSKA.PTR  AdHeader     296 bytes per ad
//   KIOSKA.DAT  AdTextLine    76 bytes per text line
//   KIOSKA.USR  CallerStats   78 bytes per caller
// Records lie back to back with no file header; integers are little-endian,
// texts are ShortStrings, stamps are PackedDateTimes.
//
// Sections: the records; the layout tables (every offset and width, checked
// at compile time against the record sizes); the codecs; the clamps.
//
// Invariants:
// - Encode writes exactly the record's size and Decode reads exactly that
//   many bytes: a codec never looks past its record.
// - Decode keeps every stored byte (the bytes after a text's length included),
//   so a record read and written back unchanged is byte for byte the same.
//   Decode therefore trusts nothing and checks nothing; whoever uses a field
//   to index, count or position goes through the clamps below. ShortString
//   clamps its own length byte in Length() and Value().
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/packed_date_time.h"
#include "common/short_string.h"

namespace ads {

inline constexpr std::int32_t MaxAdLines = 50;
inline constexpr std::uint8_t FirstCategory = 1;
inline constexpr std::uint8_t LastCategory = 9;

// ---- The records -----------------------------------------------------------

// One ad of KIOSKA.PTR; record k is ad number k + 1.
struct AdHeader {
  std::uint8_t deleted = 0;  // 0 live, 1 deleted
  common::ShortString<30> author;
  common::PackedDateTime entered;
  common::PackedDateTime changed;
  std::uint8_t reserved = 0;
  std::uint8_t category = 0;  // 1..9, index into the category table
  common::ShortString<60> title;
  std::array<common::ShortString<30>, 4> contact;
  std::int32_t firstLine = 0;  // record number in KIOSKA.DAT of the first text line
  std::int32_t lineCount = 0;  // 0..MaxAdLines consecutive lines from firstLine
  common::ShortString<60> keywords;

  friend bool operator==(const AdHeader&, const AdHeader&) = default;
};

// One text line of KIOSKA.DAT. Length 0 is a stored empty line (skipped on
// display); one blank is a visible empty line.
struct AdTextLine {
  common::ShortString<75> text;

  friend bool operator==(const AdTextLine&, const AdTextLine&) = default;
};

// One caller of KIOSKA.USR, in order of first visit. The reserved fields are
// written 0 in every new record and never read; they are kept as stored so
// that a record written back in its place is unchanged.
struct CallerStats {
  common::ShortString<30> name;  // the record key, compared exactly
  common::PackedDateTime lastVisit;
  common::PackedDateTime lastRead;  // 0 = never
  std::int32_t timesAccessed = 0;
  std::uint32_t reservedLong = 0;
  std::uint8_t reservedByte = 0;
  std::array<std::uint8_t, 30> reservedBytes{};

  friend bool operator==(const CallerStats&, const CallerStats&) = default;
};

// ---- The layout tables -----------------------------------------------------

struct FieldLayout {
  std::size_t offset;
  std::size_t width;
};

namespace layout {

inline constexpr std::size_t AdHeaderSize = 296;
inline constexpr std::size_t AdTextLineSize = 76;
inline constexpr std::size_t CallerStatsSize = 78;

// AdHeader, in stored order.
inline constexpr FieldLayout AdDeleted{0, 1};
inline constexpr FieldLayout AdAuthor{1, 31};
inline constexpr FieldLayout AdEntered{32, 4};
inline constexpr FieldLayout AdChanged{36, 4};
inline constexpr FieldLayout AdReserved{40, 1};
inline constexpr FieldLayout AdCategory{41, 1};
inline constexpr FieldLayout AdTitle{42, 61};
inline constexpr std::array<FieldLayout, 4> AdContact{{{103, 31}, {134, 31}, {165, 31}, {196, 31}}};
inline constexpr FieldLayout AdFirstLine{227, 4};
inline constexpr FieldLayout AdLineCount{231, 4};
inline constexpr FieldLayout AdKeywords{235, 61};

inline constexpr FieldLayout LineText{0, 76};

// CallerStats, in stored order.
inline constexpr FieldLayout CallerName{0, 31};
inline constexpr FieldLayout CallerLastVisit{31, 4};
inline constexpr FieldLayout CallerLastRead{35, 4};
inline constexpr FieldLayout CallerTimesAccessed{39, 4};
inline constexpr FieldLayout CallerReservedLong{43, 4};
inline constexpr FieldLayout CallerReservedByte{47, 1};
inline constexpr FieldLayout CallerReservedBytes{48, 30};

// True when the fields follow one another with no gap or overlap from offset
// 0 and end exactly at size.
template <std::size_t K>
constexpr bool Contiguous(const std::array<FieldLayout, K>& fields, std::size_t size) {
  std::size_t next = 0;
  for (const FieldLayout& f : fields) {
    if (f.offset != next) return false;
    next += f.width;
  }
  return next == size;
}

static_assert(Contiguous(std::array{AdDeleted, AdAuthor, AdEntered, AdChanged, AdReserved, AdCategory, AdTitle,
                                    AdContact[0], AdContact[1], AdContact[2], AdContact[3], AdFirstLine, AdLineCount,
                                    AdKeywords},
                         AdHeaderSize));
static_assert(Contiguous(std::array{LineText}, AdTextLineSize));
static_assert(Contiguous(std::array{CallerName, CallerLastVisit, CallerLastRead, CallerTimesAccessed,
                                    CallerReservedLong, CallerReservedByte, CallerReservedBytes},
                         CallerStatsSize));

// The widths agree with the types that fill them.
static_assert(AdAuthor.width == decltype(AdHeader::author)::Size);
static_assert(AdTitle.width == decltype(AdHeader::title)::Size);
static_assert(AdContact[0].width == decltype(AdHeader::contact)::value_type::Size);
static_assert(AdKeywords.width == decltype(AdHeader::keywords)::Size);
static_assert(AdEntered.width == sizeof(common::PackedDateTime::value));
static_assert(AdFirstLine.width == sizeof(AdHeader::firstLine) && AdLineCount.width == sizeof(AdHeader::lineCount));
static_assert(LineText.width == decltype(AdTextLine::text)::Size);
static_assert(CallerName.width == decltype(CallerStats::name)::Size);
static_assert(CallerTimesAccessed.width == sizeof(CallerStats::timesAccessed));
static_assert(CallerReservedLong.width == sizeof(CallerStats::reservedLong));
static_assert(CallerReservedBytes.width == std::tuple_size_v<decltype(CallerStats::reservedBytes)>);

}  // namespace layout

// ---- The codecs ------------------------------------------------------------

using AdHeaderBytes = std::array<std::uint8_t, layout::AdHeaderSize>;
using AdTextLineBytes = std::array<std::uint8_t, layout::AdTextLineSize>;
using CallerStatsBytes = std::array<std::uint8_t, layout::CallerStatsSize>;

void EncodeAdHeader(const AdHeader& header, std::span<std::uint8_t, layout::AdHeaderSize> out);
AdHeader DecodeAdHeader(std::span<const std::uint8_t, layout::AdHeaderSize> in);
void EncodeAdTextLine(const AdTextLine& line, std::span<std::uint8_t, layout::AdTextLineSize> out);
AdTextLine DecodeAdTextLine(std::span<const std::uint8_t, layout::AdTextLineSize> in);
void EncodeCallerStats(const CallerStats& caller, std::span<std::uint8_t, layout::CallerStatsSize> out);
CallerStats DecodeCallerStats(std::span<const std::uint8_t, layout::CallerStatsSize> in);

// The same, as a fresh array.
AdHeaderBytes EncodeAdHeader(const AdHeader& header);
AdTextLineBytes EncodeAdTextLine(const AdTextLine& line);
CallerStatsBytes EncodeCallerStats(const CallerStats& caller);

// Little-endian integers inside a record buffer, for the record codecs here
// and the converter's version-3 records. The caller keeps offset + width
// inside the buffer (the layout tables do).
std::uint16_t GetWord(const std::uint8_t* at);
std::uint32_t GetLong(const std::uint8_t* at);
void PutWord(std::uint8_t* at, std::uint16_t value);
void PutLong(std::uint8_t* at, std::uint32_t value);

// A stored record read in place, without decoding it: the walks over every
// ad look at a few fields of each record and decode only the ads they show.
// The text of a ShortString field (its length byte clamped, as Value() does),
// valid while the record's bytes are.
std::string_view StoredText(const std::uint8_t* record, FieldLayout field);
inline std::int32_t StoredLong(const std::uint8_t* record, FieldLayout field) {
  return static_cast<std::int32_t>(GetLong(record + field.offset));
}

// ---- The clamps ------------------------------------------------------------
// A damaged field is clamped where it is used, never trusted. The reading
// code of the door applies these; the stored record stays as it was until an
// operation writes it back.

// A category outside 1..9 becomes the nearest of 1 and 9, so it always
// indexes the category table.
std::uint8_t ClampCategory(std::uint8_t category);

// A line count outside 0..MaxAdLines becomes the nearest of 0 and 50.
std::int32_t ClampLineCount(std::int32_t lineCount);

// Where an ad's text lies in KIOSKA.DAT, made safe to read: lineCount is
// ClampLineCount's; the first storedLines of them are records firstLine,
// firstLine + 1, ... of KIOSKA.DAT, all of which exist; the rest
// (storedLines + 1 .. lineCount) lie outside the file and are shown as empty
// lines. A negative firstLine or one at or past the end of the file gives
// storedLines 0.
struct AdTextSpan {
  std::int32_t firstLine = 0;
  std::int32_t lineCount = 0;
  std::int32_t storedLines = 0;
};
AdTextSpan ClampAdText(const AdHeader& header, std::int64_t textRecordCount);
AdTextSpan ClampAdText(std::int32_t firstLine, std::int32_t lineCount, std::int64_t textRecordCount);

}  // namespace ads
