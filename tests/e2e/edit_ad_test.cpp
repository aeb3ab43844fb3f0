// Editing, deleting and un-deleting as a caller meets them: the real door on
// a socket as COM1, the bytes received and the records on disk.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text.h"
#include "tests/e2e/write_fixture.h"

namespace {

using namespace write_test;
using ads_test::AdSpec;
using testing_support::DoorInfoFile;

// Compared byte for byte with what the door sends to a caller without sysop status, so the
// wording, spacing and line ends here must follow the door's. A sysop gets a different text, see
// Offering.
const std::string CallerSearchTexts = "I will search for your ads begining from the record number you specify.\r\n";
const std::string EditQuestion = "Edit this one [y/n]? ";
const std::string UpdateQuestion = "Should I update the AD on disk [Y/n]? ";
const std::string ContinueQuestion = "Continue [Y/n]? ";

// The ad numbers shown, in order.
std::vector<int> ShownAds(const std::string& received) {
  const std::string mark = "<  RECORD #";
  std::vector<int> out;
  // Searching again from at + 1 steps past the mark just found; resuming at the same position
  // would find it forever.
  for (std::size_t at = received.find(mark); at != std::string::npos; at = received.find(mark, at + 1)) {
    // std::stoi stops at the first character that is not a digit, so "2  >" and all that follows
    // gives 2. A mark with no number after it would throw and fail the test.
    out.push_back(std::stoi(received.substr(at + mark.size())));
  }
  return out;
}

// The ad's record as stored, byte for byte.
std::string RecordBytes(const Board& board, int adNumber) {
  // Ad numbers count from 1 and each record takes 296 bytes, so ad 2 is bytes 296 to 591. Working
  // on raw bytes also shows changes that the decoded header would hide.
  return board.File("KIOSKA.PTR").substr((adNumber - 1) * 296, 296);
}

// The board already holds a seed ad, so the ad written here becomes number 2 and headers[1]. The
// test follows one edit through the screen, the two data files and the log.
TEST(Editing, BlankedMiddleLineStaysABlankAndBlankedLastLinesDisappear) {
  Board board;
  board.WriteAds({{.title = "Old bike",
                   .author = "John Smith",
                   .keywords = "old",
                   .lines = {"one", "two", "three", "four"},
                   .contacts = {"Jo"}}});
  auto caller = board.AtMenu(DoorInfoFile{}, {"/LOG=" + (board.dir / "CALLERS.LOG")});
  ASSERT_TRUE(caller->At(MenuPrompt, "4"));
  ASSERT_TRUE(caller->At("Enter a record number [1..2]  <ENTER>=1: ", "\r"));
  ASSERT_TRUE(caller->At(EditQuestion, "\rxy"));  // Enter and other keys are ignored
  // Category, title and contacts kept; line 2 and 4 blanked; new keywords.
  caller->Send("\r\r\r\r\r\r\r\b\b\b\r\r\b\b\b\b\r\b\b\bnew words\r");
  ASSERT_TRUE(caller->At(UpdateQuestion, "\r"));
  ASSERT_TRUE(caller->At(ContinueQuestion, "\r"));
  ASSERT_TRUE(caller->Expect("No more data to view...\r\n"));
  ASSERT_TRUE(QuitAtMenu(*caller));

  const std::string& r = caller->Received();
  EXPECT_NE(r.find("4\r\nYou are only allowed to edit ads you have submitted.\r\n" + CallerSearchTexts +
                   "Enter a record number [1..2]  <ENTER>=1: 1\n\r"),
            std::string::npos)
      << r;
  const std::string editor =
      "Y\r\n"
      "\r\nVerify the category:\r\n\r\n"
      "    1.  For Sale\r\n    2.  Wanted to Buy\r\n    3.  Job Wanted\r\n    4.  Job Available\r\n"
      "    5.  BBS Advertisment\r\n    6.  Other\r\n    Q.  Quit\r\n\r\n"
      "Current setting is 1\r\n\r\n"
      "Select a new Classification or press <ENTER>: 1\r\n\r\n"
      "Type QUIT at any prompt to cancel edit\r\n\r\n"
      "Edit the short description for the AD Title (60 characters)\r\n"
      "....^....1....^....2....^....3....^....4....^....5....^....6\r\n"
      "Old bike\n\r"
      "\r\n\r\nYou will now have up to 4 lines of 30 bytes each\r\n"
      "to leave information for contacting you (e.g. name and phone number or address);\r\n"
      "Enter QUIT to abort processing...\r\n\r\n"
      "         ....^....1....^....2....^....3\r\n"
      "Line #1: Jo\n\rLine #2: \n\rLine #3: \n\rLine #4: \n\r"
      "\r\n\r\nYou will now have up to 50 lines of 75 bytes each\r\n"
      "to list the text of your ad. Word Wrap is NOT supported in edit mode.\r\n"
      "Enter QUIT to abort processing...\r\n"
      "Enter a blank line to terminate text!\r\n\r\n"
      "    ....^....1....^....2....^....3....^....4....^....5....^....6....^....7....^\r\n"
      " 1. one\n\r"
      " 2. two\b \b\b \b\b \b\n\r"
      " 3. three\n\r"
      " 4. four\b \b\b \b\b \b\b \b\n\r"
      "\r\n\r\nEnter keywords that users will use for searching this database (60 characters)\r\n"
      "List as many as you want separated by spaces...\r\n\r\n"
      "....^....1....^....2....^....3....^....4....^....5....^....6\r\n"
      "old\b \b\b \b\b \bnew words\n\r"
      "\r\n\r\n\r\n<  RECORD #2  >";
  // Cutting to the length of the expected text compares it as one piece from the question onward,
  // so an extra or missing byte anywhere in the dialogue fails here.
  EXPECT_EQ(r.substr(r.find(EditQuestion) + EditQuestion.size(), editor.size()), editor);
  EXPECT_NE(
      r.find(".  one\r\n.   \r\n.  three\r\n\r\nFor more information contact: \r\n   Jo\r\n\r\n" + UpdateQuestion +
             "Y\r\nUpdate completed!\r\n\r\n" + ContinueQuestion + "Y\r\n\r\n" + "\r\nNo more data to view...\r\n"),
      std::string::npos)
      << r;

  const auto headers = board.Headers();
  ASSERT_EQ(headers.size(), 2u);
  const ads::AdHeader& h = headers[1];
  EXPECT_EQ(h.lineCount, 4);  // the emptied last line still counts
  EXPECT_EQ(h.firstLine, 5);  // after the seed line and the old text
  EXPECT_EQ(board.Lines().size(), 9u);
  // The two blanked lines are stored differently: the middle one as a single blank, the last one
  // as an empty string.
  EXPECT_EQ(board.TextOf(h), (std::vector<std::string>{"one", " ", "three", ""}));
  // Typed as "new words": keywords are stored in upper case, while the title keeps its case.
  EXPECT_EQ(h.keywords.Value(), "NEW WORDS");
  EXPECT_EQ(h.title.Value(), "Old bike");
  EXPECT_EQ(h.author.Value(), "John Smith");
  EXPECT_NE(h.changed, h.entered);
  EXPECT_EQ(h.deleted, 0);
  EXPECT_NE(board.File("CALLERS.LOG").find("        .  Edit of data selected\r\n"), std::string::npos);
}

// QUIT ends the prompting but does not settle what is stored; the update question does. The test
// runs the same keys twice, answering n and then y, and the first run must leave the files as they
// were for the second to start from the same text.
TEST(Editing, AnEditAbortedWithQuitIsStoredOnlyWhenTheCallerSaysSo) {
  Board board;
  board.WriteAds({{.title = "Old title",
                   .author = "John Smith",
                   .keywords = "KEEP",
                   .lines = {"alpha", "beta"},
                   .contacts = {"Jo", "555"}}});
  // Both files are kept whole, so that the refusal can be checked against the header records and
  // the text lines alike.
  const std::string ptr = board.File("KIOSKA.PTR");
  const std::string dat = board.File("KIOSKA.DAT");
  auto caller = board.AtMenu();
  // Title changed, then QUIT in contact line 2: refused at the question.
  const std::string keys = std::string("\r") + std::string(9, '\b') + "New title\r\r\b\b\bQuit\r";
  ASSERT_TRUE(caller->At(MenuPrompt, "4"));
  ASSERT_TRUE(caller->At("<ENTER>=1: ", "\r"));
  ASSERT_TRUE(caller->At(EditQuestion, "y" + keys));
  ASSERT_TRUE(caller->Expect("Line #2: 555\b \b\b \b\b \bQuit\n\r" + Aborted + "\r\n\r\n\r\n<  RECORD #2  >"));
  ASSERT_TRUE(caller->At(UpdateQuestion, "n"));
  ASSERT_TRUE(caller->Expect("N\r\nNo update processing performed!\r\n\r\n"));
  ASSERT_TRUE(caller->At(ContinueQuestion, "n"));
  ASSERT_TRUE(caller->Expect(MenuPrompt));
  EXPECT_EQ(board.File("KIOSKA.PTR"), ptr);
  EXPECT_EQ(board.File("KIOSKA.DAT"), dat);
  // "Continue" answered N: no closing line.
  EXPECT_EQ(caller->Received().find("No more data to view"), std::string::npos);

  // The same abort, stored.
  caller->Send("4");
  ASSERT_TRUE(caller->At("<ENTER>=1: ", "2\r"));
  ASSERT_TRUE(caller->At(EditQuestion, "y" + keys));
  ASSERT_TRUE(caller->At(UpdateQuestion, "y"));
  ASSERT_TRUE(caller->At(ContinueQuestion, "n"));
  ASSERT_TRUE(QuitAtMenu(*caller));
  const auto headers = board.Headers();
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_EQ(headers[1].title.Value(), "New title");
  EXPECT_EQ(headers[1].contact[1].Value(), "Quit");  // the word stays where it was typed
  // The abort came before the keywords and the text, so both keep their old values.
  EXPECT_EQ(headers[1].keywords.Value(), "KEEP");
  // Line indexes count from 0: the seed line is 0, the old text 1 and 2, the new copy 3 and 4. The
  // text is appended again even though the caller never reached it, which gives the 5 lines
  // checked below.
  EXPECT_EQ(headers[1].firstLine, 3);
  EXPECT_EQ(board.TextOf(headers[1]), (std::vector<std::string>{"alpha", "beta"}));
  EXPECT_EQ(board.Lines().size(), 5u);
}

TEST(Editing, AnInvalidStartNumberIsOfferedAgainAsTheDefault) {
  Board board;
  // Nine ads plus the seed ad make the 10 of the prompt's range [1..10].
  std::vector<AdSpec> nine(9, AdSpec{.title = "Someone else's"});
  board.WriteAds(nine);
  auto caller = board.AtMenu();
  ASSERT_TRUE(caller->At(MenuPrompt, "4"));
  // Each refused entry becomes the next default: 99 is above 10, and "abc" is read as 0. Enter
  // then takes that 0, which is refused in its turn, so the default is no longer a valid number.
  ASSERT_TRUE(caller->At("<ENTER>=1: ", "99\r"));
  ASSERT_TRUE(caller->At("<ENTER>=99: ", "abc\r"));
  ASSERT_TRUE(caller->At("<ENTER>=0: ", "\r"));
  ASSERT_TRUE(caller->At("<ENTER>=0: ", "-3\r"));
  // A negative number looks at the last ad only; none is the caller's.
  ASSERT_TRUE(caller->Expect(MenuPrompt));
  const std::string invalid = "\r\nYou specified an invalid record number!\r\n\r\n";
  EXPECT_NE(caller->Received().find("Enter a record number [1..10]  <ENTER>=1: 99\n\r" + invalid +
                                    "Enter a record number [1..10]  <ENTER>=99: abc\n\r" + invalid +
                                    "Enter a record number [1..10]  <ENTER>=0: 0\n\r" + invalid +
                                    "Enter a record number [1..10]  <ENTER>=0: -3\n\r"),
            std::string::npos)
      << caller->Received();
  // Nothing was offered: the search ends silently.
  EXPECT_EQ(caller->Received().find("No more data to view"), std::string::npos);

  caller->Send("5");
  // Q leaves the prompt in lower case and with blanks around it too, and the caller is back at the
  // menu.
  ASSERT_TRUE(caller->At("<ENTER>=1: ", " q \r"));
  ASSERT_TRUE(QuitAtMenu(*caller));
}

// Who is offered which ads. The caller is "John Smith"; ad 1 is his too.
struct OfferCase {
  const char* name;
  // The key pressed at the main menu: 4 edits, 5 deletes, 6 un-deletes.
  char menu;
  bool sysop;
  // The ad numbers expected on screen, in the order shown.
  std::vector<int> offered;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// OfferCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const OfferCase& c, std::ostream* os) { *os << c.name; }

class Offering : public ::testing::TestWithParam<OfferCase> {};

// Each ad differs from a plain one of the caller's in one respect. For the author the name must
// match exactly, so ads 3 and 6 are not his; a sysop is offered them as well. Edit and delete take
// ads with flag 0, un-delete those with flag 1, and ad 7 with flag 2 is in no list. Ad 1 is in
// none either, though the search starts at 1.
TEST_P(Offering, FollowsTheOwnershipRule) {
  Board board;
  ads_test::Database db;
  const std::vector<AdSpec> specs = {
      {.title = "1 his seed", .author = "John Smith", .category = 5},
      {.title = "2 his", .author = "John Smith"},
      {.title = "3 lower case", .author = "john smith"},
      {.title = "4 his deleted", .author = "John Smith", .deleted = 1},
      {.title = "5 hers", .author = "Jane Doe"},
      {.title = "6 trailing blank", .author = "John Smith "},
      {.title = "7 his flag 2", .author = "John Smith", .deleted = 2},
      {.title = "8 hers deleted", .author = "Jane Doe", .deleted = 1},
      {.title = "9 his", .author = "John Smith"},
  };
  // Ad numbers follow the order of adding, so the number at the start of each title must match its
  // place in the list.
  for (const AdSpec& s : specs) db.Add(s);
  db.Write(board.dir.path());
  const std::string ptr = board.File("KIOSKA.PTR");
  const OfferCase& c = GetParam();
  DoorInfoFile info;
  // The sysop setup has to be done before AtMenu, which is given info to start the caller's
  // session.
  if (c.sysop) board.MakeSysop(info);
  auto caller = board.AtMenu(info);
  ASSERT_TRUE(caller->At(MenuPrompt, std::string(1, c.menu)));
  ASSERT_TRUE(caller->Expect(c.sysop ? "You have been recognized as having Sysop status.\r\n"
                                       "Specify the record number you want to search from.\r\n"
                                     : CallerSearchTexts));
  ASSERT_TRUE(caller->At("<ENTER>=1: ", "\r"));
  const std::string question = c.menu == '4'   ? EditQuestion
                               : c.menu == '5' ? "Delete this one [y/n]? "
                                               : "Un-Delete this one [y/n]? ";
  // Answering n to each offer and y to Continue walks the whole list without changing anything, so
  // the file can be compared with its first state at the end.
  for (std::size_t i = 0; i < c.offered.size(); ++i) {
    ASSERT_TRUE(caller->At(question, "n")) << i;
    ASSERT_TRUE(caller->At(ContinueQuestion, "y")) << i;
  }
  ASSERT_TRUE(caller->Expect("\r\nNo more data to view...\r\n"));
  ASSERT_TRUE(QuitAtMenu(*caller));
  // The loop proves that enough questions came; this comparison proves which ads were shown, in
  // what order, and that there was no extra one.
  EXPECT_EQ(ShownAds(caller->Received()), c.offered);
  EXPECT_EQ(board.File("KIOSKA.PTR"), ptr);
}

// The last argument names the cases after OfferCase::name. GoogleTest accepts letters, digits and
// underscores there, and the names must be unique.
INSTANTIATE_TEST_SUITE_P(Ads, Offering,
                         ::testing::Values(OfferCase{"EditByTheAuthor", '4', false, {2, 9}},
                                           OfferCase{"EditBySysop", '4', true, {2, 3, 5, 6, 9}},
                                           OfferCase{"DeleteByTheAuthor", '5', false, {2, 9}},
                                           OfferCase{"DeleteBySysop", '5', true, {2, 3, 5, 6, 9}},
                                           OfferCase{"UndeleteByTheAuthor", '6', false, {4}},
                                           OfferCase{"UndeleteBySysop", '6', true, {4, 8}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Deleting, DeleteThenUndeleteGivesBackTheRecordByteForByte) {
  Board board;
  board.WriteAds({{.title = "Typewriter", .author = "John Smith", .lines = {"Olympia"}}});
  // Stale bytes after the texts' lengths, as older files have them.
  std::string ptr = board.File("KIOSKA.PTR");
  // Record 2 starts at 296 and its title field at offset 42: one length byte, then room for 60
  // characters up to 103. "Typewriter" uses 10 of them, so the loop fills the 50 unused bytes from
  // 349 to 398. A door that rebuilt the record from its decoded texts could lose them.
  for (std::size_t at = 296 + 42 + 1 + 10; at < 296 + 103; ++at) ptr[at] = static_cast<char>(0xA5);
  testing_support::WriteFile(board.dir / "KIOSKA.PTR", ptr);
  const std::string dat = board.File("KIOSKA.DAT");
  auto caller = board.AtMenu(DoorInfoFile{}, {"/LOG=" + (board.dir / "CALLERS.LOG")});
  ASSERT_TRUE(caller->At(MenuPrompt, "5"));
  ASSERT_TRUE(caller->Expect("5\r\nYou are only allowed to delete ads you have submitted.\r\n" + CallerSearchTexts));
  ASSERT_TRUE(caller->At("<ENTER>=1: ", "\r"));
  ASSERT_TRUE(caller->At("Delete this one [y/n]? ", "y"));
  ASSERT_TRUE(caller->At("Y\r\nContinue [Y/n]? ", "y"));
  ASSERT_TRUE(caller->Expect("Y\r\n\r\n\r\nNo more data to view...\r\n"));
  std::string deleted = ptr;
  // The deleted flag is the first byte of the record. Comparing the whole file shows that nothing
  // else changed, the stale bytes included.
  deleted[296] = 1;
  EXPECT_EQ(board.File("KIOSKA.PTR"), deleted);

  ASSERT_TRUE(caller->At(MenuPrompt, "6"));
  ASSERT_TRUE(caller->Expect("6\r\nYou are only allowed to un-delete ads you have submitted.\r\n" + CallerSearchTexts));
  ASSERT_TRUE(caller->At("<ENTER>=1: ", "\r"));
  ASSERT_TRUE(caller->Expect("\r\n*** This record is DELETED ***\r\nTypewriter\r\n"));
  ASSERT_TRUE(caller->At("Un-Delete this one [y/n]? ", "y"));
  ASSERT_TRUE(caller->At(ContinueQuestion, "n"));
  ASSERT_TRUE(QuitAtMenu(*caller));
  // The flag is back to 0 and the file equals the one from before the delete; the text file was
  // not touched by either step.
  EXPECT_EQ(board.File("KIOSKA.PTR"), ptr);
  EXPECT_EQ(board.File("KIOSKA.DAT"), dat);
  const std::string log = board.File("CALLERS.LOG");
  const std::string titleLine = "        ." + std::string(11, ' ') + "Typewriter\r\n";
  EXPECT_NE(log.find("        .  Deleting of data selected\r\n        .  Deleting a KIOSKA\r\n" + titleLine),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("        .  Un-Deleting of data selected\r\n        .  Un-Deleting a KIOSKA\r\n" + titleLine),
            std::string::npos);
}

// Another node stores an edit of the ad while this caller looks at it: the
// delete changes only the deleted byte, and the edit starts from what is
// stored now.
TEST(Deleting, AnEditStoredMeanwhileByAnotherNodeIsKept) {
  Board board;
  board.WriteAds({{.title = "Original", .author = "John Smith", .lines = {"old"}},
                  {.title = "Second", .author = "John Smith", .lines = {"old 2"}}});
  // Stands in for the other node by rewriting the header file. With firstLine at 0 the ad's one
  // text line becomes the seed line, so title and text both tell whether the door used the stored
  // record or the one it had shown.
  auto otherNodesEdit = [&board](int adNumber, const std::string& title) {
    std::vector<ads::AdHeader> headers = board.Headers();
    headers[adNumber - 1].title.Assign(title);
    headers[adNumber - 1].firstLine = 0;
    testing_support::WriteFile(board.dir / "KIOSKA.PTR", testing_support::AdHeaderFile(headers));
  };
  auto caller = board.AtMenu();
  ASSERT_TRUE(caller->At(MenuPrompt, "5"));
  ASSERT_TRUE(caller->At("<ENTER>=1: ", "2\r"));
  // Waiting for the question without answering it puts the other node's write between the display
  // and the key. Sent together with the y, the write could come too late to test anything.
  ASSERT_TRUE(caller->Expect("Delete this one [y/n]? "));
  otherNodesEdit(2, "Changed on node 2");
  // Taken after the other node's write, so the expected record carries the new title and differs
  // from it in the deleted byte alone.
  const std::string before = RecordBytes(board, 2);
  caller->Send("y");
  ASSERT_TRUE(caller->At(ContinueQuestion, "n"));
  std::string expected = before;
  expected[0] = 1;
  EXPECT_EQ(RecordBytes(board, 2), expected);

  ASSERT_TRUE(caller->At(MenuPrompt, "4"));
  ASSERT_TRUE(caller->At("<ENTER>=1: ", "3\r"));
  ASSERT_TRUE(caller->Expect(EditQuestion));
  otherNodesEdit(3, "Changed on node 3");
  caller->Send("y\r\r\r\r\r");  // the category, the title, contact lines 1 to 3
  ASSERT_TRUE(caller->At("Line #4: ", "\r\r\r"));
  ASSERT_TRUE(caller->At(UpdateQuestion, "y"));
  ASSERT_TRUE(caller->At(ContinueQuestion, "n"));
  ASSERT_TRUE(QuitAtMenu(*caller));
  // The title field was filled from the record as stored after the question appeared, not from the
  // ad on the screen.
  EXPECT_NE(caller->Received().find("Changed on node 3\n\r"), std::string::npos);
  EXPECT_EQ(board.Headers()[2].title.Value(), "Changed on node 3");
  // The old text "old 2" would show up here if the edit had started from the ad as first
  // displayed.
  EXPECT_EQ(board.TextOf(board.Headers()[2]), (std::vector<std::string>{"seed line"}));
}

// An ad of 50 lines has no line 51: the editor keeps every line.
TEST(Editing, AnAdOfFiftyLinesIsEditedWhole) {
  Board board;
  std::vector<std::string> lines;
  for (int i = 1; i <= 50; ++i) lines.push_back("Line " + std::to_string(i));
  board.WriteAds({{.title = "Long", .author = "John Smith", .lines = lines}});
  auto caller = board.AtMenu();
  ASSERT_TRUE(caller->At(MenuPrompt, "4"));
  ASSERT_TRUE(caller->At("<ENTER>=1: ", "\r"));
  ASSERT_TRUE(caller->At("More: ", "n"));
  ASSERT_TRUE(caller->At(EditQuestion, "y\r\r\r\r\r\r" + std::string(49, '\r') + "\b\b\b\b\b\b\blast\r\r"));
  ASSERT_TRUE(caller->At("More: ", "n"));
  ASSERT_TRUE(caller->At(UpdateQuestion, "y"));
  ASSERT_TRUE(caller->At(ContinueQuestion, "n"));
  ASSERT_TRUE(QuitAtMenu(*caller));
  const std::string& r = caller->Received();
  EXPECT_NE(r.find("\n\r*** 2 more lines ***\r\n49. Line 49\n\r50. Line 50"), std::string::npos);
  // The first and the last find agree, so the notice appears exactly once.
  EXPECT_EQ(r.find("*** 2 more lines ***"), r.rfind("*** 2 more lines ***"));
  const auto headers = board.Headers();
  ASSERT_EQ(headers.size(), 2u);
  lines[49] = "last";
  EXPECT_EQ(board.TextOf(headers[1]), lines);
}

}  // namespace
