// The version-4 records as they come from a damaged or hostile file: the ad
// header, the text line and the caller record. Each decodes and re-encodes
// to exactly its stored bytes (nothing of a record is lost on a write-back),
// and the clamps always give values that are safe to index, count and
// position with.
#include <algorithm>
#include <cstring>

#include "ads/records.h"
#include "fuzz/fuzz_support.h"

using namespace ads;
using fuzz::Require;

namespace {

template <std::size_t Size, typename Record, typename Decode, typename Encode>
Record RoundTrip(const std::uint8_t* bytes, Decode decode, Encode encode, const char* what) {
  const Record record = decode(std::span<const std::uint8_t, Size>(bytes, Size));
  std::array<std::uint8_t, Size> again{};
  encode(record, std::span<std::uint8_t, Size>(again));
  Require(std::memcmp(again.data(), bytes, Size) == 0, std::string(what) + " does not re-encode to its bytes");
  return record;
}

template <typename Text>
void TextSafe(const Text& text, const char* what) {
  Require(text.Length() <= Text::Capacity && text.Value().size() == text.Length(),
          std::string(what) + " longer than its field");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::array<std::uint8_t, layout::AdHeaderSize> buffer{};
  std::copy_n(data, std::min(size, buffer.size()), buffer.begin());

  const AdHeader h = RoundTrip<layout::AdHeaderSize, AdHeader>(
      buffer.data(), [](auto in) { return DecodeAdHeader(in); },
      [](const AdHeader& r, auto out) { EncodeAdHeader(r, out); }, "ad header");
  TextSafe(h.author, "author");
  TextSafe(h.title, "title");
  TextSafe(h.keywords, "keywords");
  for (const auto& c : h.contact) TextSafe(c, "contact");
  const std::uint8_t category = ClampCategory(h.category);
  Require(category >= FirstCategory && category <= LastCategory, "category outside 1..9");
  Require((h.category >= FirstCategory && h.category <= LastCategory) == (category == h.category),
          "a sound category changed by its clamp");

  // The text span against text files of every size around the header's own
  // numbers: the stored part never reaches outside the file.
  const std::int64_t firstLine = h.firstLine;
  for (std::int64_t records : {std::int64_t{0}, std::int64_t{1}, firstLine, firstLine + 1, firstLine + 25,
                               firstLine + h.lineCount, std::int64_t{1} << 40}) {
    if (records < 0) continue;
    const AdTextSpan span = ClampAdText(h, records);
    Require(span.lineCount >= 0 && span.lineCount <= MaxAdLines, "line count outside 0..50");
    Require(span.storedLines >= 0 && span.storedLines <= span.lineCount, "more stored lines than lines");
    if (span.storedLines > 0) {
      Require(span.firstLine >= 0 && std::int64_t{span.firstLine} + span.storedLines <= records,
              "stored lines outside the text file");
    }
  }

  const AdTextLine line = RoundTrip<layout::AdTextLineSize, AdTextLine>(
      buffer.data() + layout::AdHeaderSize - layout::AdTextLineSize, [](auto in) { return DecodeAdTextLine(in); },
      [](const AdTextLine& r, auto out) { EncodeAdTextLine(r, out); }, "text line");
  TextSafe(line.text, "text line");

  const CallerStats caller = RoundTrip<layout::CallerStatsSize, CallerStats>(
      buffer.data() + 7, [](auto in) { return DecodeCallerStats(in); },
      [](const CallerStats& r, auto out) { EncodeCallerStats(r, out); }, "caller");
  TextSafe(caller.name, "caller name");

  // A text assigned from a decoded value stores it cut to the field, with
  // zeros behind it: the form every write of the door leaves.
  common::ShortString<30> copy;
  copy.Assign(h.title.Value());
  Require(copy.Length() == std::min<std::size_t>(h.title.Length(), 30), "assigned text of the wrong length");
  Require(std::all_of(copy.bytes.begin() + 1 + copy.Length(), copy.bytes.end(), [](std::uint8_t b) { return b == 0; }),
          "bytes left behind an assigned text");
  return 0;
}
