// The crash test: four doors post, edit, delete and un-delete at random on
// one board, and each door kills itself (SIGKILL, through the host-call
// seam) in place of its Nth write to a file, N drawn anew for every call,
// 200 kills in all; then kiocheck --compact is killed at each of its own
// write steps in turn, each kill followed by the recovery. At the end
// kiocheck checks every file (no header points outside KIOSKA.DAT, no two
// ads share a line, whole records, no caller listed twice, whole log lines),
// and every ad whose posting or edit its caller saw confirmed is there with
// the text confirmed, or with that of a later attempt that a kill cut short.
//
// All choices come from one seed, printed first; KIOSKA_CRASH_SEED=N
// replays them (the moments the doors die are the Nth write, so a replay
// kills at the same steps, though thread interleaving may differ).
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "tests/checker/checker_fixture.h"
#include "tests/e2e/write_fixture.h"

namespace {

using checker_test::WaitForAny;
using write_test::Board;
using write_test::Caller;
using write_test::MenuPrompt;

constexpr int Nodes = 4;
constexpr int Kills = 200;
constexpr int TextLines = 3;  // every ad a node posts has three lines, so an edit knows them
// A call dies at one of its first BoardWrites writes to KIOSKA.* (the
// caller record, then each posting's text lines and header, each edit's,
// each deletion's byte), or at one of its first AnyWrites writes of all.
constexpr unsigned BoardWrites = 8;
constexpr unsigned AnyWrites = 40;

std::string NodeUser(int node) { return "Crash caller " + std::to_string(node); }

std::string Line(int node, unsigned serial, int j) {
  return "node " + std::to_string(node) + " text " + std::to_string(serial) + " line " + std::to_string(j);
}

std::vector<std::string> Lines(int node, unsigned serial) {
  std::vector<std::string> out;
  for (int j = 1; j <= TextLines; ++j) out.push_back(Line(node, serial, j));
  return out;
}

std::string Title(int node, unsigned serial) {
  return "Node " + std::to_string(node) + " ad " + std::to_string(serial);
}

unsigned SeedOfThisRun() {
  if (const char* given = std::getenv("KIOSKA_CRASH_SEED"))
    return static_cast<unsigned>(std::strtoul(given, nullptr, 10));
  return std::random_device{}();
}

// A change a caller asked for: the text its ad should hold, and whether the
// door confirmed it before the door died.
struct Attempt {
  std::string title;  // "" when the walk's ad could not be told
  unsigned serial;
  bool confirmed;
};

// One walk over the caller's own ads (menu 4, 5 or 6): the first ad offered
// gets `keys`, and the walk stops there. False when the door went quiet.
// `title` is the title of the ad the question was about.
bool OwnAdWalk(Caller& c, int node, char menu, const std::string& question, const std::string& keys, bool edit,
               std::string& title, bool& confirmed) {
  confirmed = false;
  if (!c.At(MenuPrompt, std::string(1, menu)) || !c.Expect("<ENTER>=") || !c.At(": ", "\r")) return false;
  std::size_t at = 0;
  const std::size_t from = c.Received().size() > 200 ? c.Received().size() - 200 : 0;
  // None of the caller's ads may be offered: the walk ends, or the menu
  // comes back at once.
  const int found = WaitForAny(c.Door(), from, {question, "No more data to view...", MenuPrompt}, at);
  if (found < 0) return false;
  if (found == 1) return c.Expect("No more data to view...");
  if (found == 2) return true;
  if (!c.Expect(question)) return false;
  const std::string prefix = "Node " + std::to_string(node) + " ad ";
  const std::size_t shown = c.Received().rfind(prefix, at);
  if (shown != std::string::npos) {
    const std::size_t end = c.Received().find('\r', shown);
    title = c.Received().substr(shown, end == std::string::npos ? std::string::npos : end - shown);
  }
  c.Send(keys);
  if (edit && !c.At("Should I update the AD on disk [Y/n]? ", "y")) return false;
  if (!c.At("Continue [Y/n]? ", "n")) return false;
  confirmed = true;
  return true;
}

// A caller doing random things until the door is gone; every posting and
// edit it tried is added to attempts.
void Act(Caller& c, int node, std::mt19937& random, std::vector<Attempt>& attempts) {
  if (!c.At("Press any key to continue...", "x")) return;
  for (unsigned serial = random();; ++serial) {
    const unsigned pick = random() % 100;
    bool going = false;
    if (pick < 40) {
      write_test::Posting p{.title = Title(node, serial),
                            .contacts = {NodeUser(node), "", "", ""},
                            .lines = Lines(node, serial),
                            .keywords = "crash"};
      attempts.push_back({p.title, serial, false});
      going = write_test::Post(c, p);
      attempts.back().confirmed = going;
    } else if (pick < 65) {
      std::string keys = "y\r\r\r\r\r\r";  // category, title and contacts kept
      for (const std::string& line : Lines(node, serial)) keys += std::string(60, '\b') + line + "\r";
      keys += "\r";  // keywords kept
      Attempt edit{"", serial, false};
      going = OwnAdWalk(c, node, '4', "Edit this one [y/n]? ", keys, true, edit.title, edit.confirmed);
      attempts.push_back(edit);
    } else {
      std::string title;
      bool done = false;
      going = pick < 85 ? OwnAdWalk(c, node, '5', "Delete this one [y/n]? ", "y", false, title, done)
                        : OwnAdWalk(c, node, '6', "Un-Delete this one [y/n]? ", "y", false, title, done);
    }
    if (!going) return;
  }
}

// The step a kill hit, from the seam's note ("kill Writes N Write PATH"):
// the call and the file it was about ("Write KIOSKA.DAT"); "" for no kill.
std::string KilledStep(const std::string& note) {
  std::istringstream in(note.substr(std::min(note.rfind("kill "), note.size())));
  std::string action, armed, nth, call, path;
  if (!(in >> action >> armed >> nth >> call) || action != "kill") return "";
  std::getline(in >> std::ws, path);
  return call + " " + path.substr(path.rfind('/') + 1);
}

// The final text of every ad whose change was confirmed is the confirmed
// text, or that of an attempt on the same ad after it (a kill can land after
// the write and before the confirmation).
void ExpectConfirmedAdsKept(const Board& board, const std::vector<std::vector<Attempt>>& attemptsOfNode,
                            unsigned seed) {
  std::map<std::string, std::vector<std::string>> textOf;
  for (const ads::AdHeader& h : board.Headers()) textOf[h.title.Value()] = board.TextOf(h);
  int checked = 0;
  for (std::size_t n = 0; n < attemptsOfNode.size(); ++n) {
    const int node = static_cast<int>(n) + 1;
    const std::vector<Attempt>& attempts = attemptsOfNode[n];
    std::map<std::string, std::vector<const Attempt*>> byAd;
    bool anyUntold = false;
    for (const Attempt& a : attempts) {
      if (a.title.empty()) {
        anyUntold = true;
        continue;
      }
      byAd[a.title].push_back(&a);
    }
    for (const auto& [title, list] : byAd) {
      std::size_t last = list.size();
      for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i]->confirmed) last = i;
      }
      if (last == list.size()) continue;
      ++checked;
      const auto found = textOf.find(title);
      if (found == textOf.end()) {
        ADD_FAILURE() << "seed " << seed << ": the confirmed ad \"" << title << "\" is gone";
        continue;
      }
      bool matches = false;
      for (std::size_t i = last; i < list.size(); ++i)
        matches = matches || found->second == Lines(node, list[i]->serial);
      // An edit whose ad the walk could not be told may be the later one.
      for (const Attempt& a : attempts)
        matches = matches || (anyUntold && a.title.empty() && found->second == Lines(node, a.serial));
      EXPECT_TRUE(matches) << "seed " << seed << ": \"" << title << "\" lost its confirmed text (serial "
                           << list[last]->serial << "); it holds \"" << (found->second.empty() ? "" : found->second[0])
                           << "\"";
    }
  }
  EXPECT_GT(checked, 0) << "no change was ever confirmed";
}

