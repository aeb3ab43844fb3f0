// The crash test: four doors post, edit, delete and un-delete at random on
// one board while a driver kills one of them (SIGKILL) at a random moment,
// 200 times over; then kiocheck checks every file: no header points outside
// KIOSKA.DAT, no two ads share a line, every record file is whole records,
// KIOSKA.USR lists no caller twice and every line of the caller log is whole.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "tests/ads_write/write_fixture.h"
#include "tests/checker/checker_fixture.h"

namespace {

using checker_test::WaitForAny;
using write_test::Board;
using write_test::Caller;
using write_test::MenuPrompt;

constexpr int Nodes = 4;
constexpr int Kills = 200;
constexpr int TextLines = 3;  // every ad a node posts has three lines, so an edit knows them

std::string NodeUser(int node) { return "Crash caller " + std::to_string(node); }

std::string Line(int node, unsigned serial, int j) {
  return "node " + std::to_string(node) + " text " + std::to_string(serial) + " line " + std::to_string(j);
}

// One walk over the caller's own ads (menu 4, 5 or 6): the first ad offered
// gets `keys`, and the walk stops there. False when the door went quiet.
bool OwnAdWalk(Caller& c, char menu, const std::string& question, const std::string& keys, bool edit) {
  if (!c.At(MenuPrompt, std::string(1, menu)) || !c.Expect("<ENTER>=") || !c.At(": ", "\r")) return false;
  std::size_t at = 0;
  const std::size_t from = c.Received().size() > 200 ? c.Received().size() - 200 : 0;
  const int found = WaitForAny(c.Door(), from, {question, "No more data to view..."}, at);
  if (found < 0) return false;
  if (found == 1) return c.Expect("No more data to view...");
  if (!c.Expect(question)) return false;
  c.Send(keys);
  if (edit && !c.At("Should I update the AD on disk [Y/n]? ", "y")) return false;
  return c.At("Continue [Y/n]? ", "n");
}

// A caller doing random things until the door is gone.
void Act(Caller& c, int node, std::mt19937& random) {
  if (!c.At("Press any key to continue...", "x")) return;
  for (unsigned serial = random(); ; ++serial) {
    const unsigned pick = random() % 100;
    bool going = false;
    if (pick < 40) {
      write_test::Posting p{.title = "Node " + std::to_string(node) + " ad " + std::to_string(serial),
                            .contacts = {NodeUser(node), "", "", ""},
                            .lines = {},
                            .keywords = "crash"};
      for (int j = 1; j <= TextLines; ++j) p.lines.push_back(Line(node, serial, j));
      going = write_test::Post(c, p);
    } else if (pick < 65) {
      std::string keys = "y\r\r\r\r\r\r";  // category, title and contacts kept
      for (int j = 1; j <= TextLines; ++j) keys += std::string(60, '\b') + Line(node, serial, j) + "\r";
      keys += "\r";  // keywords kept
      going = OwnAdWalk(c, '4', "Edit this one [y/n]? ", keys, true);
    } else if (pick < 85) {
      going = OwnAdWalk(c, '5', "Delete this one [y/n]? ", "y", false);
    } else {
      going = OwnAdWalk(c, '6', "Un-Delete this one [y/n]? ", "y", false);
    }
    if (!going) return;
  }
}

TEST(CrashTest, FourNodesKilledAtRandom200TimesLeaveSoundFiles) {
  Board board;
  board.WriteAds({});
  const std::string log = board.dir / "CALLERS.LOG";
  std::atomic<int> kills{0};
  std::atomic<int> starts{0};
  const unsigned seed = static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
  std::vector<std::thread> nodes;
  for (int node = 1; node <= Nodes; ++node) {
    nodes.emplace_back([&, node] {
      std::mt19937 random(seed + static_cast<unsigned>(node));
      write_test::DoorInfoFile info;
      info.userName = NodeUser(node);
      info.nodeNumber = std::to_string(node);
      while (kills.load() < Kills) {
        auto caller = board.Call(info, {"/LOG=" + log}, {}, "NODE" + std::to_string(node) + ".DAT",
                                 {"ASAN_OPTIONS=detect_leaks=0"});
        ++starts;
        const pid_t pid = caller->Door().Pid();
        // The driver: a kill at a random moment of this call, from its
        // start-up to well into its second or third operation.
        std::thread killer([&, pid] {
          std::this_thread::sleep_for(std::chrono::milliseconds(30 + random() % 2600));
          kill(pid, SIGKILL);
        });
        std::mt19937 actions(random());
        Act(*caller, node, actions);
        killer.join();
        const int status = caller->Door().Wait();
        if (status == 128 + SIGKILL) ++kills;
      }
    });
  }
  for (std::thread& t : nodes) t.join();
  const auto check = checker_test::Kiocheck({"--log", log, board.dir.path()});
  EXPECT_EQ(check.status, 0) << "seed " << seed << ", " << starts.load() << " calls:\n" << check.out;
  // The doors did write: ads were posted between the kills.
  EXPECT_GT(board.Headers().size(), 1u) << check.out;
  std::cout << "crash test: " << kills.load() << " kills in " << starts.load() << " calls, "
            << board.Headers().size() << " ads; " << check.out.substr(check.out.find('\n') + 1);
}

// Calls of one new caller on several nodes at once: the caller is listed
// once, however the doors' searches and appends interleave.
TEST(CrashTest, OneNewCallerOnEveryNodeAtOnceIsListedOnce) {
  for (int round = 0; round < 3; ++round) {
    Board board;
    board.WriteAds({});
    std::vector<std::unique_ptr<Caller>> callers;
    for (int node = 1; node <= 6; ++node) {
      write_test::DoorInfoFile info;
      info.nodeNumber = std::to_string(node);
      callers.push_back(board.Call(info, {"/NOLOG"}, {}, "NODE" + std::to_string(node) + ".DAT"));
    }
    for (auto& c : callers) {
      EXPECT_TRUE(c->At("Press any key to continue...", "x")) << c->Received();
      EXPECT_TRUE(write_test::QuitAtMenu(*c)) << c->Received() << "\nexit " << c->Door().Wait();
    }
    const auto check = checker_test::Kiocheck({board.dir.path()});
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_NE(check.out.find(", 1 callers,"), std::string::npos) << check.out;
  }
}

}  // namespace
