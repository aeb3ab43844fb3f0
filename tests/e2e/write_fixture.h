// What the tests of posting, editing and deleting share: a board directory
// with an ad database built from records, a caller who answers prompts in
// order, the files read back as records, and a posting driven key by key.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ads/records.h"
#include "tests/ads/ad_fixture.h"
#include "tests/support/door_texts.h"
#include "tests/support/files.h"
#include "tests/support/session.h"

namespace write_test {

using testing_support::DoorInfoFile;
using testing_support::DoorProcess;
using testing_support::PressAnyKey;

// The main menu prompt, the sysop's (with L) and everybody else's.
inline const std::string MenuPrompt = "Enter Choice [1 2 3 4 5 6 D Q";
inline const std::string Aborted = "Processing aborted...\r\n\r\n";
inline const std::string ConfirmPrompt = "<A>dd it,  <E>dit it, or <Q>uit [A E Q]: ";
inline const std::string Added = "Record has been added- press a key to continue";

// A caller that reads what the door sends in order: each Expect looks for
// its text after the end of the previous match, so a prompt that repeats is
// waited for again.
class Caller {
 public:
  explicit Caller(std::unique_ptr<DoorProcess> door) : door_(std::move(door)) {}
  DoorProcess& Door() { return *door_; }
  const std::string& Received() const { return door_->Received(); }

  bool Expect(std::string_view text, int timeoutMs = 15000) {
    if (!door_->WaitForNext(text, timeoutMs)) return false;
    last_ = text;
    return true;
  }
  void Send(std::string_view keys) { door_->Send(keys); }
  // Waits for the prompt, then types the keys.
  bool At(std::string_view prompt, std::string_view keys) {
    if (!Expect(prompt)) return false;
    Send(keys);
    return true;
  }
  // The text the last Expect found.
  const std::string& LastMatch() const { return last_; }

 private:
  std::unique_ptr<DoorProcess> door_;
  std::string last_;
};

// A posting as the caller types it. Each text line is typed as given and
// ended with CR unless it is empty in `raw` form (then only the CR): the
// text ends at the first empty line, or after line 50.
struct Posting {
  char category = '1';
  std::string title = "Bike for sale";
  std::vector<std::string> contacts = {"Jo Sample", "Phone 555-1212", "", ""};
  std::vector<std::string> lines = {"A good bike."};
  std::string keywords = "bike";
  std::string confirm = "a";
};

// The keys of a posting from "Continue [Y/n]: " to the confirmation prompt
// (the preview is waited for separately, since keys typed during a listing
// would stop it).
inline std::string PostingKeys(const Posting& p) {
  std::string keys = "y";
  keys += p.category;
  keys += p.title + "\r";
  for (const std::string& c : p.contacts) keys += c + "\r";
  for (const std::string& l : p.lines) keys += l + "\r";
  if (p.lines.size() < 50) keys += "\r";
  keys += p.keywords + "\r";
  return keys;
}

// Menu 3 to the menu again. False when a prompt did not come.
inline bool Post(Caller& caller, const Posting& p) {
  if (!caller.At(MenuPrompt, "3")) return false;
  if (!caller.At("Continue [Y/n]: ", PostingKeys(p))) return false;
  if (!caller.At(ConfirmPrompt, p.confirm)) return false;
  return caller.At(Added, "x");
}

class Board {
 public:
  // The database: ad 1 a seed-like ad, then the given ads.
  void WriteAds(const std::vector<ads_test::AdSpec>& specs) {
    ads_test::Database db;
    db.Add({.title = "Seed ad", .author = "Kioska Door", .category = 5, .lines = {"seed line"}});
    for (const ads_test::AdSpec& s : specs) db.Add(s);
    db.Write(dir.path());
  }
  std::unique_ptr<Caller> Call(const DoorInfoFile& info = DoorInfoFile{}, std::vector<std::string> args = {"/NOLOG"},
                               std::vector<std::string> wrapper = {}, const std::string& infoName = "SFDOORS.DAT",
                               std::vector<std::string> env = {}) {
    WriteDoorInfo(dir.path(), info, infoName);
    if (infoName != "SFDOORS.DAT") args.push_back("/DAT=" + infoName);
    return std::make_unique<Caller>(std::make_unique<DoorProcess>(
        DoorProcess::Options{dir.path(), args, std::move(env), std::move(wrapper), "", true}));
  }
  // A caller at the main menu.
  std::unique_ptr<Caller> AtMenu(const DoorInfoFile& info = DoorInfoFile{},
                                 std::vector<std::string> args = {"/NOLOG"}) {
    auto caller = Call(info, std::move(args));
    caller->At(PressAnyKey, "x");
    return caller;
  }
  void MakeSysop(DoorInfoFile& info) {
    testing_support::WriteBoardSystemFiles(dir.path(), dir.path() + "/", dir.path(), 100);
    info.spitfirePath = dir.path() + "/";
    info.securityLevel = "100";
  }
  std::string File(const std::string& name) const { return testing_support::ReadFile(dir / name); }
  std::vector<ads::AdHeader> Headers() const { return ads_test::ReadHeaders(dir / "KIOSKA.PTR"); }
  // The text lines of KIOSKA.DAT, as stored texts.
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    for (const ads::AdTextLine& line : ads_test::ReadTextLines(dir / "KIOSKA.DAT")) out.push_back(line.text.Value());
    return out;
  }
  // The stored text of a header (empty strings for lines outside the file).
  std::vector<std::string> TextOf(const ads::AdHeader& h) const {
    const std::vector<std::string> all = Lines();
    std::vector<std::string> out;
    for (std::int32_t j = 0; j < h.lineCount; ++j) {
      const std::int64_t at = std::int64_t{h.firstLine} + j;
      out.push_back(at >= 0 && at < static_cast<std::int64_t>(all.size()) ? all[at] : "<outside>");
    }
    return out;
  }
  testing_support::TempDir dir;
};

// The ends of the call.
// Q at the main menu (waited for unless it was the last prompt found), and
// the door's normal end.
inline bool QuitAtMenu(Caller& caller) {
  if (caller.LastMatch() != MenuPrompt && !caller.Expect(MenuPrompt)) return false;
  caller.Send("q");
  return caller.Door().Wait() == 0;
}

}  // namespace write_test