struct Tally {
  std::mutex mutex;
  std::map<std::string, int> steps;
  void Add(const std::string& step) {
    std::lock_guard<std::mutex> hold(mutex);
    ++steps[step];
  }
  std::string Text() {
    std::lock_guard<std::mutex> hold(mutex);
    std::string out;
    for (const auto& [step, n] : steps) out += "  " + step + ": " + std::to_string(n) + "\n";
    return out;
  }
  int Of(const std::string& file) {
    std::lock_guard<std::mutex> hold(mutex);
    int n = 0;
    for (const auto& [step, count] : steps) {
      if (step.size() >= file.size() && step.compare(step.size() - file.size(), file.size(), file) == 0) n += count;
    }
    return n;
  }
};

// kiocheck --compact killed at its first, second, ... write until one run
// gets through; each kill followed by a kiocheck that must recover a sound
// board. The number of steps it was killed at.
int KillCompactionAtEveryStep(const Board& board, const std::string& log, unsigned seed, Tally& tally) {
  const std::string note = board.dir / "compact.note";
  for (int n = 1; n < 500; ++n) {
    testing_support::WriteFile(note, "");
    int status = -1;
    const std::string out =
        testing_support::RunCommand("KIOSKA_TEST_HOST_FAULTS=kill:Writes:" + std::to_string(n) +
                                        " KIOSKA_TEST_HOST_FAULT_NOTE=" + testing_support::ShellQuote(note) + " " +
                                        testing_support::ShellQuote(checker_test::KiocheckBin) + " --compact " +
                                        testing_support::ShellQuote(board.dir.path()) + " 2>&1",
                                    &status);
    if (status == 0) return n - 1;
    const std::string step = KilledStep(testing_support::ReadFile(note));
    EXPECT_EQ(status, 128 + SIGKILL) << "seed " << seed << ": kiocheck --compact at write " << n << ":\n" << out;
    EXPECT_FALSE(step.empty()) << "seed " << seed << ": kiocheck --compact ended without its kill:\n" << out;
    if (status != 128 + SIGKILL) return n;
    tally.Add("compaction " + step);
    const auto check = checker_test::Kiocheck({"--log", log, board.dir.path()});
    EXPECT_EQ(check.status, 0) << "seed " << seed << ": after the compaction killed at write " << n << " (" << step
                               << "):\n"
                               << check.out;
  }
  ADD_FAILURE() << "kiocheck --compact never got through";
  return 0;
}

