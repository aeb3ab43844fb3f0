// Writes a version-3 board into a directory: KIOSKA.DAT with the given number
// of ads (every tenth deleted, all ten lines used) and KIOSKA.USR with the
// given number of callers. Usage: kiocvt_bench_generate DIR ADS CALLERS
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/record_writer.h"
#include "converter/version_three.h"

namespace {

// Everything in the record follows from n, which WriteRecords counts up from 0, so the same
// arguments give the same file on each run. Deleted ads are filled like the others.
void FillAd(long n, std::span<std::uint8_t, converter::layout::VersionThreeAdSize> record) {
  converter::VersionThreeAd ad;
  const std::string tag = std::to_string(n);
  // The last ad of each ten is marked: n = 9, 19, 29, so 25 ads hold two deleted ones.
  ad.deleted = n % 10 == 9 ? 1 : 0;
  ad.author.Assign("Author number " + tag);
  // The day stays within 1..28, so it exists in whichever month it meets: n = 30 gives month 7,
  // day 3.
  ad.entered = {static_cast<std::uint16_t>(n % 12 + 1), static_cast<std::uint16_t>(n % 28 + 1), 1994, 0};
  ad.changed = {static_cast<std::uint16_t>(n % 12 + 1), static_cast<std::uint16_t>(n % 28 + 1), 1995, 0};
  ad.category = static_cast<std::uint8_t>(n % 6 + 1);
  ad.title.Assign("A fairly ordinary title for the ad number " + tag);
  for (auto& contact : ad.contact) contact.Assign("Contact line for " + tag);
  for (std::size_t i = 0; i < ad.text.size(); ++i) {
    ad.text[i].Assign("Text line " + std::to_string(i + 1) + " of ad " + tag +
                      ", long enough to look like a real line of an ad.");
  }
  ad.keywords.Assign("SALE BIKE CAR " + tag);
  converter::EncodeVersionThreeAd(ad, record);
}

void FillCaller(long n, std::span<std::uint8_t, converter::layout::VersionThreeCallerSize> record) {
  converter::VersionThreeCaller caller;
  caller.name.Assign("Caller number " + std::to_string(n));
  caller.lastVisit = {3, 7, 1994, 0};
  caller.lastRead = {3, 6, 1994, 0};
  // One more than n, so the first caller has 1 access, not 0.
  caller.timesAccessed = static_cast<std::int32_t>(n + 1);
  converter::EncodeVersionThreeCaller(caller, record);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s DIR ADS CALLERS\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  // Text that is no number reads as 0, which leaves an empty file and still counts as success.
  const long ads = std::atol(argv[2]);
  const long callers = std::atol(argv[3]);
  // The directory must exist already; files of these names in it are overwritten. If the ads fail,
  // the callers' file is not touched.
  if (!bench::WriteRecords<converter::layout::VersionThreeAdSize>(dir + "/KIOSKA.DAT", ads, FillAd) ||
      !bench::WriteRecords<converter::layout::VersionThreeCallerSize>(dir + "/KIOSKA.USR", callers, FillCaller)) {
    std::perror("write");
    return 1;
  }
  return 0;
}
