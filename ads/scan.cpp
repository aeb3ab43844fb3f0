/*
 * Leads the caller from the scan menu to the ads that match. ScanAds gets a mode, AskSearchText
 * its text, and ScanFrom asks for a start number and walks the ads forward, testing raw headers
 * with AdSearch and loading only those to be shown. The dialogue steps return an empty optional
 * when the scan is to end. CurrentAd and LastReadAdNumber are shared with other code, and the
 * files must be refreshed after each wait for the caller before they are read again.
 */
#include "ads/scan.h"

#include <algorithm>
#include <limits>

#include "ads/ad_display.h"
#include "ads/caller_stats.h"
#include "ads/edit_ad.h"
#include "call/caller_log.h"
#include "call/door_info.h"
#include "common/text.h"
#include "terminal/caller_io.h"

namespace ads {

namespace {

// Ten characters are enough for the largest 32-bit record number, 2147483647.
constexpr int StartFieldLength = 10;

using terminal::Send;

}  // namespace

// The chosen letter is not echoed here; ScanAds sends it.
char ScanMenu() {
  Send("\r\n");
  Send("You may scan the ads by:\r\n\r\n");
  Send("     <A>ll       - all ads in order of submission\r\n");
  Send("     <C>ategory  - ads of a given \"type\"\r\n");
  Send("     <K>eyword   - ads containing a given keyword\r\n");
  Send("     <T>ext      - ads containing a given word\r\n");
  Send("     a<U>thor    - ads submitted by a given caller\r\n");
  Send("     <Q>uit      - Quit and return to Menu\r\n");
  Send("     <ENTER>     - defaults to option <A>ll\r\n");
  Send("\r\nEnter Choice [A C K T U Q]: ");
  return static_cast<char>(terminal::GetChoice(call::PortNumber, "ACKTUQ", 'A'));
}

std::optional<std::uint8_t> ChooseCategory() {
  Send("\r\n\r\nSelect a classification category:\r\n\r\n");
  const std::string keys = SendCategoryMenu();
  Send("\r\nClassification (Q to abort):");
  const char key = static_cast<char>(terminal::GetChoice(call::PortNumber, keys, ' '));
  Send(std::string(1, key) + "\r\n\r\n");
  if (key == 'Q') {
    Send("Processing aborted...\r\n\r\n");
    return std::nullopt;
  }
  // Turns a digit key into its number, '7' into 7. This relies on SendCategoryMenu offering single
  // digits besides Q.
  return static_cast<std::uint8_t>(key - '0');
}

// The category is parsed in mode C only. Text that is no number leaves it empty, and Matches then
// finds nothing.
AdSearch::AdSearch(char mode, std::string_view searchText)
    : mode_(mode),
      text_(searchText),
      category_(mode == 'C' ? call::ParseNumberLine(std::string(searchText)) : std::nullopt) {}

// A null header counts as no match, so the result of a failed header read can be passed straight
// in. The deleted flag is tested before any mode, which also spares deleted ads the text search.
bool AdSearch::Matches(const std::uint8_t* header, AdFiles& files) const {
  if (header == nullptr || header[layout::AdDeleted.offset] != 0) return false;
  switch (mode_) {
    case 'A': return true;
    case 'K': return text_.In(StoredText(header, layout::AdKeywords));
    case 'U': return text_.In(StoredText(header, layout::AdAuthor));
    // The title is tried first because it is already in the header; the ad's text lines are
    // searched only when the title does not match.
    case 'T': return text_.In(StoredText(header, layout::AdTitle)) || files.TextContains(header, text_);
    // The comparison is made on ints, so a search number of 257 does not match a stored 1.
    case 'C': return category_ && *category_ == header[layout::AdCategory.offset];
    default: return false;
  }
}

bool AdMatches(char mode, std::string_view searchText, AdFiles& files) {
  if (mode == 'T' && CurrentAd.deleted == 0) files.ReadAdText();
  // CurrentAd is encoded back to its stored form so that this test and the walk's share the one in
  // Matches.
  const AdHeaderBytes header = EncodeAdHeader(CurrentAd);
  return AdSearch(mode, searchText).Matches(header.data(), files);
}

// The result starts as Invalid, so a plain early return rejects the answer. With 120 records, "7"
// starts at 7, "-5" and blanks start at 120, and "0" and "121" are rejected.
StartAnswer CheckStartNumber(std::string_view answer, std::int32_t recordCount) {
  const std::string trimmed = common::TrimChar(answer, 'B', ' ');
  StartAnswer result;
  if (common::UpperCase(trimmed) == "Q") {
    result.kind = StartAnswer::Kind::Quit;
    return result;
  }
  std::int32_t number = 0;
  if (!trimmed.empty()) {
    const std::optional<std::int32_t> parsed = call::ParseNumberLine(trimmed);
    // A typed 0 is refused here, while blanks skip this block and keep number at 0, which selects
    // the last ad below.
    if (!parsed || *parsed == 0 || *parsed > recordCount) return result;
    number = *parsed;
  }
  result.kind = StartAnswer::Kind::Start;
  // Blanks alone (0) and negative numbers look at the last ad only.
  result.position = number >= 1 ? number : recordCount;
  return result;
}

StartAnswer ReadStartNumber(std::int32_t recordCount, std::int32_t defaultStart) {
  const std::string answer =
      terminal::InputField(call::PortNumber, "", StartFieldLength, common::NumberText(defaultStart));
  const StartAnswer result = CheckStartNumber(answer, recordCount);
  if (result.kind == StartAnswer::Kind::Invalid) Send("\r\nYou specified an invalid record number!\r\n\r\n");
  return result;
}

// Mode A returns an empty string, not an empty optional: the string means there is nothing to ask
// and the scan goes on, the empty optional ends it.
std::optional<std::string> AskSearchText(char mode, ScanKind kind) {
  const char* prompt = nullptr;
  switch (mode) {
    case 'A': return std::string();
    case 'C': {
      const std::optional<std::uint8_t> category = ChooseCategory();
      if (!category) return std::nullopt;
      Send("\r\n\r\n");
      return common::NumberText(*category);
    }
    case 'K': prompt = "Specify the keyword (or portion) to search for: "; break;
    case 'U': prompt = "Specify the name (or portion) to search for: "; break;
    case 'T': prompt = "Specify the text to search for: "; break;
    default: return std::nullopt;
  }
  Send(prompt);
  std::string text = terminal::InputText(call::PortNumber);
  Send(mode == 'K' && kind == ScanKind::Full ? "\r\n" : "\r\n\r\n");
  // A trailing carriage return is dropped before the test for empty, so a line holding nothing
  // else counts as giving up.
  if (!text.empty() && text.back() == '\r') text.pop_back();
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<std::int32_t> AskScanStart(AdFiles& files, char mode, ScanKind kind) {
  const bool full = kind == ScanKind::Full;
  // Counted once before the prompt, so the answer is checked against the same range the caller is
  // shown, even if ads are appended meanwhile.
  const std::int32_t recordCount = files.CountNow();
  Send("Press ENTER to begin search all ads;\r\n");
  Send("Or specify the record number to search from;\r\n");
  Send("\r\n");
  const std::int32_t defaultStart = mode == 'A' ? LastReadAdNumber : 1;
  if (mode == 'A') {
    Send(std::string(full ? "Last ad you read was " : "Last record you read was ") +
         common::NumberText(LastReadAdNumber) + "\r\n");
  }
  // The full scan's prompt names the last ad read in every mode, although
  // only mode A starts there.
  Send(std::string(full ? "Enter an ad number [1.." : "Enter a record number [1..") + common::NumberText(recordCount) +
       "]  <ENTER>=" + (full ? std::string("Last ad you read") : common::NumberText(defaultStart)) + ": ");
  const StartAnswer start = ReadStartNumber(recordCount, defaultStart);
  if (start.kind != StartAnswer::Kind::Start) {
    files.Close();
    return std::nullopt;
  }
  files.Refresh();  // the caller has waited at the prompt
  Send("\r\n");
  return start.position;
}

void ScanFrom(char mode, std::string_view searchText) {
  AdFiles files;
  const std::optional<std::int32_t> start = AskScanStart(files, mode, ScanKind::Full);
  if (!start) return;
  // Starting with 'Y' lets a walk that finds no match still end with the closing message; only an
  // 'N' suppresses it.
  char answer = 'Y';
  std::int32_t lastExamined = 0;
  std::int32_t lastRead = 0;
  const AdSearch search(mode, searchText);
  // In an empty file blanks give position 0, and the test for >= 1 then skips the walk. Exists is
  // asked on each round, so the end is not fixed in advance.
  for (std::int32_t position = *start; position >= 1 && files.Exists(position); ++position) {
    lastExamined = position;
    if (search.Matches(files.HeaderBytes(position), files)) {
      // ReadAdText is given no ad number, so ReadAd must load the ad first.
      files.ReadAd(position);
      lastRead = position;
      files.ReadAdText();
      ShowAd(position);
      Send("(" + common::NumberText(terminal::MinutesLeft()) + " minutes left) View More Ads [Y/n]? ");
      answer = static_cast<char>(terminal::GetChoice(call::PortNumber, "YN", 'Y'));
      Send(std::string(1, answer) + "\r\n");
      files.Refresh();
      if (answer == 'N') break;
      Send("\r\n");
    }
    // Leaves before ++position could overflow a signed 32-bit number.
    if (position == std::numeric_limits<std::int32_t>::max()) break;
  }
  // If ad 3 was the last match and the walk ended at 5, ad 5 is loaded here. With nothing examined
  // both are 0 and no read is made.
  if (lastExamined != lastRead) files.ReadAd(lastExamined);  // CurrentAd as the walk left it
  if (answer == 'Y') Send("\r\nNo more data to view...\r\n");
  // The count is taken afresh, so an ad appended after the walk ended prevents the stamp.
  // Answering 'N' at the very last ad still stamps. This must come before Close, as the count
  // needs the open files.
  if (mode == 'A' && lastExamined > 0 && lastExamined == files.CountNow()) SaveCallerStats();
  files.Close();
}

void ScanAds() {
  Send("\r\n\r\n");
  const char mode = ScanMenu();
  Send(std::string(1, mode) + "\r\n\r\n");
  if (mode == 'Q') return;
  call::WriteLog(std::string(".  Scanning data using option ") + mode);
  // The log line is already written at this point, so a scan given up at the search text is logged
  // as well.
  if (const std::optional<std::string> text = AskSearchText(mode, ScanKind::Full)) ScanFrom(mode, *text);
}

}  // namespace ads
