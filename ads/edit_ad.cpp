#include "ads/edit_ad.h"

#include <string>

#include "ads/ad_display.h"
#include "ads/own_ads.h"
#include "call/door_info.h"
#include "common/clock_text.h"
#include "common/text.h"
#include "terminal/caller_io.h"

namespace ads {

namespace {

constexpr std::int32_t AnnounceEditLine = 49;  // "*** 2 more lines ***" before it

using terminal::Send;

std::string EditField(const std::string& current, int maximum) {
  return terminal::InputField(call::PortNumber, current, maximum, "");
}

bool Abort() {
  Send(AbortedText);
  return false;
}

// Also true for the single blank that EditAdFields puts in place of a line the caller has cleared.
bool IsBlankLine(const std::string& line) { return common::TrimChar(line, 'B', ' ').empty(); }

}  // namespace

bool IsQuit(std::string_view field) { return common::UpperCase(field) == "QUIT"; }

// Each key is the single character '0' + n, which works only for category numbers up to 9. If just
// categories 1 and 3 had names, the result would be "Q13".
std::string SendCategoryMenu() {
  std::string keys = "Q";
  for (std::uint8_t n = FirstCategory; n <= LastCategory; ++n) {
    if (CategoryTable[n].empty()) continue;
    keys += static_cast<char>('0' + n);
    Send("    " + common::NumberText(n) + ".  " + CategoryTable[n] + "\r\n");
  }
  return keys;
}

std::string LineNumberPrefix(std::int32_t n) { return (n < 10 ? " " : "") + common::NumberText(n) + ". "; }

namespace {

// Each step edits one part of CurrentAd and is false when the caller quit
// (the aborted notice sent); what was edited before stays in the ad.

bool EditCategory(AdHeader& ad) {
  Send("\r\nVerify the category:\r\n\r\n");
  const std::string keys = SendCategoryMenu();
  Send("    Q.  Quit\r\n\r\n");
  const bool plainDigit = ad.category >= FirstCategory && ad.category <= LastCategory;
  // A category without a name is not among the keys, so Enter does nothing.
  const std::uint8_t current = plainDigit ? static_cast<std::uint8_t>('0' + ad.category) : ' ';
  Send("Current setting is " + common::NumberText(ad.category) + "\r\n\r\n");
  Send("Select a new Classification or press <ENTER>: ");
  const char key = static_cast<char>(terminal::GetChoice(call::PortNumber, keys, current));
  Send(std::string(1, key) + "\r\n\r\n");
  if (key == 'Q') return Abort();
  ad.category = static_cast<std::uint8_t>(key - '0');
  return true;
}

bool EditTitle(AdHeader& ad) {
  Send("Type QUIT at any prompt to cancel edit\r\n\r\n");
  Send("Edit the short description for the AD Title (60 characters)\r\n");
  Send(std::string(TitleRuler) + "\r\n");
  const std::string title = EditField(ad.title.Value(), TitleWidth);
  if (title.empty() || IsQuit(title)) return Abort();
  ad.title.Assign(title);
  ad.reserved = 0;
  return true;
}

bool EditContact(AdHeader& ad) {
  Send("\r\n\r\nYou will now have up to 4 lines of 30 bytes each\r\n");
  Send("to leave information for contacting you (e.g. name and phone number or address);\r\n");
  Send("Enter QUIT to abort processing...\r\n\r\n");
  Send(std::string(ContactRuler) + "\r\n");
  for (std::size_t i = 0; i < ad.contact.size(); ++i) {
    Send("Line #" + common::NumberText(static_cast<std::int32_t>(i + 1)) + ": ");
    const std::string contact = EditField(ad.contact[i].Value(), ContactWidth);
    ad.contact[i].Assign(contact);
    if (IsQuit(contact)) return Abort();
  }
  return true;
}

// The ad's existing lines, each offered for editing; no lines are added.
bool EditText(const AdHeader& ad) {
  Send("\r\n\r\nYou will now have up to 50 lines of 75 bytes each\r\n");
  Send("to list the text of your ad. Word Wrap is NOT supported in edit mode.\r\n");
  Send("Enter QUIT to abort processing...\r\n");
  Send("Enter a blank line to terminate text!\r\n\r\n");
  Send(std::string(TextRuler) + "\r\n");
  const std::int32_t lines = ad.lineCount;
  // An ad of MaxAdLines lines has no line after its last.
  if (lines < MaxAdLines) AdText[lines + 1].clear();
  for (std::int32_t j = 1; j <= lines; ++j) {
    const bool wasEmpty = AdText[j].empty();
    // Only a line that was empty already ends the editing.
    if (j > 1 && AdText[j - 1].empty()) break;
    if (j == AnnounceEditLine) Send("*** 2 more lines ***\r\n");
    Send(LineNumberPrefix(j));
    AdText[j] = EditField(AdText[j], static_cast<int>(MaxTextLine));
    if (AdText[j].empty() && !wasEmpty) AdText[j] = " ";
    if (IsQuit(AdText[j])) return Abort();
  }
  for (std::int32_t j = lines; j >= 1 && IsBlankLine(AdText[j]); --j) AdText[j].clear();
  return true;
}

bool EditKeywords(AdHeader& ad) {
  Send("\r\n\r\nEnter keywords that users will use for searching this database (60 characters)\r\n");
  Send("List as many as you want separated by spaces...\r\n\r\n");
  Send(std::string(TitleRuler) + "\r\n");
  const std::string keywords = EditField(ad.keywords.Value(), KeywordsWidth);
  if (IsQuit(keywords)) return Abort();
  ad.keywords.Assign(common::UpperCase(keywords));
  return true;
}

}  // namespace

bool EditAdFields() {
  AdHeader& ad = CurrentAd;
  ad.changed = common::PackedNow();
  ad.deleted = 0;
  // A damaged count would be stored again with fewer lines behind it.
  ad.lineCount = ClampLineCount(ad.lineCount);
  return EditCategory(ad) && EditTitle(ad) && EditContact(ad) && EditText(ad) && EditKeywords(ad);
}

void EditOfferedAd(AdFiles& files, std::int32_t adNumber) {
  files.ReadAd(adNumber);
  files.ReadAdText();
  (void)EditAdFields();  // an aborted edit may still be stored
  ShowAd(adNumber);
  Send("Should I update the AD on disk [Y/n]? ");
  const char answer = static_cast<char>(terminal::GetChoice(call::PortNumber, "YN", 'Y'));
  Send(std::string(1, answer) + "\r\n");
  // The prompts may have taken minutes, so buffered file data is dropped before the append, which
  // must work on the files as other nodes have left them.
  files.Refresh();
  if (answer == 'Y') {
    files.AppendAdText(adNumber);
    Send("Update completed!\r\n\r\n");
  } else {
    Send("No update processing performed!\r\n\r\n");
  }
}

void EditAd() { ChangeOwnAds(AdChange::Edit); }

}  // namespace ads
