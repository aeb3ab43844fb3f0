// Posting as a caller meets it: the real door on a socket as COM1, the exact
// bytes the caller receives and the records left in KIOSKA.PTR and
// KIOSKA.DAT.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/text.h"
#include "tests/e2e/write_fixture.h"

namespace {

using namespace write_test;
using testing_support::DoorInfoFile;

// The instructions, from the menu's echo to the first prompt.
const std::string Instructions =
    "3\r\n"
    "\r\n"
    "You have requested to post an AD to the database.\r\n"
    "\r\n"
    "You will be prompted for the following information:\r\n\r\n"
    "     1.   The type of AD (e.g   For Sale, Position Wanted...)\r\n"
    "     2.   A one line description (up to 60 characters\r\n"
    "     3.   Who to contact if interested (4 lines of name, phone etc...\r\n"
    "     4.   The AD itself (up to 50 lines of 75 bytes)\r\n"
    "     5.   Keywords (like printer, PC etc...)\r\n"
    "\r\n\r\n"
    "Continue [Y/n]: ";

// The string ends in the prompt itself, with no line end, so in a transcript the echo of the
// chosen key follows it directly.
const std::string CategoryMenu =
    "Select a classification category:\r\n\r\n"
    "    1.  For Sale\r\n"
    "    2.  Wanted to Buy\r\n"
    "    3.  Job Wanted\r\n"
    "    4.  Job Available\r\n"
    "    5.  BBS Advertisment\r\n"
    "    6.  Other\r\n"
    "    Q.  Quit\r\n\r\n"
    "Select a Classification: ";

// The ruler under the text is 60 columns wide, the limit of the title, and starts in the column
// where typing starts.
const std::string TitleIntro =
    "Type QUIT at any prompt to cancel add\r\n\r\n"
    "Enter a short description for the AD Title (60 characters)\r\n"
    "....^....1....^....2....^....3....^....4....^....5....^....6\r\n";

// The ruler is indented by nine blanks, the width of "Line #1: ", so its 30 columns stand exactly
// over the characters the caller types.
const std::string ContactIntro =
    "\r\n\r\nYou will now have up to 4 lines of 30 bytes each\r\n"
    "to leave information for contacting you (e.g. name and phone number or address);\r\n"
    "\r\n"
    "For example:  Line 1:  Jo Sample\r\n"
    "                   2:  Phone 555-1212\r\n"
    "                   3:  Call days 9 to 5\r\n"
    "                   4:\r\n\r\n"
    "Enter QUIT to abort processing...\r\n"
    "\r\n\r\n"
    "         ....^....1....^....2....^....3\r\n";

// The ruler is indented by four blanks, the width of a line number such as " 1. ", and is 75
// columns wide (seven tens and a five), the full length of a text line.
const std::string TextIntro =
    "\r\n\r\nYou will now have up to 50 lines of 75 bytes each\r\n"
    "to list the text of your ad. Word Wrap is currently supported.\r\n"
    "Enter QUIT to abort processing...\r\n"
    "Enter a blank line to terminate text!\r\n\r\n"
    "    ....^....1....^....2....^....3....^....4....^....5....^....6....^....7....^\r\n";

// The keyword field follows this text directly. The edit test relies on that: it waits for this
// text plus "BIKE" to see that the field is already filled in.
const std::string KeywordIntro =
    "\r\n\r\nEnter keywords that users will use for searching this database (60 characters)\r\n"
    "List as many as you want separated by spaces...\r\n\r\n"
    "....^....1....^....2....^....3....^....4....^....5....^....6\r\n";

// InputField ends a field with LF CR.
std::string Field(const std::string& typed) { return typed + "\n\r"; }

// The date comes from the stored header and not from the clock, so a run that passes midnight
// still expects the date the door wrote. Numbers are not padded: month 3 and day 7 give "3/7/" and
// then the year.
std::string EnteredOn(const ads::AdHeader& h) {
  const common::DateTimeParts d = h.entered.Unpack();
  return std::to_string(d.month) + "/" + std::to_string(d.day) + "/" + std::to_string(d.year);
}

// Posts twice in one call. The first attempt is cancelled at the category menu; the second goes
// through, and everything sent from its instructions to the final message is compared as one
// string. After that come the stored header, the text lines and the log, so a change to any
// wording or line end in the door's posting dialogue has to be repeated here.
TEST(Posting, AFullPostingWithAWrappedWordSendsAndStoresExactly) {
  Board board;
  board.WriteAds({});
  auto caller = board.AtMenu(DoorInfoFile{}, {"/LOG=" + (board.dir / "CALLERS.LOG")});
  // 71 characters, a blank, and "dog": the line is full; "s" wraps the word.
  const std::string head = common::JustifyLeft("Mountain bike, ridden by my", 71, ' ');
  const std::string full = head + " dog";
  // Guards the sum the wrap depends on: 71 + 1 + 3 = 75. With a shorter line the "s" would still
  // fit and nothing would wrap.
  ASSERT_EQ(full.size(), 75u);
  ASSERT_TRUE(caller->At(MenuPrompt, "3"));
  ASSERT_TRUE(caller->At("Continue [Y/n]: ", "y"));
  // Enter and keys of no listed category are ignored at the category menu.
  ASSERT_TRUE(caller->At("Select a Classification: ", "\r7q"));
  ASSERT_TRUE(caller->Expect("Q\r\n\r\n" + Aborted));
  ASSERT_TRUE(caller->At(MenuPrompt, "3"));
  // No key is sent yet. The prompt has to arrive first, so that the second set of instructions is
  // complete when the next line looks for it.
  ASSERT_TRUE(caller->At("Continue [Y/n]: ", ""));
  // The cancelled attempt printed the same instructions, so the search runs from the end to find
  // those of the second attempt.
  const std::size_t from = caller->Received().rfind(Instructions);
  // One burst for the whole dialogue: Enter takes the default Y, the next Enter is ignored by the
  // category menu, 1 chooses For Sale, then come the title, two contact lines and two empty ones.
  // The text follows, an empty line ends it, and the keywords come last.
  caller->Send("\r\r1Bike for sale\rJo Sample\rPhone 555-1212\r\r\r" + full + "s bark.\r\rFor Sale cheap\r");
  // Enter alone takes the default answer, which the door echoes as "A" in the transcript below.
  ASSERT_TRUE(caller->At(ConfirmPrompt, "\r"));
  ASSERT_TRUE(caller->At(Added, "x"));
  ASSERT_TRUE(caller->Expect(MenuPrompt));

  // An empty list given to WriteAds still leaves the seed ad in the files, so the new ad is the
  // second header, at index 1.
  const auto headers = board.Headers();
  ASSERT_EQ(headers.size(), 2u);
  const ads::AdHeader& h = headers[1];
  // The slice starts at the second instructions and ends two characters after the final message,
  // to take in the CR LF sent once a key is pressed.
  const std::string transcript =
      caller->Received().substr(from, caller->Received().find(Added, from) + Added.size() + 2 - from);
  const std::string expected =
      Instructions + "Y\r\n\r\n" + CategoryMenu + "1\r\n\r\n" + TitleIntro + Field("Bike for sale") + ContactIntro +
      "Line #1: " + Field("Jo Sample") + "Line #2: " + Field("Phone 555-1212") + "Line #3: " + Field("") +
      "Line #4: " + Field("") + TextIntro + " 1. " + full + "\b\b\b   \r\n" + " 2. dogs bark.\r\n" + " 3. \r\n" +
      KeywordIntro + Field("For Sale cheap") + "Your ad will be listed as follows:\r\n" + "\r\n\r\n\r\n" +
      "<  RECORD #0  >       Entered on " + EnteredOn(h) + "\r\n\r\n" + "Bike for sale\r\n" +
      "Submitted by: John Smith    Category:   For Sale\r\n\r\n" +
      common::JustifyLeft("Keywords:     FOR SALE CHEAP", 75, ' ') + "\x1B[0m\r\n" + ".  " + head + " \r\n" +
      ".  dogs bark.\r\n" + "\r\n" + "For more information contact: \r\n" + "   Jo Sample\r\n" +
      "   Phone 555-1212\r\n" + "\r\n" + "Confirm your ad now.\r\n" + ConfirmPrompt + "A\r\n" + "\r\n" + Added + "\r\n";
  EXPECT_EQ(transcript, expected);

  EXPECT_EQ(h.deleted, 0);
  EXPECT_EQ(h.author.Value(), "John Smith");
  // A new ad carries the same stamp in both fields.
  EXPECT_EQ(h.entered, h.changed);
  EXPECT_EQ(h.reserved, 0);
  EXPECT_EQ(h.category, 1);
  EXPECT_EQ(h.title.Value(), "Bike for sale");
  EXPECT_EQ(h.contact[0].Value(), "Jo Sample");
  EXPECT_EQ(h.contact[1].Value(), "Phone 555-1212");
  EXPECT_EQ(h.contact[2].Value(), "");
  EXPECT_EQ(h.keywords.Value(), "FOR SALE CHEAP");
  EXPECT_EQ(h.firstLine, 1);  // after the seed ad's one line
  // The empty line that ended the text is not counted or stored.
  EXPECT_EQ(h.lineCount, 2);
  EXPECT_EQ(board.Lines(), (std::vector<std::string>{"seed line", head + " ", "dogs bark."}));
  ASSERT_TRUE(QuitAtMenu(*caller));
  const std::string log = board.File("CALLERS.LOG");
  // The two "selected" lines stand next to each other because the cancelled attempt logs nothing
  // more than its start.
  EXPECT_NE(log.find("        .  Adding of data selected\r\n"
                     "        .  Adding of data selected\r\n"
                     "        .  Added a Kioska\r\n"
                     "        .        Bike for sale\r\n"),
            std::string::npos)
      << log;
}

// Covers an ad without text. Its firstLine must still be a sensible position, which is the place
// where its first line would have gone.
TEST(Posting, AnEmptyFirstLineStoresNoLinesAndPointsAtTheEndOfTheText) {
  Board board;
  board.WriteAds({{.title = "Other ad", .lines = {"a", "b", "c"}}});
  auto caller = board.AtMenu();
  ASSERT_TRUE(Post(*caller, {.lines = {}}));
  ASSERT_TRUE(QuitAtMenu(*caller));
  const auto headers = board.Headers();
  ASSERT_EQ(headers.size(), 3u);
  EXPECT_EQ(headers[2].lineCount, 0);
  // One seed line and the three lines of "Other ad" take positions 0 to 3, so the end of the text
  // is 4. The total checked next stays at 4 because nothing was appended.
  EXPECT_EQ(headers[2].firstLine, 4);
  EXPECT_EQ(board.Lines().size(), 4u);
  // The preview shows the keyword bar, then the empty line and the contacts.
  EXPECT_NE(caller->Received().find("\x1B[0m\r\n\r\nFor more information contact: "), std::string::npos);
}

TEST(Posting, FiftyFullLinesAreAllStoredAndLine48IsAnnouncedOnce) {
  Board board;
  board.WriteAds({});
  auto caller = board.AtMenu();
  std::vector<std::string> lines;
  // Each line is exactly 75 characters and is followed by Enter, so the lines are filled to the
  // last column without setting off a wrap.
  for (int i = 1; i <= 50; ++i) lines.push_back(common::JustifyLeft("Line " + std::to_string(i), 75, '.'));
  Posting p{.lines = lines};
  ASSERT_TRUE(caller->At(MenuPrompt, "3"));
  ASSERT_TRUE(caller->At("Continue [Y/n]: ", PostingKeys(p)));
  // The preview is longer than a page: the caller lets it run on.
  ASSERT_TRUE(caller->At("More: ", "n"));
  ASSERT_TRUE(caller->At(ConfirmPrompt, "a"));
  ASSERT_TRUE(caller->At(Added, "x"));
  ASSERT_TRUE(QuitAtMenu(*caller));
  const std::string& r = caller->Received();
  EXPECT_NE(r.find(lines[46] + "\r\n*** 2 more lines ***\r\n48. " + lines[47] + "\r\n49. "), std::string::npos);
  // The first and the last match being the same means the notice occurs once. The check before
  // this one has already shown that it occurs at all.
  EXPECT_EQ(r.find("*** 2 more lines ***"), r.rfind("*** 2 more lines ***"));
  // After line 50 the keywords follow at once, with no line 51.
  EXPECT_NE(r.find("50. " + lines[49] + "\r\n" + KeywordIntro), std::string::npos);
  const auto headers = board.Headers();
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_EQ(headers[1].lineCount, 50);
  const std::vector<std::string> stored = board.TextOf(headers[1]);
  EXPECT_EQ(stored, lines);
}

TEST(Posting, AWordAsLongAsTheLineGoesOnInTheNextLine) {
  Board board;
  board.WriteAds({});
  auto caller = board.AtMenu();
  const std::string word(75, 'w');
  ASSERT_TRUE(Post(*caller, {.lines = {word + "x", "end"}}));
  ASSERT_TRUE(QuitAtMenu(*caller));
  const auto headers = board.Headers();
  ASSERT_EQ(headers.size(), 2u);
  // The word wrapped whole (the overflowing key is lost, as at a full
  // field); the emptied line is the blank the caller saw.
  EXPECT_EQ(board.TextOf(headers[1]), (std::vector<std::string>{" ", word, "end"}));
  EXPECT_NE(caller->Received().find(" 2. " + word), std::string::npos);
}

// Every way to cancel: "Processing aborted...", nothing written. The keys go
// up to the cancelling field only (what follows would reach the menu).
struct CancelCase {
  // Also becomes part of the test's name through the lambda at the instantiation, so it must be
  // unique and made of letters and digits only.
  const char* name;
  std::string keys;  // typed after "Continue [Y/n]: "
  // When set, the keys carry a whole posting up to the confirmation, and the test itself sends the
  // cancelling q there.
  bool atConfirmation = false;
};

// GoogleTest finds this overload by the argument's type and prints the case's name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const CancelCase& c, std::ostream* os) { *os << c.name; }

class Cancelling : public ::testing::TestWithParam<CancelCase> {};

TEST_P(Cancelling, EndsWithTheMessageAndWritesNothing) {
  Board board;
  board.WriteAds({{.title = "Kept", .lines = {"kept"}}});
  // Both files are kept as whole byte strings from before the door starts, so any write during the
  // call shows up, even one that leaves the ads readable.
  const std::string ptr = board.File("KIOSKA.PTR");
  const std::string dat = board.File("KIOSKA.DAT");
  auto caller = board.AtMenu();
  const CancelCase& c = GetParam();
  ASSERT_TRUE(caller->At(MenuPrompt, "3"));
  ASSERT_TRUE(caller->At("Continue [Y/n]: ", c.keys));
  if (c.atConfirmation) {
    ASSERT_TRUE(caller->At(ConfirmPrompt, "q"));
    ASSERT_TRUE(caller->Expect("Q\r\n" + Aborted));
  } else {
    ASSERT_TRUE(caller->Expect(Aborted)) << caller->Received();
  }
  ASSERT_TRUE(QuitAtMenu(*caller));
  // Checks both directions at once: the preview must be missing when the caller cancels in a field
  // and present when the cancel comes at the confirmation.
  EXPECT_EQ(caller->Received().find("Your ad will be listed") == std::string::npos, !c.atConfirmation);
  EXPECT_EQ(board.File("KIOSKA.PTR"), ptr);
  EXPECT_EQ(board.File("KIOSKA.DAT"), dat);
}

// Each key string has to satisfy all the fields before the one that cancels. In "y1Title" with
// five Enters, the first ends the title and the other four leave the contact lines empty. The
// spellings QuIt, quit, QUIT and Quit show that case does not matter.
INSTANTIATE_TEST_SUITE_P(Posting, Cancelling,
                         ::testing::Values(CancelCase{"QAtTheCategoryMenu", "yq"}, CancelCase{"EmptyTitle", "y1\r"},
                                           CancelCase{"QuitAsTitle", "y1QuIt\r"},
                                           CancelCase{"QuitAsAContactLine", "y1Title\rJo\rquit\r"},
                                           CancelCase{"QuitAsATextLine", "y1Title\r\r\r\r\rfirst\rQUIT\r"},
                                           CancelCase{"QuitAsKeywords", "y1Title\r\r\r\r\rline\r\rQuit\r"},
                                           CancelCase{"QAtTheConfirmation", PostingKeys({}), true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Posting, QuitInsideALongerFieldIsText) {
  Board board;
  board.WriteAds({});
  auto caller = board.AtMenu();
  ASSERT_TRUE(Post(*caller, {.title = "quit smoking kit",
                             .contacts = {"quit it", " quit", "QUIT ", ""},
                             .lines = {"quit it", "quitquit"},
                             .keywords = "quit now"}));
  ASSERT_TRUE(QuitAtMenu(*caller));
  const auto headers = board.Headers();
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_EQ(headers[1].title.Value(), "quit smoking kit");
  EXPECT_EQ(headers[1].contact[0].Value(), "quit it");
  EXPECT_EQ(headers[1].contact[1].Value(), " quit");
  EXPECT_EQ(headers[1].contact[2].Value(), "QUIT ");
  EXPECT_EQ(headers[1].keywords.Value(), "QUIT NOW");
  EXPECT_EQ(board.TextOf(headers[1]), (std::vector<std::string>{"quit it", "quitquit"}));
}

TEST(Posting, EditAtTheConfirmationChangesTheAdBeforeItIsAdded) {
  Board board;
  board.WriteAds({});
  auto caller = board.AtMenu();
  ASSERT_TRUE(caller->At(MenuPrompt, "3"));
  ASSERT_TRUE(caller->At("Continue [Y/n]: ", PostingKeys({.lines = {"one", "two"}})));
  ASSERT_TRUE(caller->At(ConfirmPrompt, "e"));
  // Category 2; Enter keeps the title, the contacts and line 1.
  ASSERT_TRUE(caller->At("Select a new Classification or press <ENTER>: ", "2\r\r\r\r\r\r"));
  // The old text stands in the field, so three backspaces remove "two" before the new word. The
  // keywords follow right after this last line, without an empty line to end the text.
  ASSERT_TRUE(caller->At(" 2. two", "\b\b\bzwei\r"));
  // The keywords come back in the capitals they were converted to, and typing goes on at their
  // end: "BIKE" and " fast" are stored as "BIKE FAST".
  ASSERT_TRUE(caller->At(KeywordIntro + "BIKE", " fast\r"));
  ASSERT_TRUE(caller->At(ConfirmPrompt, "a"));
  ASSERT_TRUE(caller->At(Added, "x"));
  ASSERT_TRUE(QuitAtMenu(*caller));
  // E itself is never echoed; the chosen A is.
  EXPECT_NE(caller->Received().find(ConfirmPrompt + "\r\nVerify the category:"), std::string::npos);
  const auto headers = board.Headers();
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_EQ(headers[1].category, 2);
  EXPECT_EQ(headers[1].keywords.Value(), "BIKE FAST");
  EXPECT_EQ(board.TextOf(headers[1]), (std::vector<std::string>{"one", "zwei"}));
}

TEST(Posting, ACallerMissingFromThePostingListIsRefused) {
  Board board;
  board.WriteAds({});
  // The caller is John Smith. The second entry begins with his name, so comparing only the
  // beginning would let him in; a name has to match as a whole.
  testing_support::WriteFile(board.dir / "KIOSKA.ADD", "  jane doe  \r\nJOHN SMITHSON\r\n");
  const std::string ptr = board.File("KIOSKA.PTR");
  auto caller = board.AtMenu(DoorInfoFile{}, {"/LOG=" + (board.dir / "CALLERS.LOG")});
  ASSERT_TRUE(caller->At(MenuPrompt, "3"));
  ASSERT_TRUE(caller->At(PressAnyKey, "x"));
  ASSERT_TRUE(caller->Expect(MenuPrompt));
  // The refusal stands directly after the echoed 3, which shows that the posting instructions were
  // never sent.
  EXPECT_NE(caller->Received().find("3\r\n\r\n"
                                    "You have not been authorized to add to this database\r\n"
                                    "Leave the sysop a note if you would like to be \r\n"
                                    "to post an ad!\r\n"
                                    "\r\n" +
                                    PressAnyKey + "\r\n\r\n"),
            std::string::npos)
      << caller->Received();
  ASSERT_TRUE(QuitAtMenu(*caller));
  EXPECT_EQ(board.File("KIOSKA.PTR"), ptr);
  EXPECT_NE(board.File("CALLERS.LOG")
                .find("        .  Adding of data selected\r\n"
                      "        .  Adding of data REJECTED - Not authorized!\r\n"),
            std::string::npos);
}

TEST(Posting, NAtTheStartReturnsSilently) {
  Board board;
  board.WriteAds({});
  auto caller = board.AtMenu();
  ASSERT_TRUE(caller->At(MenuPrompt, "3"));
  ASSERT_TRUE(caller->At("Continue [Y/n]: ", "n"));
  ASSERT_TRUE(caller->Expect("N\r\n"));
  ASSERT_TRUE(caller->Expect(MenuPrompt));
  // Declining here is not a cancelled posting, so the message that a q at the next menu brings
  // must not appear.
  EXPECT_EQ(caller->Received().find("Processing aborted"), std::string::npos);
  ASSERT_TRUE(QuitAtMenu(*caller));
}

// Keys that would plant sequences in other callers' terminals are neither
// echoed nor stored; CP437 characters are kept; extra keys past a field's
// width are ignored.
TEST(Posting, ControlCodesAreDroppedAndCp437IsKept) {
  Board board;
  board.WriteAds({});
  auto caller = board.AtMenu();
  ASSERT_TRUE(caller->At(MenuPrompt, "3"));
  ASSERT_TRUE(caller->At("Continue [Y/n]: ", "y1"));
  // Traced through: the clear-screen sequence and BEL vanish, 7Fh rubs out the first 8Ah and the
  // second one takes its place, then the cursor key and the colour sequence vanish. E1h and FFh
  // stay, as they are characters of the code page.
  const std::string title = "Caf\x82 \x1B[2Jcr\x07\x8A\x7F\x8Ape \xE1\xFF \x1BOA\x1B[1;31mok";
  caller->Send(title + "\r");
  ASSERT_TRUE(caller->At("Line #1: ", std::string(40, 'c') + "\r\x1B[31mx\r\r\r"));
  ASSERT_TRUE(caller->At(" 1. ", "\x1B]0;t\x07text \xB0\xB1\xB2\x0C\x1B[A\r\r"));
  ASSERT_TRUE(caller->At("Enter keywords", "key\x1B[Hs\r"));
  ASSERT_TRUE(caller->At(ConfirmPrompt, "a"));
  ASSERT_TRUE(caller->At(Added, "x"));
  ASSERT_TRUE(QuitAtMenu(*caller));
  const auto headers = board.Headers();
  ASSERT_EQ(headers.size(), 2u);
  const ads::AdHeader& h = headers[1];
  EXPECT_EQ(h.title.Value(), "Caf\x82 cr\x8Ape \xE1\xFF ok");
  EXPECT_EQ(h.contact[0].Value(), std::string(30, 'c'));
  EXPECT_EQ(h.contact[1].Value(), "x");
  EXPECT_EQ(h.keywords.Value(), "KEYS");
  // An OSC sequence is not a CSI one: ESC and BEL go, "]0;t" is plain text.
  EXPECT_EQ(board.TextOf(h), (std::vector<std::string>{"]0;ttext \xB0\xB1\xB2"}));
  // Echo: only what was stored, and no ESC but the door's own colour resets.
  const std::string& r = caller->Received();
  // The rubbed-out character is visible in the echo as backspace, blank, backspace, followed by
  // the same character typed again.
  EXPECT_NE(r.find(TitleIntro + "Caf\x82 cr\x8A\b \b\x8Ape \xE1\xFF ok\n\r"), std::string::npos) << r;
  EXPECT_NE(r.find("Line #1: " + std::string(30, 'c') + "\n\rLine #2: x\n\r"), std::string::npos);
  // Visits each ESC in everything the caller received and requires a plain colour reset to start
  // there, so an echoed sequence anywhere in the call fails the test.
  for (std::size_t at = r.find('\x1B'); at != std::string::npos; at = r.find('\x1B', at + 1)) {
    EXPECT_EQ(r.substr(at, 4), "\x1B[0m") << at;
  }
  EXPECT_EQ(r.find('\x07'), std::string::npos);
  EXPECT_EQ(r.find('\x0C'), std::string::npos);
}

// The caller hangs up in the middle of composing a posting or an edit: the
// door ends as on any lost carrier, and the files stay as they were.
struct HangUpCase {
  const char* name;
  // Played in order; the keys of a step are sent only once its prompt has arrived.
  std::vector<std::pair<std::string, std::string>> script;  // prompt, keys
  // Waiting for this echo proves that the door has taken in the keys. Without it the line could
  // close while the door is still at an earlier field.
  std::string lastEcho;                                     // seen before the hang-up
};

void PrintTo(const HangUpCase& c, std::ostream* os) { *os << c.name; }

class HangingUp : public ::testing::TestWithParam<HangUpCase> {};

TEST_P(HangingUp, WritesNothing) {
  Board board;
  // The ad is in the caller's own name, and the editing script picks it with Enter at the
  // "<ENTER>=1: " prompt.
  board.WriteAds({{.title = "Stays", .author = "John Smith", .lines = {"a", "b"}}});
  const std::string ptr = board.File("KIOSKA.PTR");
  const std::string dat = board.File("KIOSKA.DAT");
  auto caller = board.AtMenu();
  for (const auto& [prompt, keys] : GetParam().script) ASSERT_TRUE(caller->At(prompt, keys)) << prompt;
  ASSERT_TRUE(caller->Expect(GetParam().lastEcho));
  caller->Door().CloseLine();
  // The files are read only after the process has ended, so a write made while the door shuts down
  // would be noticed as well.
  EXPECT_EQ(caller->Door().Wait(), 0);
  EXPECT_EQ(board.File("KIOSKA.PTR"), ptr);
  EXPECT_EQ(board.File("KIOSKA.DAT"), dat);
}

INSTANTIATE_TEST_SUITE_P(Ads, HangingUp,
                         ::testing::Values(HangUpCase{"WhilePosting",
                                                      {{MenuPrompt, "3"},
                                                       {"Continue [Y/n]: ", "y1Title\r\r\r\r\rfirst line\rsecond"}},
                                                      " 2. second"},
                                           HangUpCase{"WhileEditing",
                                                      {{MenuPrompt, "4"},
                                                       {"<ENTER>=1: ", "\r"},
                                                       {"Edit this one [y/n]? ", "y\r\b\b\b\b\bGone\r\r\r\r\r\r\bx"}},
                                                      " 2. b\b \bx"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
