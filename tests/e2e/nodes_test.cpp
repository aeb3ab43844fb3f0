// Several nodes on one set of ad files: four real doors posting and editing
// at once, and a door killed at each of its writes while it stores a posting
// and an edit. Whatever happens, every ad is whole and every header's text
// lies inside KIOSKA.DAT.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/text.h"
#include "tests/e2e/write_fixture.h"

namespace {

using namespace write_test;
using testing_support::DoorInfoFile;

// The header's text range [firstLine, firstLine + lineCount) lies in a
// KIOSKA.DAT of `lines` records.
bool TextInside(const ads::AdHeader& h, std::size_t lines) {
  return h.firstLine >= 0 && h.lineCount >= 0 && h.lineCount <= 50 &&
         std::int64_t{h.firstLine} + h.lineCount <= static_cast<std::int64_t>(lines);
}

// Both files hold whole records only, and every header's text is inside.
void ExpectSound(const Board& board) {
  EXPECT_EQ(board.File("KIOSKA.PTR").size() % 296, 0u);
  EXPECT_EQ(board.File("KIOSKA.DAT").size() % 76, 0u);
  const std::size_t lines = board.Lines().size();
  const auto headers = board.Headers();
  for (std::size_t i = 0; i < headers.size(); ++i) {
    EXPECT_TRUE(TextInside(headers[i], lines))
        << "ad " << i + 1 << ": " << headers[i].firstLine << " + " << headers[i].lineCount << " > " << lines;
  }
}

// ---------------------------------------------------------------- four nodes at once

constexpr int Nodes = 4;
constexpr int AdsPerNode = 5;

std::string NodeLine(int node, int ad, int line, bool edited) {
  return common::JustifyLeft("node " + std::to_string(node) + " ad " + std::to_string(ad) +
                                 (edited ? " edited line " : " line ") + std::to_string(line),
                             50 + line, '.');
}

int LinesOf(int node, int ad) { return 2 + (node + ad) % 7; }
bool Edited(int ad) { return ad % 2 == 0; }
std::string NodeUser(int node) { return "Caller on node " + std::to_string(node); }

// One node's whole call: its postings, then one edit walk over its own ads
// that edits every second one. Returns what went wrong ("" when nothing).
std::string RunNode(Caller& caller, int node) {
  if (!caller.At(PressAnyKey, "x")) return "no greeting";
  for (int ad = 1; ad <= AdsPerNode; ++ad) {
    Posting p{.title = "Node " + std::to_string(node) + " ad " + std::to_string(ad),
              .contacts = {NodeUser(node), "", "", ""},
              .lines = {},
              .keywords = "n" + std::to_string(node)};
    for (int j = 1; j <= LinesOf(node, ad); ++j) p.lines.push_back(NodeLine(node, ad, j, false));
    if (!Post(caller, p)) return "posting " + std::to_string(ad) + " stopped";
  }
  if (!caller.At(MenuPrompt, "4") || !caller.At("<ENTER>=1: ", "\r")) return "no edit prompt";
  for (int ad = 1; ad <= AdsPerNode; ++ad) {
    const std::string title = "Node " + std::to_string(node) + " ad " + std::to_string(ad) + "\r\n";
    if (!caller.Expect(title) || !caller.Expect("Edit this one [y/n]? "))
      return "ad " + std::to_string(ad) + " not offered";
    if (!Edited(ad)) {
      caller.Send("n");
    } else {
      std::string keys = "y\r\r\r\r\r\r";  // category, title, contacts kept
      for (int j = 1; j <= LinesOf(node, ad); ++j) {
        keys += std::string(NodeLine(node, ad, j, false).size(), '\b') + NodeLine(node, ad, j, true) + "\r";
      }
      keys += "\r";  // keywords kept
      caller.Send(keys);
      if (!caller.At("Should I update the AD on disk [Y/n]? ", "y")) return "no update question";
    }
    if (!caller.At("Continue [Y/n]? ", "y")) return "no continue question";
  }
  if (!caller.Expect("No more data to view...") || !QuitAtMenu(caller)) return "no end";
  return "";
}

TEST(Nodes, FourDoorsPostingAndEditingAtOnceKeepEveryAdWhole) {
  Board board;
  board.WriteAds({});
  std::vector<std::unique_ptr<Caller>> callers;
  for (int node = 1; node <= Nodes; ++node) {
    DoorInfoFile info;
    info.userName = NodeUser(node);
    info.nodeNumber = std::to_string(node);
    callers.push_back(
        board.Call(info, {"/LOG=" + (board.dir / "CALLERS.LOG")}, {}, "NODE" + std::to_string(node) + ".DAT"));
  }
  std::vector<std::string> problems(Nodes);
  std::vector<std::thread> threads;
  for (int node = 1; node <= Nodes; ++node) {
    threads.emplace_back([&, node] { problems[node - 1] = RunNode(*callers[node - 1], node); });
  }
  for (std::thread& t : threads) t.join();
  for (int node = 1; node <= Nodes; ++node) EXPECT_EQ(problems[node - 1], "") << "node " << node;

  ExpectSound(board);
  const auto headers = board.Headers();
  ASSERT_EQ(headers.size(), 1u + Nodes * AdsPerNode);
  std::set<std::int64_t> usedLines;
  for (int node = 1; node <= Nodes; ++node) {
    for (int ad = 1; ad <= AdsPerNode; ++ad) {
      const std::string title = "Node " + std::to_string(node) + " ad " + std::to_string(ad);
      const auto found = std::count_if(headers.begin(), headers.end(),
                                       [&](const ads::AdHeader& h) { return h.title.Value() == title; });
      ASSERT_EQ(found, 1) << title;
      const ads::AdHeader& h = *std::find_if(headers.begin(), headers.end(),
                                             [&](const ads::AdHeader& x) { return x.title.Value() == title; });
      EXPECT_EQ(h.author.Value(), NodeUser(node));
      EXPECT_EQ(h.deleted, 0);
      std::vector<std::string> expected;
      for (int j = 1; j <= LinesOf(node, ad); ++j) expected.push_back(NodeLine(node, ad, j, Edited(ad)));
      EXPECT_EQ(board.TextOf(h), expected) << title;
      for (std::int32_t j = 0; j < h.lineCount; ++j) {
        EXPECT_TRUE(usedLines.insert(std::int64_t{h.firstLine} + j).second) << title << " shares a line";
      }
    }
  }
  // Every posting and edit appended its own lines: the edits' older copies
  // are the only lines no header points at.
  std::size_t appended = 1;
  for (int node = 1; node <= Nodes; ++node) {
    for (int ad = 1; ad <= AdsPerNode; ++ad) appended += LinesOf(node, ad) * (Edited(ad) ? 2 : 1);
  }
  EXPECT_EQ(board.Lines().size(), appended);
}

// ---------------------------------------------------------------- killed while writing

bool StraceWorks() {
  int status = -1;
  testing_support::RunCommand("strace -o /dev/null true >/dev/null 2>&1", &status);
  return status == 0;
}

const std::vector<std::string> OldText = {"old one", "old two", "old three"};

std::vector<std::string> NewText() { return {"new line 1", "new line 2", "new line 3", "new line 4", "new line 5"}; }

// The door is killed (SIGKILL, by strace at the entry of its Nth write to the
// ad files) while it posts an ad of five lines and then stores an edit of
// another ad: N runs over every write of both and past the last.
class Killed : public ::testing::TestWithParam<int> {};

TEST_P(Killed, AtAnyWriteLeavesEveryAdWhole) {
  if (!testing_support::HaveProgram("strace") || !StraceWorks()) GTEST_SKIP() << "strace cannot trace here";
  Board board;
  board.WriteAds({{.title = "Mine", .author = "John Smith", .lines = OldText}});
  const int killAt = GetParam();
  // Only the writes to the ad files count; the leak checker cannot run under
  // a tracer.
  auto caller = board.Call(DoorInfoFile{}, {"/NOLOG"},
                           {"strace", "-o", "/dev/null", "-P", board.dir / "KIOSKA.PTR", "-P", board.dir / "KIOSKA.DAT",
                            "-e", "trace=write", "-e", "inject=write:signal=KILL:when=" + std::to_string(killAt)},
                           "SFDOORS.DAT", {"ASAN_OPTIONS=detect_leaks=0"});
  // The script goes as far as the door lives.
  const std::vector<std::string> text = NewText();
  [&] {
    if (!caller->At(PressAnyKey, "x")) return;
    if (!Post(*caller, {.title = "Posted", .lines = text})) return;
    if (!caller->At(MenuPrompt, "4") || !caller->At("<ENTER>=1: ", "2\r")) return;
    std::string keys = "y\r\r\r\r\r\r";
    for (std::size_t j = 0; j < OldText.size(); ++j) keys += std::string(OldText[j].size(), '\b') + text[j] + "\r";
    if (!caller->At("Edit this one [y/n]? ", keys + "\r")) return;
    if (!caller->At("Should I update the AD on disk [Y/n]? ", "y")) return;
    caller->At("Continue [Y/n]? ", "n");
    QuitAtMenu(*caller);
  }();
  const int status = caller->Door().Wait();
  ASSERT_NE(status, -1) << "the door hung:\n" << caller->Received().substr(caller->Received().size() - 600);
  ExpectSound(board);
  const auto headers = board.Headers();
  ASSERT_GE(headers.size(), 2u);
  ASSERT_LE(headers.size(), 3u);
  // The posted ad is there whole, or not at all.
  if (headers.size() == 3) {
    EXPECT_EQ(headers[2].title.Value(), "Posted");
    EXPECT_EQ(board.TextOf(headers[2]), text);
  }
  // The edited ad has its old text or its whole new one.
  const std::vector<std::string> stored = board.TextOf(headers[1]);
  const std::vector<std::string> edited(text.begin(), text.begin() + 3);
  EXPECT_TRUE(stored == OldText || stored == edited) << stored[0];
  // Where the kill fell: in the posting (writes 1 to 6, its header last), in
  // the edit (7 to 10, its header last), or after both.
  const std::size_t lines = board.Lines().size();
  if (killAt <= 6) {
    EXPECT_EQ(status, 128 + 9);
    EXPECT_EQ(headers.size(), 2u);
    EXPECT_EQ(lines, 4u + (killAt - 1));
  } else if (killAt <= 10) {
    EXPECT_EQ(status, 128 + 9);
    EXPECT_EQ(headers.size(), 3u);
    EXPECT_EQ(stored, OldText);
    EXPECT_EQ(lines, 9u + (killAt - 7));
  } else {
    EXPECT_EQ(status, 0);
    EXPECT_EQ(headers.size(), 3u);
    EXPECT_EQ(stored, edited);
  }
}

// The posting's five lines and header, then the edit's three lines and
// header; 11 lets the call end normally.
INSTANTIATE_TEST_SUITE_P(Nodes, Killed, ::testing::Range(1, 12));

}  // namespace