TEST(CrashTest, FourNodesKilledAtRandom200TimesLeaveSoundFiles) {
  const unsigned seed = SeedOfThisRun();
  std::cout << "crash test: seed " << seed << " (KIOSKA_CRASH_SEED=" << seed << " replays its choices)" << std::endl;
  Board board;
  board.WriteAds({});
  const std::string log = board.dir / "CALLERS.LOG";
  std::atomic<int> kills{0};
  std::atomic<int> starts{0};
  Tally tally;
  std::vector<std::vector<Attempt>> attempts(Nodes);
  std::vector<std::thread> nodes;
  for (int node = 1; node <= Nodes; ++node) {
    nodes.emplace_back([&, node] {
      std::seed_seq derived{seed, static_cast<unsigned>(node)};
      std::mt19937 random(derived);
      write_test::DoorInfoFile info;
      info.userName = NodeUser(node);
      info.nodeNumber = std::to_string(node);
      const std::string note = board.dir / ("NODE" + std::to_string(node) + ".note");
      while (kills.load() < Kills) {
        // Mostly a write to the board's files; now and then any write, the
        // caller log's included.
        const std::string killAt = random() % 4 != 0 ? std::to_string(1 + random() % BoardWrites) + "@KIOSKA."
                                                     : std::to_string(1 + random() % AnyWrites);
        std::mt19937 actions(random());
        testing_support::WriteFile(note, "");
        auto caller = board.Call(info, {"/LOG=" + log}, {}, "NODE" + std::to_string(node) + ".DAT",
                                 {"ASAN_OPTIONS=detect_leaks=0", "KIOSKA_TEST_HOST_FAULTS=kill:Writes:" + killAt,
                                  "KIOSKA_TEST_HOST_FAULT_NOTE=" + note});
        ++starts;
        Act(*caller, node, actions, attempts[static_cast<std::size_t>(node - 1)]);
        const int status = caller->Door().Wait();
        const std::string step = KilledStep(testing_support::ReadFile(note));
        if (status == 128 + SIGKILL && !step.empty()) {
          tally.Add("door " + step);
          ++kills;
          continue;
        }
        ADD_FAILURE() << "seed " << seed << ": the door on node " << node << " (to die at write " << killAt << ") "
                      << (status == -1 ? "stopped answering" : "ended with status " + std::to_string(status))
                      << (step.empty() ? ", not by its kill" : "") << "; its output:\n"
                      << caller->Door().Output() << "\nthe caller received:\n"
                      << caller->Received().substr(caller->Received().size() > 2000 ? caller->Received().size() - 2000
                                                                                    : 0);
        kills = Kills;  // one failure is enough: stop every node
      }
    });
  }
  for (std::thread& t : nodes) t.join();
  auto check = checker_test::Kiocheck({"--log", log, board.dir.path()});
  EXPECT_EQ(check.status, 0) << "seed " << seed << ", " << starts.load() << " calls:\n" << check.out;
  ExpectConfirmedAdsKept(board, attempts, seed);

  const int compactionSteps = KillCompactionAtEveryStep(board, log, seed, tally);
  EXPECT_GT(compactionSteps, 3) << tally.Text();
  check = checker_test::Kiocheck({"--log", log, board.dir.path()});
  EXPECT_EQ(check.status, 0) << "seed " << seed << " after the compactions:\n" << check.out;
  ExpectConfirmedAdsKept(board, attempts, seed);

  // Every write step of a call was hit: the ad's header, its text, the
  // caller's record.
  for (const char* file : {"KIOSKA.PTR", "KIOSKA.DAT", "KIOSKA.USR"}) {
    EXPECT_GT(tally.Of(std::string(" ") + file), 0)
        << "seed " << seed << ": no kill at a write of " << file << "; kills by step:\n"
        << tally.Text();
  }
  EXPECT_GT(board.Headers().size(), 1u) << check.out;
  std::cout << "crash test: seed " << seed << ", " << kills.load() << " kills in " << starts.load() << " calls, "
            << compactionSteps << " compaction steps, " << board.Headers().size() << " ads; kills by step:\n"
            << tally.Text() << check.out.substr(check.out.find('\n') + 1);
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
