/*
 * Builds a new ad in the shared CurrentAd and AdText and writes it to disk only after the caller
 * confirms it. PostAd checks MayPost first, stamps the author and dates, then runs the entry steps
 * in a fixed order; a step returns false when the caller quits, which skips the remaining steps.
 * Confirm loops between the preview and EditAdFields until the caller adds or quits, and only
 * Store opens the ad files. MayPost must therefore have been set by LoadPostingList before this
 * runs.
 */
#include "ads/post_ad.h"

#include <string>

#include "ads/ad_display.h"
#include "ads/ad_files.h"
#include "ads/caller_stats.h"
#include "ads/edit_ad.h"
#include "call/caller_log.h"
#include "call/door_info.h"
#include "common/clock_text.h"
#include "common/text.h"
#include "platform/core/host_wait.h"
#include "terminal/caller_io.h"

namespace ads {

namespace {

constexpr std::int32_t AnnouncePostLine = 48;  // "*** 2 more lines ***" before it
constexpr int PreviewPauseMs = 1000;

using terminal::Send;

std::string NewField(int maximum) { return terminal::InputField(call::PortNumber, "", maximum, ""); }

void Refuse() {
  Send("\r\n");
  call::WriteLog(".  Adding of data REJECTED - Not authorized!");
  Send("You have not been authorized to add to this database\r\n");
  Send("Leave the sysop a note if you would like to be \r\n");
  Send("to post an ad!\r\n");
  Send("\r\nPress any key to continue...");
  (void)terminal::WaitKey(call::PortNumber);
  Send("\r\n\r\n");
}

void SendInstructions() {
  Send("\r\n");
  Send("You have requested to post an AD to the database.\r\n");
  Send("\r\n");
  Send("You will be prompted for the following information:\r\n\r\n");
  Send("     1.   The type of AD (e.g   For Sale, Position Wanted...)\r\n");
  Send("     2.   A one line description (up to 60 characters\r\n");
  Send("     3.   Who to contact if interested (4 lines of name, phone etc...\r\n");
  Send("     4.   The AD itself (up to 50 lines of 75 bytes)\r\n");
  Send("     5.   Keywords (like printer, PC etc...)\r\n");
  Send("\r\n\r\n");
}

bool ChooseNewCategory() {
  Send("Select a classification category:\r\n\r\n");
  const std::string keys = SendCategoryMenu();
  Send("    Q.  Quit\r\n\r\n");
  Send("Select a Classification: ");
  // Enter stands for a blank, which is never a key: it does nothing.
  const char key = static_cast<char>(terminal::GetChoice(call::PortNumber, keys, ' '));
  Send(std::string(1, key) + "\r\n\r\n");
  if (key == 'Q') return false;
  // The keys are digits, so subtracting '0' gives the category number: '3' is stored as 3. Q has
  // to be handled before this line, because it would otherwise be stored as a number too.
  CurrentAd.category = static_cast<std::uint8_t>(key - '0');
  return true;
}

bool EnterTitle() {
  Send("Type QUIT at any prompt to cancel add\r\n\r\n");
  Send("Enter a short description for the AD Title (60 characters)\r\n");
  Send(std::string(TitleRuler) + "\r\n");
  const std::string title = NewField(TitleWidth);
  // An empty title ends the posting just as QUIT does, whereas empty contact lines and empty
  // keywords are accepted.
  if (title.empty() || IsQuit(title)) return false;
  CurrentAd.title.Assign(title);
  CurrentAd.reserved = 0;
  return true;
}

bool EnterContacts() {
  Send("\r\n\r\nYou will now have up to 4 lines of 30 bytes each\r\n");
  Send("to leave information for contacting you (e.g. name and phone number or address);\r\n");
  Send("\r\n");
  Send("For example:  Line 1:  Jo Sample\r\n");
  Send("                   2:  Phone 555-1212\r\n");
  Send("                   3:  Call days 9 to 5\r\n");
  Send("                   4:\r\n\r\n");
  Send("Enter QUIT to abort processing...\r\n");
  Send("\r\n\r\n");
  Send(std::string(ContactRuler) + "\r\n");
  // CurrentAd may still hold another ad's contact lines. Clearing all four first means that none
  // of them survives if the caller quits part way.
  for (auto& contact : CurrentAd.contact) contact.Assign("");
  for (std::size_t i = 0; i < CurrentAd.contact.size(); ++i) {
    Send("Line #" + common::NumberText(static_cast<std::int32_t>(i + 1)) + ": ");
    const std::string line = NewField(ContactWidth);
    // The line is stored before the QUIT test, so the word can remain in CurrentAd; that does no
    // harm here, because PostAd then returns without storing the ad.
    CurrentAd.contact[i].Assign(line);
    if (IsQuit(line)) return false;
  }
  return true;
}

// The text with word wrap; false on QUIT. Sets lineCount.
bool EnterText() {
  Send("\r\n\r\nYou will now have up to 50 lines of 75 bytes each\r\n");
  Send("to list the text of your ad. Word Wrap is currently supported.\r\n");
  Send("Enter QUIT to abort processing...\r\n");
  Send("Enter a blank line to terminate text!");
  Send("\r\n\r\n");
  Send(std::string(TextRuler) + "\r\n");
  // AdText is shared with reading and editing, so lines of an ad shown earlier must go. Each line
  // is also the place where the line before it puts its wrapped word, so it has to start empty.
  for (std::int32_t i = 1; i <= MaxAdLines; ++i) AdText[i].clear();
  // Stands when the caller fills every line and never enters a blank one.
  std::int32_t count = MaxAdLines;
  std::string pastLast;  // the last line's carry has no line to go to
  for (std::int32_t i = 1; i <= MaxAdLines; ++i) {
    if (i == AnnouncePostLine) Send("*** 2 more lines ***\r\n");
    Send(LineNumberPrefix(i));
    std::string& carry = i < MaxAdLines ? AdText[i + 1] : pastLast;
    terminal::InputWrappedLine(call::PortNumber, AdText[i], carry, static_cast<int>(MaxTextLine));
    pastLast.clear();
    if (IsQuit(AdText[i])) return false;
    if (AdText[i].empty()) {
      // A line that is one unbroken word wraps whole and comes back empty,
      // its word carried: that is not the caller's blank line, and ending
      // the text there would drop what was typed. The line stays as the
      // blank the caller now sees, and the word goes on in the next line.
      if (!carry.empty() && i < MaxAdLines) {
        // A single blank rather than an empty string, since the field editor treats an empty line
        // as the end of the text.
        AdText[i] = " ";
        continue;
      }
      count = i - 1;
      break;
    }
  }
  CurrentAd.lineCount = count;
  return true;
}

bool EnterKeywords() {
  Send("\r\n\r\nEnter keywords that users will use for searching this database (60 characters)\r\n");
  Send("List as many as you want separated by spaces...\r\n\r\n");
  Send(std::string(TitleRuler) + "\r\n");
  const std::string keywords = NewField(KeywordsWidth);
  if (IsQuit(keywords)) return false;
  // Stored in upper case, as the field editor also does, so keywords have one form however the ad
  // was entered or corrected.
  CurrentAd.keywords.Assign(common::UpperCase(keywords));
  return true;
}

// The confirmation, with as many edits as the caller wants: 'A' or 'Q'.
char Confirm() {
  while (true) {
    Send("Confirm your ad now.\r\n");
    Send("<A>dd it,  <E>dit it, or <Q>uit [A E Q]: ");
    const char choice = static_cast<char>(terminal::GetChoice(call::PortNumber, "AEQ", 'A'));
    // A and Q both leave the loop; the caller of this method tells them apart. GetChoice turns
    // Enter into A, so Enter adds the ad.
    if (choice != 'E') {
      Send(std::string(1, choice) + "\r\n");
      return choice;
    }
    (void)EditAdFields();  // an aborted edit keeps its changes and asks again
    // The ad has no record number until it is appended, hence the 0, as in the first preview.
    ShowAd(0);
  }
}

void Store() {
  AdFiles files;
  (void)files.AppendNewAd();
  files.Close();
  // Logged after the append and the close, so the log names the ad only once those calls have
  // returned.
  call::WriteLog(".  Added a Kioska");
  call::WriteLog("." + std::string(8, ' ') + CurrentAd.title.Value());
  Send("\r\n");
  Send("Record has been added- press a key to continue");
  (void)terminal::WaitKey(call::PortNumber);
  Send("\r\n");
}

}  // namespace

void PostAd() {
  call::WriteLog(".  Adding of data selected");
  if (!MayPost) {
    Refuse();
    return;
  }
  SendInstructions();
  Send("Continue [Y/n]: ");
  const char go = static_cast<char>(terminal::GetChoice(call::PortNumber, "YN", 'Y'));
  Send(std::string(1, go) + "\r\n");
  if (go == 'N') return;
  Send("\r\n");
  const common::PackedDateTime now = common::PackedNow();
  // MayOffer later compares this name exactly, letter case included, to decide whether a caller
  // may edit or delete the ad.
  CurrentAd.author.Assign(call::DoorInfo.userName);
  CurrentAd.entered = now;
  // Both stamps take the same value, so they are equal on a new ad; an E at the confirmation
  // renews changed but not entered.
  CurrentAd.changed = now;
  CurrentAd.deleted = 0;
  // The && chain stops at the first step that returns false, so the order here is the order of the
  // prompts, and no later prompt appears after a quit.
  const bool composed = ChooseNewCategory() && EnterTitle() && EnterContacts() && EnterText() && EnterKeywords();
  if (!composed) {
    Send(AbortedText);
    return;
  }
  Send("Your ad will be listed as follows:");
  platform::Delay(PreviewPauseMs);
  Send("\r\n");
  ShowAd(0);
  if (Confirm() == 'Q') {
    Send(AbortedText);
    return;
  }
  Store();
}

}  // namespace ads
