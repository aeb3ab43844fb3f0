#include "download/extract.h"

#include <string>

#include "ads/ad_files.h"
#include "ads/scan.h"
#include "call/door_info.h"
#include "call/board_system_files.h"
#include "common/text.h"
#include "common/welcome_box.h"
#include "download/transfer.h"
#include "platform/dos/dos_files.h"
#include "terminal/caller_io.h"

namespace download {

namespace {

using call::PortNumber;

using terminal::Send;

std::string EnteredText(common::PackedDateTime stamp) {
  const common::DateTimeParts p = stamp.Unpack();
  return common::NumberText(p.month) + "/" + common::NumberText(p.day) + "/" + common::NumberText(p.year);
}

}  // namespace

// Prints whatever ad is loaded, so ReadAd and ReadAdText must have run for it; adNumber is used
// for the heading alone and is not checked against the ad.
void WriteAdAsText(platform::TextFile& file, std::int32_t adNumber) {
  const ads::AdHeader& ad = ads::CurrentAd;
  file.WriteLn();
  file.WriteLn(std::string(79, '-'));
  file.WriteLn("<  RECORD #" + common::NumberText(adNumber) + "  >       Entered on " + EnteredText(ad.entered));
  file.WriteLn(ad.deleted != 0 ? "*** This record is DELETED ***" : "");
  file.WriteLn(ad.title.Value());
  file.WriteLn("Submitted by: " + ad.author.Value() + "    Category:   " + ads::CategoryName(ad.category));
  file.WriteLn();
  file.WriteLn(common::JustifyLeft("Keywords:     " + ad.keywords.Value(), 75, ' '));
  file.WriteLn();
  // The count comes from the stored header, so it is clamped before it serves as an index; the
  // lines are numbered from 1.
  const std::int32_t lines = ads::ClampLineCount(ad.lineCount);
  for (std::int32_t j = 1; j <= lines; ++j) {
    if (!ads::AdText[j].empty()) file.WriteLn(".  " + ads::AdText[j]);
  }
  file.WriteLn();
  file.WriteLn("For more information contact: ");
  for (const auto& contact : ad.contact) {
    if (contact.Length() != 0) file.WriteLn("   " + contact.Value());
  }
  file.WriteLn();
}

void DownloadAds() {
  Send("\r\n");
  platform::TextFile extract(ads::ExtractFileName);
  extract.Rewrite();
  for (const std::string& line : common::WelcomeBox(false)) extract.WriteLn(line);
  extract.WriteLn();
  extract.WriteLn();

  ads::AdFiles files(ads::AdFiles::Which::Both);
  const std::int32_t count = files.CountNow();
  Send("Press ENTER to extract all ads;\r\n");
  Send("Or specify the record number to extract from;\r\n");
  Send("\r\n");
  Send("Last ad you read was " + common::NumberText(ads::LastReadAdNumber) + "\r\n");
  Send("Enter an ad number [1.." + common::NumberText(count) + "]  <ENTER>=All Ads: ");
  // Checked as the full scan checks its start. Blanks alone or a negative
  // number start at the last ad: with no ads at all that extracts nothing,
  // and the header-only file still goes on to be offered and sent.
  const ads::StartAnswer start = ads::ReadStartNumber(count, 1);
  if (start.kind != ads::StartAnswer::Kind::Start) {
    files.Close();
    extract.Close();
    return;
  }
  std::int32_t position = start.position;
  Send("\r\n\r\n");

  // The caller has been waited for: headers other nodes rewrote meanwhile
  // are read as they are now, and ads they appended are reached.
  files.Refresh();
  const bool sysop = call::IsSysop(call::DoorInfo.spitfirePath, call::DoorInfo.securityLevel);
  while (position >= 1 && files.Exists(position)) {
    files.ReadAd(position);
    if (ads::CurrentAd.deleted == 0 || sysop) {
      files.ReadAdText();
      WriteAdAsText(extract, position);
      Send("\rExtracting record " + common::NumberText(position));
    }
    ++position;
  }
  files.Close();
  extract.Close();

  Send("\rThe ads have been placed in " + ads::ExtractFileName + " (" +
       NumberWithCommas(FileSizeOf(ads::ExtractFileName)) + " bytes);\r\n\r\n");
  const std::string toSend = OfferCompression(ads::ExtractFileName);
  const char protocol = ChooseProtocol();
  const bool callGoesOn = protocol == 'Q' || SendFile(toSend, protocol);
  platform::CompleteIo(platform::DosDelete(toSend));
  if (!callGoesOn) terminal::LogOffIdle(PortNumber);
  Send("\r\n\r\n\r\n");
}

}  // namespace download
