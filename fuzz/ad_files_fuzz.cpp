// KIOSKA.PTR, KIOSKA.DAT and KIOSKA.USR of any bytes, read the way the door
// reads them: the count and every ad with its text, the caller's own ads and
// the caller's record. The door never stops on them, a partial last record
// is no record, an ad's text is never more than 50 lines of 75 characters,
// and the caller's visit leaves the caller file whole and holding the caller.
#include <fuzzer/FuzzedDataProvider.h>

#include "ads/ad_files.h"
#include "ads/caller_stats.h"
#include "call/door_info.h"
#include "fuzz/fuzz_support.h"

using fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::EnterBoardDirectory();
  FuzzedDataProvider input(data, size);
  const std::string pointer = input.ConsumeBytesAsString(input.ConsumeIntegralInRange<std::size_t>(0, 8 * 296 + 1));
  const std::string callers = input.ConsumeBytesAsString(input.ConsumeIntegralInRange<std::size_t>(0, 4 * 78 + 1));
  const std::string text = input.ConsumeRemainingBytesAsString();
  fuzz::WriteBoardFile(ads::PointerFileName, pointer);
  fuzz::WriteBoardFile(ads::TextFileName, text);
  fuzz::WriteBoardFile(ads::CallerFileName, callers);
  call::DoorInfo.userName = "John Smith";
  // The caller's last read decides the first unread ad: none yet, as at the
  // start of a call, not whatever the previous input's visit left.
  ads::CurrentCaller = ads::CallerStats{};

  std::int32_t count = 0;
  fuzz::MustNotStop("counting the ads", [&] { count = ads::CountAds(); });
  Require(count == static_cast<std::int32_t>(pointer.size() / ads::layout::AdHeaderSize), "ad count not whole records");
  fuzz::MustNotStop("reading the ads", [&] {
    ads::AdFiles files;
    for (std::int32_t n = 1; n <= count; ++n) {
      Require(files.Exists(n), "a counted ad does not exist");
      files.ReadAd(n);
      files.ReadAdText();
      for (std::int32_t j = 1; j <= ads::ClampLineCount(ads::CurrentAd.lineCount); ++j) {
        Require(ads::AdText[j].size() <= ads::MaxTextLine, "a text line over 75 characters");
      }
    }
    Require(!files.Exists(count + 1) && !files.Exists(0), "an ad past the count exists");
    files.Close();
  });
  std::int32_t own = 0;
  fuzz::MustNotStop("counting the caller's ads", [&] { own = ads::CountCallerAds(); });
  Require(own >= 0 && own <= count, "more own ads than ads");
  Require(ads::LastReadAdNumber >= 1 && ads::LastReadAdNumber <= std::max(count, 1), "last read ad outside the file");

  const std::size_t before = callers.size() / ads::layout::CallerStatsSize;
  fuzz::MustNotStop("the caller's visit", [] { (void)ads::LoadCallerStats("John Smith"); });
  Require(ads::CurrentCaller.name.Value() == "John Smith", "the visit did not load the caller");
  const std::string after = fuzz::ReadBoardFile(ads::CallerFileName);
  const std::size_t records = after.size() / ads::layout::CallerStatsSize;
  Require(records == before || records == before + 1, "the visit lost or added more than one caller");
  return 0;
}
