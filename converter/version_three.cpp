#include "converter/version_three.h"

#include <algorithm>

namespace converter {
namespace {

using namespace layout;
using ads::GetLong;
using ads::GetWord;
using ads::PutLong;
using ads::PutWord;

VersionThreeDate GetDate(const std::uint8_t* at) {
  return VersionThreeDate{GetWord(at), GetWord(at + 2), GetWord(at + 4), GetWord(at + 6)};
}

void PutDate(std::uint8_t* at, const VersionThreeDate& date) {
  PutWord(at, date.month);
  PutWord(at + 2, date.day);
  PutWord(at + 4, date.year);
  PutWord(at + 6, date.dropped);
}

// Texts packed back to back from the field's start, Size bytes each.
template <typename Text, std::size_t K>
void GetTexts(const std::uint8_t* at, std::array<Text, K>& texts) {
  for (std::size_t i = 0; i < K; ++i) texts[i] = Text::DecodeFrom(at + i * Text::Size);
}
template <typename Text, std::size_t K>
void PutTexts(std::uint8_t* at, const std::array<Text, K>& texts) {
  for (std::size_t i = 0; i < K; ++i) texts[i].EncodeTo(at + i * Text::Size);
}

// A copy by value: what Value() gives, so a damaged length byte is clamped
// and the bytes past the text are zero.
template <std::size_t N>
common::ShortString<N> CleanText(const common::ShortString<N>& text) {
  // Straight from the stored bytes: no string in between (every field of a
  // million ads passes here).
  return common::ShortString<N>(std::string_view(reinterpret_cast<const char*>(text.bytes.data()) + 1, text.Length()));
}

}  // namespace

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

common::PackedDateTime PackVersionThreeDate(const VersionThreeDate& date) {
  return common::PackedDateTime::Pack({.year = date.year, .month = date.month, .day = date.day});
}

ads::AdHeader ConvertAd(const VersionThreeAd& ad, std::int32_t firstLine) {
  ads::AdHeader h;
  h.deleted = ad.deleted == 0 ? 0 : 1;
  h.author = CleanText(ad.author);
  h.entered = PackVersionThreeDate(ad.entered);
  h.changed = PackVersionThreeDate(ad.changed);
  h.reserved = ad.reserved;
  h.category = ad.category;
  h.title = CleanText(ad.title);
  for (std::size_t i = 0; i < h.contact.size(); ++i) h.contact[i] = CleanText(ad.contact[i]);
  h.firstLine = firstLine;
  h.lineCount = static_cast<std::int32_t>(VersionThreeAdLines);
  h.keywords = CleanText(ad.keywords);
  return h;
}

ads::AdTextLine ConvertAdLine(const common::ShortString<75>& line) { return ads::AdTextLine{CleanText(line)}; }

ads::CallerStats ConvertCaller(const VersionThreeCaller& caller) {
  ads::CallerStats c;  // the reserved fields stay 0
  c.name = CleanText(caller.name);
  c.lastVisit = PackVersionThreeDate(caller.lastVisit);
  c.lastRead = PackVersionThreeDate(caller.lastRead);
  c.timesAccessed = caller.timesAccessed;
  return c;
}

}  // namespace converter
