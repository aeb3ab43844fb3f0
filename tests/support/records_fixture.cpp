/*
 * Packs vectors of records into the bytes of whole data files and builds sample version-3 records
 * to fill them. One template does the packing, and the five file builders differ just in the
 * record size and encoder they pass it, so field layout stays in the codecs. The sample builders
 * depend on nothing but their arguments, so a test can work out the expected values from n.
 */
#include "tests/support/records_fixture.h"

#include <span>

namespace testing_support {
namespace {

template <std::size_t Size, typename Record, typename Encode>
std::string RecordFile(const std::vector<Record>& records, Encode encode) {
  // Sized up front, so record i starts at i * Size: with a Size of 100 the third record fills
  // bytes 200 to 299. No records give an empty file.
  std::string file(records.size() * Size, '\0');
  for (std::size_t i = 0; i < records.size(); ++i) {
    encode(records[i], std::span<std::uint8_t, Size>(reinterpret_cast<std::uint8_t*>(file.data()) + i * Size, Size));
  }
  return file;
}

}  // namespace

std::string AdHeaderFile(const std::vector<ads::AdHeader>& headers) {
  return RecordFile<ads::layout::AdHeaderSize>(headers, [](const auto& r, auto out) { ads::EncodeAdHeader(r, out); });
}

std::string AdTextFile(const std::vector<ads::AdTextLine>& lines) {
  return RecordFile<ads::layout::AdTextLineSize>(lines, [](const auto& r, auto out) { ads::EncodeAdTextLine(r, out); });
}

std::string CallerFile(const std::vector<ads::CallerStats>& callers) {
  return RecordFile<ads::layout::CallerStatsSize>(callers,
                                                  [](const auto& r, auto out) { ads::EncodeCallerStats(r, out); });
}

std::string VersionThreeAdFile(const std::vector<converter::VersionThreeAd>& ads) {
  return RecordFile<converter::layout::VersionThreeAdSize>(ads, converter::EncodeVersionThreeAd);
}

std::string VersionThreeCallerFile(const std::vector<converter::VersionThreeCaller>& callers) {
  return RecordFile<converter::layout::VersionThreeCallerSize>(callers, converter::EncodeVersionThreeCaller);
}

converter::VersionThreeAd SampleVersionThreeAd(int n, int usedLines) {
  const std::string tag = "ad " + std::to_string(n);
  converter::VersionThreeAd ad;
  ad.author.Assign("Author " + std::to_string(n));
  // The day stays within 1 to 28, which each month has: n = 30 gives the 3rd.
  ad.entered = {3, static_cast<std::uint16_t>(n % 28 + 1), 1993, 2};
  ad.changed = {4, static_cast<std::uint16_t>(n % 28 + 1), 1994, 5};
  // Keeps the low eight bits: n = 300 is stored as 44.
  ad.reserved = static_cast<std::uint8_t>(n);
  // Runs through 1 to 6 for n from 0 up: n = 6 gives 1, n = 11 gives 6.
  ad.category = static_cast<std::uint8_t>(1 + n % 6);
  ad.title.Assign("Title of " + tag);
  for (std::size_t i = 0; i < ad.contact.size(); ++i)
    ad.contact[i].Assign("Contact " + std::to_string(i + 1) + " " + tag);
  for (int i = 0; i < usedLines && i < 10; ++i) ad.text[i].Assign("Line " + std::to_string(i + 1) + " of " + tag);
  ad.keywords.Assign("KEYWORDS " + std::to_string(n));
  return ad;
}

converter::VersionThreeCaller SampleVersionThreeCaller(int n) {
  converter::VersionThreeCaller c;
  c.name.Assign("Caller " + std::to_string(n));
  c.lastVisit = {5, static_cast<std::uint16_t>(n % 28 + 1), 1994, 1};
  c.lastRead = {6, static_cast<std::uint16_t>(n % 28 + 1), 1994, 3};
  c.timesAccessed = n + 1;
  c.dropped.fill(0xAA);
  return c;
}

}  // namespace testing_support
