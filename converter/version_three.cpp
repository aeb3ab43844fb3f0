/*
 * Turns stored version-3 records into version-4 records, mostly from byte to byte, and also
 * decodes and encodes version-3 records. ConvertAdRecord and ConvertCallerRecord hold the rules
 * for whole records, with CopyText for texts and PackVersionThreeDate for dates. ConvertAd and
 * ConvertCaller encode their argument, run those two and decode the result. Nothing is kept
 * between calls, so records can be converted in any order as long as the caller supplies the right
 * firstLine.
 */
#include "converter/version_three.h"

#include <algorithm>
#include <cstring>

namespace converter {
namespace {

using namespace layout;
using ads::GetLong;
using ads::GetWord;
using ads::PutLong;
using ads::PutWord;

// Takes the four words as they are, with no check that the month or day is possible.
VersionThreeDate GetDate(const std::uint8_t* at) {
  return VersionThreeDate{GetWord(at), GetWord(at + 2), GetWord(at + 4), GetWord(at + 6)};
}

// Writes the dropped word back too, so a decoded record keeps it when encoded again.
void PutDate(std::uint8_t* at, const VersionThreeDate& date) {
  PutWord(at, date.month);
  PutWord(at + 2, date.day);
  PutWord(at + 4, date.year);
  PutWord(at + 6, date.dropped);
}

// Texts packed back to back from the field's start, Size bytes each.
template <typename Text, std::size_t K>
void GetTexts(const std::uint8_t* at, std::array<Text, K>& texts) {
  // Element i starts i * Size bytes in: contact 2 of an ad lies at record offset 111 + 2 * 31 =
  // 173.
  for (std::size_t i = 0; i < K; ++i) texts[i] = Text::DecodeFrom(at + i * Text::Size);
}
template <typename Text, std::size_t K>
void PutTexts(std::uint8_t* at, const std::array<Text, K>& texts) {
  for (std::size_t i = 0; i < K; ++i) texts[i].EncodeTo(at + i * Text::Size);
}

// A text copied by value from its stored bytes to its new field: what Value()
// gives, so a damaged length byte is clamped and the bytes past the text are
// zero. Straight from byte to byte (every field of a million ads passes here).
template <std::size_t N>
void CopyText(const std::uint8_t* in, std::uint8_t* out) {
  // A stored length of 200 in a 30-character field becomes 30; a length of 5 stays 5, and bytes 6
  // to 30 are then zeroed.
  const std::size_t length = std::min<std::size_t>(in[0], N);
  // The copy has a fixed size whatever the length, so in and out must both have N + 1 bytes and
  // must not overlap. It also brings the unclamped length byte along, which is why out[0] is set
  // after it.
  std::memcpy(out, in, N + 1);
  out[0] = static_cast<std::uint8_t>(length);
  // The clamp above keeps N - length from wrapping below zero.
  std::memset(out + 1 + length, 0, N - length);
}

// Only the offsets of the two layouts are used. Text sets how many bytes move, so it has to match
// the width of both fields.
template <typename Text>
void CopyTextField(const std::uint8_t* in, ads::FieldLayout from, std::uint8_t* out, ads::FieldLayout to) {
  static_assert(Text::Size == Text::Capacity + 1);
  CopyText<Text::Capacity>(in + from.offset, out + to.offset);
}

// Reads the 8-byte old date and stores it as one packed long; the dropped word goes no further.
void PutPackedDate(std::uint8_t* at, const std::uint8_t* date) {
  PutLong(at, PackVersionThreeDate(GetDate(date)).value);
}

}  // namespace

// Keeps the deleted flag as stored: a 7 stays 7 here, and becomes 1 only in ConvertAdRecord.
VersionThreeAd DecodeVersionThreeAd(std::span<const std::uint8_t, VersionThreeAdSize> in) {
  const std::uint8_t* r = in.data();
  VersionThreeAd ad;
  ad.deleted = r[AdDeleted.offset];
  ad.author = decltype(ad.author)::DecodeFrom(r + AdAuthor.offset);
  ad.entered = GetDate(r + AdEntered.offset);
  ad.changed = GetDate(r + AdChanged.offset);
  ad.reserved = r[AdReserved.offset];
  ad.category = r[AdCategory.offset];
  ad.title = decltype(ad.title)::DecodeFrom(r + AdTitle.offset);
  GetTexts(r + AdContacts.offset, ad.contact);
  GetTexts(r + AdText.offset, ad.text);
  ad.keywords = decltype(ad.keywords)::DecodeFrom(r + AdKeywords.offset);
  return ad;
}

void EncodeVersionThreeAd(const VersionThreeAd& ad, std::span<std::uint8_t, VersionThreeAdSize> out) {
  std::uint8_t* r = out.data();
  r[AdDeleted.offset] = ad.deleted;
  ad.author.EncodeTo(r + AdAuthor.offset);
  PutDate(r + AdEntered.offset, ad.entered);
  PutDate(r + AdChanged.offset, ad.changed);
  r[AdReserved.offset] = ad.reserved;
  r[AdCategory.offset] = ad.category;
  ad.title.EncodeTo(r + AdTitle.offset);
  PutTexts(r + AdContacts.offset, ad.contact);
  PutTexts(r + AdText.offset, ad.text);
  ad.keywords.EncodeTo(r + AdKeywords.offset);
}

VersionThreeCaller DecodeVersionThreeCaller(std::span<const std::uint8_t, VersionThreeCallerSize> in) {
  const std::uint8_t* r = in.data();
  VersionThreeCaller c;
  c.name = decltype(c.name)::DecodeFrom(r + CallerName.offset);
  c.lastVisit = GetDate(r + CallerLastVisit.offset);
  c.lastRead = GetDate(r + CallerLastRead.offset);
  // The count is stored as an unsigned long and reinterpreted as signed; the encoder casts it
  // back, so the same four bytes return.
  c.timesAccessed = static_cast<std::int32_t>(GetLong(r + CallerTimesAccessed.offset));
  std::copy_n(r + CallerDropped.offset, CallerDropped.width, c.dropped.begin());
  return c;
}

void EncodeVersionThreeCaller(const VersionThreeCaller& c, std::span<std::uint8_t, VersionThreeCallerSize> out) {
  std::uint8_t* r = out.data();
  c.name.EncodeTo(r + CallerName.offset);
  PutDate(r + CallerLastVisit.offset, c.lastVisit);
  PutDate(r + CallerLastRead.offset, c.lastRead);
  PutLong(r + CallerTimesAccessed.offset, static_cast<std::uint32_t>(c.timesAccessed));
  std::copy(c.dropped.begin(), c.dropped.end(), r + CallerDropped.offset);
}

// By the header's formula, 14 March 1995 gives 15 * 512 + 3 * 32 + 14 = 7790. A date of all zeros
// gets no special treatment here.
common::PackedDateTime PackVersionThreeDate(const VersionThreeDate& date) {
  return common::PackedDateTime::Pack({.year = date.year, .month = date.month, .day = date.day});
}

// firstLine counts text records from 0, and ConvertAds raises it by ten per ad, so the third ad
// gets 20. The header is not cleared first: a field added to the version-4 layout must be set
// here, or it keeps whatever the buffer held. The alias to separates the new field names from the
// old ones, many of which are spelled the same.
void ConvertAdRecord(std::span<const std::uint8_t, VersionThreeAdSize> in, std::int32_t firstLine,
                     std::span<std::uint8_t, ads::layout::AdHeaderSize> header,
                     std::span<std::uint8_t, VersionThreeAdLines * ads::layout::AdTextLineSize> text) {
  namespace to = ads::layout;
  using Text30 = common::ShortString<30>;
  using Text60 = common::ShortString<60>;
  using Line = common::ShortString<75>;
  const std::uint8_t* r = in.data();
  std::uint8_t* h = header.data();
  h[to::AdDeleted.offset] = r[AdDeleted.offset] == 0 ? 0 : 1;
  CopyTextField<Text30>(r, AdAuthor, h, to::AdAuthor);
  PutPackedDate(h + to::AdEntered.offset, r + AdEntered.offset);
  PutPackedDate(h + to::AdChanged.offset, r + AdChanged.offset);
  h[to::AdReserved.offset] = r[AdReserved.offset];
  h[to::AdCategory.offset] = r[AdCategory.offset];
  CopyTextField<Text60>(r, AdTitle, h, to::AdTitle);
  // The old contacts are packed together while each new one has its own layout entry. The bound
  // comes from the new layout and must not exceed the four old contacts, or the reads would run on
  // into the ad's text.
  for (std::size_t i = 0; i < to::AdContact.size(); ++i) {
    CopyText<Text30::Capacity>(r + AdContacts.offset + i * Text30::Size, h + to::AdContact[i].offset);
  }
  PutLong(h + to::AdFirstLine.offset, static_cast<std::uint32_t>(firstLine));
  // The count is ten even when lines are empty, which keeps it in step with the fixed step of
  // firstLine.
  PutLong(h + to::AdLineCount.offset, static_cast<std::uint32_t>(VersionThreeAdLines));
  CopyTextField<Text60>(r, AdKeywords, h, to::AdKeywords);
  // The last line, n = 9, is read from 235 + 9 * 76 = 919 to 994, just before the keywords at 995.
  for (std::size_t n = 0; n < VersionThreeAdLines; ++n) {
    CopyText<Line::Capacity>(r + AdText.offset + n * Line::Size, text.data() + n * to::AdTextLineSize);
  }
}

// The 50 dropped bytes of the old record are not carried over.
void ConvertCallerRecord(std::span<const std::uint8_t, VersionThreeCallerSize> in,
                         std::span<std::uint8_t, ads::layout::CallerStatsSize> out) {
  namespace to = ads::layout;
  const std::uint8_t* r = in.data();
  std::uint8_t* c = out.data();
  // Has to come before the field writes, which it would otherwise wipe out.
  std::memset(c, 0, out.size());  // the reserved fields stay 0
  CopyTextField<common::ShortString<30>>(r, CallerName, c, to::CallerName);
  PutPackedDate(c + to::CallerLastVisit.offset, r + CallerLastVisit.offset);
  PutPackedDate(c + to::CallerLastRead.offset, r + CallerLastRead.offset);
  // The count is copied without decoding because both versions store it as a little-endian long.
  std::memcpy(c + to::CallerTimesAccessed.offset, r + CallerTimesAccessed.offset, CallerTimesAccessed.width);
}

// The forms on decoded records go through the bytes, so that there is one
// conversion.
ads::AdHeader ConvertAd(const VersionThreeAd& ad, std::int32_t firstLine) {
  // The converted text lines land in a local buffer and are discarded; ConvertAdLine supplies them
  // one at a time.
  std::array<std::uint8_t, VersionThreeAdSize> in{};
  EncodeVersionThreeAd(ad, in);
  ads::AdHeaderBytes header{};
  std::array<std::uint8_t, VersionThreeAdLines * ads::layout::AdTextLineSize> text{};
  ConvertAdRecord(in, firstLine, header, text);
  return ads::DecodeAdHeader(header);
}

// Uses the same CopyText as the whole-record path, so the length clamp and the zero filling are
// identical.
ads::AdTextLine ConvertAdLine(const common::ShortString<75>& line) {
  ads::AdTextLine converted;
  CopyText<75>(line.bytes.data(), converted.text.bytes.data());
  return converted;
}

ads::CallerStats ConvertCaller(const VersionThreeCaller& caller) {
  std::array<std::uint8_t, VersionThreeCallerSize> in{};
  EncodeVersionThreeCaller(caller, in);
  ads::CallerStatsBytes out{};
  ConvertCallerRecord(in, out);
  return ads::DecodeCallerStats(out);
}

}  // namespace converter
