// Writes KIOSKA.PTR, KIOSKA.DAT and KIOSKA.USR for a board of N ads of ten
// text lines each (about 1 KB of files per ad), through the door's codecs.
// Usage: ads_bench_generate DIR N
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ads/records.h"
#include "bench/record_writer.h"

namespace {

constexpr int LinesPerAd = 10;

void FillHeader(long n, std::span<std::uint8_t, ads::layout::AdHeaderSize> record) {
  ads::AdHeader h;
  h.author.Assign("Caller " + std::to_string(n % 500));
  h.entered = common::PackedDateTime::Pack(
      {1994 + static_cast<int>(n % 20), 1 + static_cast<int>(n % 12), 1 + static_cast<int>(n % 28), 12, 0, 0});
  h.changed = h.entered;
  h.category = n == 0 ? 5 : static_cast<std::uint8_t>(1 + n % 6);
  h.title.Assign("Item " + std::to_string(n + 1) + " for sale, good condition, offers welcome");
  h.contact[0].Assign("Caller " + std::to_string(n % 500));
  h.contact[1].Assign("Phone 555-" + std::to_string(1000 + n % 9000));
  h.firstLine = static_cast<std::int32_t>(n * LinesPerAd);
  h.lineCount = LinesPerAd;
  h.keywords.Assign("BIKE CAR BOAT PC PRINTER MODEM");
  ads::EncodeAdHeader(h, record);
}

// Line n of the file: line n % LinesPerAd of its ad.
void FillLine(long n, std::span<std::uint8_t, ads::layout::AdTextLineSize> record) {
  ads::AdTextLine line;
  line.text.Assign("Line " + std::to_string(n % LinesPerAd + 1) +
                   " of the ad text, words words words words words words.");
  ads::EncodeAdTextLine(line, record);
}

void FillCaller(long, std::span<std::uint8_t, ads::layout::CallerStatsSize> record) {
  ads::CallerStats caller;
  caller.name.Assign("Bench Caller");
  caller.timesAccessed = 1;
  ads::EncodeCallerStats(caller, record);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s DIR N\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const long count = std::atol(argv[2]);
  if (!bench::WriteRecords<ads::layout::AdHeaderSize>(dir + "/KIOSKA.PTR", count, FillHeader) ||
      !bench::WriteRecords<ads::layout::AdTextLineSize>(dir + "/KIOSKA.DAT", count * LinesPerAd, FillLine) ||
      !bench::WriteRecords<ads::layout::CallerStatsSize>(dir + "/KIOSKA.USR", 1, FillCaller)) {
    std::perror(dir.c_str());
    return 1;
  }
  return 0;
}
