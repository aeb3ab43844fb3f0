// The version-3 records kiocvt reads (an ad with its ten lines, a caller),
// from any bytes: each re-encodes to its stored bytes, and its conversion is
// the clamped form a version-4 file may hold (texts cut to their fields with
// zeros behind them, the deleted flag 0 or 1, ten lines from firstLine) and
// survives the version-4 codecs unchanged.
#include <algorithm>
#include <cstring>

#include "converter/version_three.h"
#include "fuzz/fuzz_support.h"

using namespace converter;
using fuzz::Require;

namespace {

// Compares texts by Value() and not byte by byte, since a stored field may carry leftovers behind
// its text that the conversion has to drop.
template <std::size_t N>
void Clean(const common::ShortString<N>& converted, const common::ShortString<N>& stored, const char* what) {
  Require(converted.Value() == stored.Value(), std::string(what) + " changed by the conversion");
  // The + 1 steps over the length byte: with a text of 5, the bytes from index 6 to the end must
  // be zero.
  Require(std::all_of(converted.bytes.begin() + 1 + converted.Length(), converted.bytes.end(),
                      [](std::uint8_t b) { return b == 0; }),
          std::string(what) + " keeps bytes behind its text");
  // Checks the raw length byte itself, as Length() stays within the field even when that byte does
  // not.
  Require(converted.bytes[0] <= N, std::string(what) + " length byte above its field");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An input shorter than the record leaves zeros at the end, so every size, 0 included, gives a
  // whole ad.
  std::array<std::uint8_t, layout::VersionThreeAdSize> adBytes{};
  std::copy_n(data, std::min(size, adBytes.size()), adBytes.begin());
  const VersionThreeAd ad = DecodeVersionThreeAd(adBytes);
  std::array<std::uint8_t, layout::VersionThreeAdSize> again{};
  EncodeVersionThreeAd(ad, again);
  Require(again == adBytes, "version-3 ad does not re-encode to its bytes");

  // The mask clears the top two bits: FFFFFFFFh becomes 3FFFFFFFh. The line number is thus never
  // negative, and adding the ten lines cannot overflow.
  const std::int32_t firstLine = size > 4 ? static_cast<std::int32_t>(ads::GetLong(data) & 0x3FFFFFFF) : 0;
  const ads::AdHeader h = ConvertAd(ad, firstLine);
  Require(h.deleted == (ad.deleted == 0 ? 0 : 1), "deleted flag not 0 or 1");
  Require(h.firstLine == firstLine && h.lineCount == static_cast<std::int32_t>(VersionThreeAdLines),
          "text span not the ten lines");
  // Even a category outside 1..9 has to come through as it is; the conversion does not clamp it.
  Require(h.category == ad.category, "category changed by the conversion");
  Clean(h.author, ad.author, "author");
  Clean(h.title, ad.title, "title");
  Clean(h.keywords, ad.keywords, "keywords");
  for (std::size_t i = 0; i < h.contact.size(); ++i) Clean(h.contact[i], ad.contact[i], "contact");
  for (const auto& line : ad.text) Clean(ConvertAdLine(line).text, line, "text line");
  Require(ads::DecodeAdHeader(ads::EncodeAdHeader(h)) == h, "converted header lost in its record");

  std::array<std::uint8_t, layout::VersionThreeCallerSize> callerBytes{};
  // The caller comes from the end of the input, so in a long input its bytes vary independently of
  // the ad's. A short input starts at 0 and is padded with zeros.
  const std::size_t from = size > callerBytes.size() ? size - callerBytes.size() : 0;
  std::copy_n(data + from, std::min(size, callerBytes.size()), callerBytes.begin());
  const VersionThreeCaller caller = DecodeVersionThreeCaller(callerBytes);
  std::array<std::uint8_t, layout::VersionThreeCallerSize> callerAgain{};
  EncodeVersionThreeCaller(caller, callerAgain);
  Require(callerAgain == callerBytes, "version-3 caller does not re-encode to its bytes");
  const ads::CallerStats c = ConvertCaller(caller);
  Clean(c.name, caller.name, "caller name");
  Require(c.timesAccessed == caller.timesAccessed, "visit count changed");
  // Holds for any stored bytes: nothing of the old record may leak into the reserved fields.
  Require(c.reservedLong == 0 && c.reservedByte == 0 &&
              std::all_of(c.reservedBytes.begin(), c.reservedBytes.end(), [](std::uint8_t b) { return b == 0; }),
          "reserved caller fields not zero");
  Require(ads::DecodeCallerStats(ads::EncodeCallerStats(c)) == c, "converted caller lost in its record");
  return 0;
}
