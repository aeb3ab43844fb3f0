// Writes KIOSKA.PTR, KIOSKA.DAT and KIOSKA.USR for a board of N ads of ten
// text lines each (about 1 KB of files per ad), through the door's codecs.
// Usage: ads_bench_generate DIR N
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ads/records.h"

namespace {

bool WriteAll(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s DIR N\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const long count = std::atol(argv[2]);
  constexpr int LinesPerAd = 10;
  std::vector<std::uint8_t> headers;
  std::vector<std::uint8_t> lines;
  headers.reserve(count * ads::layout::AdHeaderSize);
  lines.reserve(count * LinesPerAd * ads::layout::AdTextLineSize);
  for (long n = 0; n < count; ++n) {
    ads::AdHeader h;
    h.author.Assign("Caller " + std::to_string(n % 500));
    h.entered = common::PackedDateTime::Pack({1994 + static_cast<int>(n % 20), 1 + static_cast<int>(n % 12),
                                              1 + static_cast<int>(n % 28), 12, 0, 0});
    h.changed = h.entered;
    h.category = n == 0 ? 5 : static_cast<std::uint8_t>(1 + n % 6);
    h.title.Assign("Item " + std::to_string(n + 1) + " for sale, good condition, offers welcome");
    h.contact[0].Assign("Caller " + std::to_string(n % 500));
    h.contact[1].Assign("Phone 555-" + std::to_string(1000 + n % 9000));
    h.firstLine = static_cast<std::int32_t>(n * LinesPerAd);
    h.lineCount = LinesPerAd;
    h.keywords.Assign("BIKE CAR BOAT PC PRINTER MODEM");
    const ads::AdHeaderBytes hb = ads::EncodeAdHeader(h);
    headers.insert(headers.end(), hb.begin(), hb.end());
    for (int j = 0; j < LinesPerAd; ++j) {
      ads::AdTextLine line;
      line.text.Assign("Line " + std::to_string(j + 1) + " of the ad text, words words words words words words.");
      const ads::AdTextLineBytes lb = ads::EncodeAdTextLine(line);
      lines.insert(lines.end(), lb.begin(), lb.end());
    }
  }
  ads::CallerStats caller;
  caller.name.Assign("Bench Caller");
  caller.timesAccessed = 1;
  const ads::CallerStatsBytes cb = ads::EncodeCallerStats(caller);
  const std::vector<std::uint8_t> callers(cb.begin(), cb.end());
  if (!WriteAll(dir + "/KIOSKA.PTR", headers) || !WriteAll(dir + "/KIOSKA.DAT", lines) ||
      !WriteAll(dir + "/KIOSKA.USR", callers)) {
    std::perror(dir.c_str());
    return 1;
  }
  return 0;
}
