/*
 * Turns a typed start number into a forward walk over the ad headers and hands each ad the caller
 * accepts to the edit or to the one-byte delete change. ChangeOwnAds drives it: TextsOf picks the
 * wording, AskStart loops over CheckStartChoice until it has a position or a Q, and MayOffer
 * filters each header read. Ads travel in the shared CurrentAd, so ReadAd must run before
 * MayOffer, and ReadAdText before ShowAd. Refresh follows each wait inside the walk, so the next
 * read does not rest on data buffered before it.
 */
#include "ads/own_ads.h"

#include <limits>
#include <string>

#include "ads/ad_display.h"
#include "ads/delete_ad.h"
#include "ads/edit_ad.h"
#include "call/caller_log.h"
#include "call/door_info.h"
#include "call/board_system_files.h"
#include "common/text.h"
#include "terminal/caller_io.h"

namespace ads {

namespace {

constexpr int StartFieldLength = 10;

// What differs between the three changes.
struct ChangeTexts {
  // Logged before the start prompt, so a caller who then quits with Q still leaves this line in
  // the log.
  const char* logLine;
  const char* callerLine;  // the first line for a caller who is not the sysop
  const char* question;
};

// The tables are static, so the returned reference stays valid for the whole dialogue.
const ChangeTexts& TextsOf(AdChange change) {
  static const ChangeTexts edit{".  Edit of data selected", "You are only allowed to edit ads you have submitted.",
                                "Edit this one [y/n]? "};
  static const ChangeTexts erase{".  Deleting of data selected",
                                 "You are only allowed to delete ads you have submitted.", "Delete this one [y/n]? "};
  static const ChangeTexts restore{".  Un-Deleting of data selected",
                                   "You are only allowed to un-delete ads you have submitted.",
                                   "Un-Delete this one [y/n]? "};
  switch (change) {
    case AdChange::Edit: return edit;
    case AdChange::Delete: return erase;
    case AdChange::Undelete: break;
  }
  return restore;
}

using terminal::Send;

char Choose(std::string_view keys, std::uint8_t enterKey) {
  const char key = static_cast<char>(terminal::GetChoice(call::PortNumber, keys, enterKey));
  Send(std::string(1, key) + "\r\n");
  return key;
}

// The start prompt until it yields a start or Q, answers judged against
// recordCount; the start position, or none for Q.
std::optional<std::int32_t> AskStart(AdFiles& files, std::int32_t recordCount) {
  std::int32_t defaultStart = 1;
  while (true) {
    Send("Enter a record number [1.." + common::NumberText(files.CountNow()) +
         "]  <ENTER>=" + common::NumberText(defaultStart) + ": ");
    const std::string answer =
        terminal::InputField(call::PortNumber, "", StartFieldLength, common::NumberText(defaultStart));
    const StartChoice choice = CheckStartChoice(answer, recordCount);
    switch (choice.kind) {
      case StartChoice::Kind::Quit: return std::nullopt;
      case StartChoice::Kind::Start: return choice.position;
      case StartChoice::Kind::Invalid: break;
    }
    Send("\r\nYou specified an invalid record number!\r\n\r\n");
    // A rejected number comes back as the next default: after 500 against a count of 120 the
    // prompt offers <ENTER>=500, and after letters it offers 0.
    defaultStart = choice.nextDefault;
  }
}

}  // namespace

bool MayOffer(const AdHeader& ad, std::int32_t adNumber, AdChange change, bool sysop) {
  if (adNumber == 1) return false;
  const std::uint8_t wanted = change == AdChange::Undelete ? 1 : 0;
  // Compared for equality, not for zero or non-zero: a deleted byte of 2 matches neither wanted
  // value, so such an ad is offered for no change, even to the sysop.
  if (ad.deleted != wanted) return false;
  return sysop || ad.author.Value() == call::DoorInfo.userName;
}

StartChoice CheckStartChoice(std::string_view answer, std::int32_t recordCount) {
  const std::string text = common::UpperCase(common::TrimChar(answer, 'B', ' '));
  StartChoice choice;
  if (text == "Q") {
    choice.kind = StartChoice::Kind::Quit;
    return choice;
  }
  const std::optional<std::int32_t> number = call::ParseNumberLine(text);
  if (!number) return choice;  // invalid, next default 0
  choice.nextDefault = *number;
  if (*number == 0 || *number > recordCount) return choice;
  choice.kind = StartChoice::Kind::Start;
  // With 120 records, 50 starts at 50, 120 at 120 and -3 at 120; 0 and 121 were already turned
  // away above.
  choice.position = *number > 0 && *number < recordCount ? *number : recordCount;
  return choice;
}

void ChangeOwnAds(AdChange change) {
  const ChangeTexts& texts = TextsOf(change);
  call::WriteLog(texts.logLine);
  AdFiles files;
  const std::int32_t recordCount = files.CountNow();
  const bool sysop = call::IsSysop(call::DoorInfo.spitfirePath, call::DoorInfo.securityLevel);
  if (sysop) {
    Send("You have been recognized as having Sysop status.\r\n");
    Send("Specify the record number you want to search from.\r\n");
  } else {
    Send(std::string(texts.callerLine) + "\r\n");
    Send("I will search for your ads begining from the record number you specify.\r\n");
  }
  const std::optional<std::int32_t> start = AskStart(files, recordCount);
  if (!start) {
    files.Close();
    return;
  }
  files.Refresh();  // the caller has waited at the prompt
  // No answer yet: a search that offers nothing ends silently.
  char lastAnswer = ' ';
  for (std::int32_t position = *start; files.Exists(position); ++position) {
    files.ReadAd(position);
    if (MayOffer(CurrentAd, position, change, sysop)) {
      // The text is read only for an ad that will be shown; headers that are passed over cost no
      // text read.
      files.ReadAdText();
      ShowAd(position);
      Send(texts.question);
      // The blank is not among the keys, so Enter cannot answer this question; at "Continue"
      // below, Enter counts as Y.
      const char answer = Choose("YN", ' ');
      files.Refresh();
      if (answer == 'Y') {
        if (change == AdChange::Edit) {
          EditOfferedAd(files, position);
        } else {
          SetDeletedFlag(files, position, change == AdChange::Delete);
        }
        files.Refresh();
      }
      Send("Continue [Y/n]? ");
      lastAnswer = Choose("YN", 'Y');
      files.Refresh();
      if (lastAnswer == 'N') break;
      Send("\r\n");
    }
    // Stepping past the largest 32-bit number would be signed overflow, which is undefined, so the
    // walk ends here first.
    if (position == std::numeric_limits<std::int32_t>::max()) break;
  }
  // Sent only when the walk ran out of ads after a Y to "Continue"; after an N the caller chose to
  // stop and needs no notice.
  if (lastAnswer == 'Y') Send("\r\nNo more data to view...\r\n");
  files.Close();
}

}  // namespace ads
