/*
 * Turns ads, text lines and caller statistics into their stored bytes and back, and bounds damaged
 * numbers before they are used. Each codec takes its offsets from the layout tables, so struct
 * order and memory padding play no part. Integers pass through PutLong and GetLong, texts through
 * the ShortString's own coding. Decoding corrects nothing; the clamps and StoredText work
 * separately on the values or the raw record.
 */
#include "ads/records.h"

#include <algorithm>

namespace ads {
namespace {

using namespace layout;

// Only field.offset is used here; how many bytes move is up to the text type. The width checks
// beside the layout tables are what tie the two together, so a new text field needs one too.
template <typename Text>
void PutText(std::uint8_t* record, FieldLayout field, const Text& text) {
  text.EncodeTo(record + field.offset);
}
template <typename Text>
void GetText(const std::uint8_t* record, FieldLayout field, Text& text) {
  text = Text::DecodeFrom(record + field.offset);
}

}  // namespace

std::uint16_t GetWord(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] | (at[1] << 8)); }

// Each byte is widened to unsigned before its shift, since a top byte of 128 or more shifted by 24
// would not fit a signed int. Bytes 40, 1, 0, 0 give 40 + 256 = 296.
std::uint32_t GetLong(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8) |
         (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

void PutWord(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

void PutLong(std::uint8_t* at, std::uint32_t value) {
  // The cast keeps the low eight bits of each shifted value, so the lowest byte goes first
  // whatever the host's byte order.
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void EncodeAdHeader(const AdHeader& h, std::span<std::uint8_t, AdHeaderSize> out) {
  std::uint8_t* r = out.data();
  r[AdDeleted.offset] = h.deleted;
  PutText(r, AdAuthor, h.author);
  PutLong(r + AdEntered.offset, h.entered.value);
  PutLong(r + AdChanged.offset, h.changed.value);
  r[AdReserved.offset] = h.reserved;
  r[AdCategory.offset] = h.category;
  PutText(r, AdTitle, h.title);
  for (std::size_t i = 0; i < AdContact.size(); ++i) PutText(r, AdContact[i], h.contact[i]);
  // The signed number goes through unsigned with its bits unchanged: -1 is stored as four bytes of
  // 255, and the cast in DecodeAdHeader makes it -1 again.
  PutLong(r + AdFirstLine.offset, static_cast<std::uint32_t>(h.firstLine));
  PutLong(r + AdLineCount.offset, static_cast<std::uint32_t>(h.lineCount));
  PutText(r, AdKeywords, h.keywords);
}

AdHeader DecodeAdHeader(std::span<const std::uint8_t, AdHeaderSize> in) {
  const std::uint8_t* r = in.data();
  AdHeader h;
  h.deleted = r[AdDeleted.offset];
  GetText(r, AdAuthor, h.author);
  h.entered.value = GetLong(r + AdEntered.offset);
  h.changed.value = GetLong(r + AdChanged.offset);
  h.reserved = r[AdReserved.offset];
  h.category = r[AdCategory.offset];
  GetText(r, AdTitle, h.title);
  for (std::size_t i = 0; i < AdContact.size(); ++i) GetText(r, AdContact[i], h.contact[i]);
  h.firstLine = static_cast<std::int32_t>(GetLong(r + AdFirstLine.offset));
  h.lineCount = static_cast<std::int32_t>(GetLong(r + AdLineCount.offset));
  GetText(r, AdKeywords, h.keywords);
  return h;
}

void EncodeAdTextLine(const AdTextLine& line, std::span<std::uint8_t, AdTextLineSize> out) {
  PutText(out.data(), LineText, line.text);
}

AdTextLine DecodeAdTextLine(std::span<const std::uint8_t, AdTextLineSize> in) {
  AdTextLine line;
  GetText(in.data(), LineText, line.text);
  return line;
}

void EncodeCallerStats(const CallerStats& c, std::span<std::uint8_t, CallerStatsSize> out) {
  std::uint8_t* r = out.data();
  PutText(r, CallerName, c.name);
  PutLong(r + CallerLastVisit.offset, c.lastVisit.value);
  PutLong(r + CallerLastRead.offset, c.lastRead.value);
  PutLong(r + CallerTimesAccessed.offset, static_cast<std::uint32_t>(c.timesAccessed));
  PutLong(r + CallerReservedLong.offset, c.reservedLong);
  r[CallerReservedByte.offset] = c.reservedByte;
  std::copy(c.reservedBytes.begin(), c.reservedBytes.end(), r + CallerReservedBytes.offset);
}

CallerStats DecodeCallerStats(std::span<const std::uint8_t, CallerStatsSize> in) {
  const std::uint8_t* r = in.data();
  CallerStats c;
  GetText(r, CallerName, c.name);
  c.lastVisit.value = GetLong(r + CallerLastVisit.offset);
  c.lastRead.value = GetLong(r + CallerLastRead.offset);
  c.timesAccessed = static_cast<std::int32_t>(GetLong(r + CallerTimesAccessed.offset));
  c.reservedLong = GetLong(r + CallerReservedLong.offset);
  c.reservedByte = r[CallerReservedByte.offset];
  std::copy_n(r + CallerReservedBytes.offset, CallerReservedBytes.width, c.reservedBytes.begin());
  return c;
}

// The array converts to the fixed-size span, which selects the two-argument overload, so both
// forms share one encoding.
AdHeaderBytes EncodeAdHeader(const AdHeader& header) {
  AdHeaderBytes bytes{};
  EncodeAdHeader(header, bytes);
  return bytes;
}

AdTextLineBytes EncodeAdTextLine(const AdTextLine& line) {
  AdTextLineBytes bytes{};
  EncodeAdTextLine(line, bytes);
  return bytes;
}

CallerStatsBytes EncodeCallerStats(const CallerStats& caller) {
  CallerStatsBytes bytes{};
  EncodeCallerStats(caller, bytes);
  return bytes;
}

std::uint8_t ClampCategory(std::uint8_t category) { return std::clamp(category, FirstCategory, LastCategory); }

// std::clamp needs one type for its three arguments. It returns a reference, here copied out
// before the temporary zero is gone.
std::int32_t ClampLineCount(std::int32_t lineCount) { return std::clamp(lineCount, std::int32_t{0}, MaxAdLines); }

AdTextSpan ClampAdText(const AdHeader& header, std::int64_t textRecordCount) {
  return ClampAdText(header.firstLine, header.lineCount, textRecordCount);
}

// Example: firstLine 90, lineCount 60 and 100 text records give lineCount 50 and storedLines
// min(50, 10) = 10, leaving 40 lines to show as empty.
AdTextSpan ClampAdText(std::int32_t firstLine, std::int32_t lineCount, std::int64_t textRecordCount) {
  AdTextSpan span;
  span.firstLine = firstLine;
  span.lineCount = ClampLineCount(lineCount);
  if (firstLine >= 0 && firstLine < textRecordCount) {
    // The subtraction is done in 64 bits, and the result fits 32 bits because lineCount is at most
    // 50.
    span.storedLines = static_cast<std::int32_t>(std::min<std::int64_t>(span.lineCount, textRecordCount - firstLine));
  }
  return span;
}

std::string_view StoredText(const std::uint8_t* record, FieldLayout field) {
  const std::uint8_t* at = record + field.offset;
  // The first byte is the length and the characters follow it, hence the + 1 and the width - 1
  // limit: in a field 31 wide, a length byte of 200 yields 30 characters.
  return {reinterpret_cast<const char*>(at) + 1, std::min<std::size_t>(at[0], field.width - 1)};
}

}  // namespace ads
