#include "download/extract.h"

#include <string>

#include "ads/ad_files.h"
#include "common/text.h"
#include "door/banners.h"
#include "door/door_info.h"
#include "door/host_files.h"
#include "download/transfer.h"
#include "platform/dos_files.h"
#include "terminal/caller_io.h"

namespace download {

namespace {

using terminal::PortNumber;

void Send(std::string_view text) { terminal::SendText(PortNumber, text); }

std::string EnteredText(common::PackedDateTime stamp) {
  const common::DateTimeParts p = stamp.Unpack();
  return common::NumberText(p.month) + "/" + common::NumberText(p.day) + "/" + common::NumberText(p.year);
}

// The start the caller typed: the ad number to begin with, or 0 when the
// answer is not a valid start. Blanks alone and negative numbers begin at the
// last ad.
std::int32_t StartPosition(const std::string& answer, std::int32_t count) {
  if (answer.empty()) return count;
  const std::optional<std::int32_t> number = door::ParseNumberLine(answer);
  if (!number || *number == 0 || *number > count) return 0;
  return *number < 0 ? count : *number;
}

}  // namespace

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
  for (const std::string& line : door::WelcomeBox(false)) extract.WriteLn(line);
  extract.WriteLn();
  extract.WriteLn();

  ads::AdFiles files(ads::AdFiles::Which::Both);
  const std::int32_t count = files.CountNow();
  Send("Press ENTER to extract all ads;\r\n");
  Send("Or specify the record number to extract from;\r\n");
  Send("\r\n");
  Send("Last ad you read was " + common::NumberText(ads::LastReadAdNumber) + "\r\n");
  Send("Enter an ad number [1.." + common::NumberText(ads::CountAds()) + "]  <ENTER>=All Ads: ");
  const std::string answer = common::TrimChar(terminal::InputField(PortNumber, "", 10, "1"), 'B', ' ');
  if (common::UpperCase(answer) == "Q") {
    files.Close();
    extract.Close();
    return;
  }
  std::int32_t position = StartPosition(answer, count);
  if (position == 0) {
    Send("\r\nYou specified an invalid record number!\r\n\r\n");
    files.Close();
    extract.Close();
    return;
  }
  Send("\r\n\r\n");

  // The caller has been waited for: headers other nodes rewrote meanwhile
  // are read as they are now, and ads they appended are reached.
  files.Refresh();
  const bool sysop = door::IsSysop(door::DoorInfo.spitfirePath, door::DoorInfo.securityLevel);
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
  if (protocol != 'Q') SendFile(toSend, protocol);
  platform::CompleteIo(platform::DosDelete(toSend));
  Send("\r\n\r\n\r\n");
}

}  // namespace download
