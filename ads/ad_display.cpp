/*
 * Formats an ad that is already in memory and sends it to the caller piece by piece. The header
 * must be loaded first, and for the full display the text lines too. The ad number passed in is
 * only printed, so it must match the loaded ad. The string builders send nothing themselves.
 */
#include "ads/ad_display.h"

#include "ads/ad_files.h"
#include "call/door_info.h"
#include "common/text.h"
#include "terminal/caller_io.h"
#include "terminal/paging.h"

namespace ads {

namespace {

constexpr int KeywordBarWidth = 75;

void Paged(std::string_view text) { terminal::PagedSend(call::PortNumber, text); }

// A colour, sent only to an ANSI caller.
void Colour(std::string_view sequence) {
  if (call::DoorInfo.ansiGraphics) Paged(sequence);
}

}  // namespace

void ShowAd(std::int32_t adNumber) {
  const AdHeader& ad = CurrentAd;
  const common::DateTimeParts entered = ad.entered.Unpack();
  terminal::ResetPaging();
  terminal::SendText(call::PortNumber, "\r\n\r\n\r\n");
  Colour("\x1B[0;31m");
  Paged("<  RECORD #" + common::NumberText(adNumber) + "  >       Entered on " + common::NumberText(entered.month) +
        "/" + common::NumberText(entered.day) + "/" + common::NumberText(entered.year) + "\r\n");
  Colour("\x1B[0;1;31m");
  if (ad.deleted != 0) Paged("*** This record is DELETED ***");
  Paged("\r\n");
  Paged(ad.title.Value() + "\r\n");
  Paged("Submitted by: " + ad.author.Value() + "    ");
  Paged("Category:   " + CategoryName(ad.category) + "\r\n\r\n");
  Colour("\x1B[0;47;34m");
  // The reset after the bar goes to every caller.
  Paged(common::JustifyLeft("Keywords:     " + ad.keywords.Value(), KeywordBarWidth, ' ') + "\x1B[0m\r\n");
  Colour("\x1B[0;1;37m");
  // The clamp keeps a damaged count from indexing past AdText, and stopping at the count keeps out
  // lines left by an earlier ad.
  const std::int32_t lines = ClampLineCount(ad.lineCount);
  for (std::int32_t j = 1; j <= lines; ++j) {
    // An empty line is skipped without its dot, while a line holding one blank still prints.
    if (!AdText[j].empty()) Paged(".  " + AdText[j] + "\r\n");
  }
  Paged("\r\n");
  Colour("\x1B[0;36m");
  Paged("For more information contact: \r\n");
  for (const auto& contact : ad.contact) {
    if (contact.Length() != 0) Paged("   " + contact.Value() + "\r\n");
  }
  Colour("\x1B[0m");
  Paged("\r\n");
}

std::string NumberColumn(std::int32_t value, int width, char fill) {
  const std::string digits = common::NumberText(value);
  // With width 3 and fill '0', 7 becomes 007, while 1234 is returned as it is.
  return static_cast<int>(digits.size()) >= width ? digits : common::JustifyRight(digits, width, fill);
}

std::string AdSummaryPrefix(std::int32_t adNumber) {
  const common::DateTimeParts entered = CurrentAd.entered.Unpack();
  const std::string year = common::NumberText(entered.year);
  // Takes the last two digits of a four-digit year, so 1997 gives 97.
  return "#" + NumberColumn(adNumber, 3, '0') + " " + NumberColumn(entered.month, 2, '0') + "/" +
         NumberColumn(entered.day, 2, '0') + "/" + year.substr(2, 2) + "  ";
}

void ShowAdSummary(std::int32_t adNumber) {
  Paged(AdSummaryPrefix(adNumber));
  Paged(CurrentAd.title.Value() + "\r\n");
}

}  // namespace ads
