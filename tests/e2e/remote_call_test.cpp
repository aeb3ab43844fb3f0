// The real kioska with the caller on a socketpair, handed over as COM1 the way
// a board hands over a connected caller (KIOSKA_COM1=fd:N). What the caller
// receives is compared byte for byte; the board's end of the line is kept
// where a test needs to tell a kept line from a hang-up.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "tests/e2e/remote_fixture.h"
#include "tests/support/door_texts.h"
#include "tests/support/files.h"
#include "tests/support/session.h"

namespace {

using namespace remote_test;
using testing_support::DoorInfoFile;
using testing_support::DoorProcess;
using testing_support::PressAnyKey;
using testing_support::TempDir;

// A door on a socketpair in a fresh board directory.
struct Call {
  explicit Call(const DoorInfoFile& info, bool keepBoardEnd = false, std::vector<std::string> wrapper = {}) {
    testing_support::WriteDoorInfo(dir.path(), info);
    DoorProcess::Options o;
    o.dir = dir.path();
    o.args = {"/NOLOG"};
    o.wrapper = std::move(wrapper);
    o.keepBoardEnd = keepBoardEnd;
    door = std::make_unique<DoorProcess>(o);
  }
  TempDir dir;
  std::unique_ptr<DoorProcess> door;
};

std::string Reads(int fd, int timeoutMs) {
  std::string got;
  char buf[256];
  timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  const ssize_t n = recv(fd, buf, sizeof buf, 0);
  if (n > 0) got.assign(buf, static_cast<std::size_t>(n));
  return got;
}

// The welcome box (plain): every cell but the implementer's credit rows
// exactly; those rows are framed, shadowed and centred.
void ExpectPlainBox(const std::vector<std::string>& box) {
  const std::vector<std::string> shape = PlainBoxShape();
  ASSERT_EQ(box.size(), shape.size());
  for (std::size_t i = 0; i < box.size(); ++i) {
    if (i == 5 || i == 6) {
      const std::string& row = box[i];
      ASSERT_EQ(row.size(), 4u + 1 + 53 + 1 + 2) << i;
      EXPECT_EQ(row.substr(0, 5), "    \xBA");
      EXPECT_EQ(row.substr(58), "\xBA\xDB\xDB");
      const std::string inside = row.substr(5, 53);
      const std::size_t first = inside.find_first_not_of(' ');
      ASSERT_NE(first, std::string::npos) << "credit row " << i << " is empty";
      const std::size_t trailing = 53 - 1 - inside.find_last_not_of(' ');
      EXPECT_TRUE(trailing == first || trailing == first + 1) << "not centred: " << inside;
    } else {
      EXPECT_EQ(box[i], shape[i]) << "box line " << i;
    }
  }
}

// The first visit's greeting after the key, on a board with no ads yet.
std::string FirstVisitWelcome(bool ansi) {
  return std::string("\r\n\r\n\r\n") + (ansi ? "\x1B[1;35m" : "") +
         "Welcome to the KIOSKA Door, John\r\nYou have accessed this door 1 times.\r\n"
         "There are 0 ads on this database;\r\nYou have submitted 0 of those ads.\r\n";
}

// Past the greeting's key to the menu, then quitKey: everything the caller
// gets after the greeting is expected.
void ExpectMenuThenQuit(DoorProcess& door, const std::string& quitKey, const std::string& expected) {
  door.Send("x");
  ASSERT_TRUE(door.WaitFor("Enter Choice")) << door.Received();
  door.Send(quitKey);
  ASSERT_TRUE(door.WaitFor("One second please...\r\n")) << door.Received();
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_EQ(door.TakeNew(), expected);
}

TEST(RemoteCall, PlainCallFromTitleToQuitLeavesTheCallerWithTheBoard) {
  Call call(CallerInfo(), /*keepBoardEnd=*/true);
  DoorProcess& door = *call.door;
  ASSERT_TRUE(door.WaitFor(PressAnyKey)) << door.Received();
  const std::string greeting = door.TakeNew();
  const std::string head = TitleLines(false) + "Welcome to the Kioska door - this is your first time here!\r\n";
  ASSERT_EQ(greeting.substr(0, head.size()), head);
  const std::vector<std::string> lines = Lines(greeting.substr(head.size()));
  ASSERT_EQ(lines.size(), 11u) << greeting;
  EXPECT_EQ(lines.back(), PressAnyKey);  // sent without a line end
  ExpectPlainBox(std::vector<std::string>(lines.begin(), lines.end() - 1));

  ExpectMenuThenQuit(door, "q", FirstVisitWelcome(false) + MenuThenQuit(PlainMenuBanner(), 60));

  // Q kept DTR up: the door let go of the line without hanging up, and the
  // caller and the board still talk.
  EXPECT_FALSE(door.LineClosedByDoor());
  const std::string board = "Back on the board.\r\n";
  ASSERT_EQ(send(door.BoardFd(), board.data(), board.size(), MSG_NOSIGNAL), static_cast<ssize_t>(board.size()));
  EXPECT_TRUE(door.WaitFor(board, 5000));
  door.Send("hello");
  EXPECT_EQ(Reads(door.BoardFd(), 5000), "hello");
}

TEST(RemoteCall, AnsiCallSendsTheColourBoxAndMenu) {
  DoorInfoFile info = CallerInfo();
  info.ansi = true;
  Call call(info);
  DoorProcess& door = *call.door;
  ASSERT_TRUE(door.WaitFor(PressAnyKey)) << door.Received();
  const std::string greeting = door.TakeNew();
  const std::string head = TitleLines(true) + "Welcome to the Kioska door - this is your first time here!\r\n";
  ASSERT_EQ(greeting.substr(0, head.size()), head);
  const std::vector<std::string> lines = Lines(greeting.substr(head.size()));
  ASSERT_EQ(lines.size(), 13u) << greeting;
  EXPECT_EQ(lines.back(), ResetColours + PressAnyKey);
  const std::vector<std::string> box(lines.begin(), lines.end() - 1);
  EXPECT_EQ(box[0], "\x1B[40m");
  EXPECT_EQ(box[1], "\x1B[39m\x1B[40m");
  EXPECT_EQ(box[10], "\x1B[43m\x1B[40m");
  EXPECT_EQ(box[11], "\x1B[43m\x1B[0m");
  bool greets = false;
  for (const std::string& l : box) greets |= l.find("\x1B[0;1;44mWelcome to the KIOSKA Door") != std::string::npos;
  EXPECT_TRUE(greets);

  ExpectMenuThenQuit(door, "Q",
                     FirstVisitWelcome(true) + "Opening Databases - please wait... " + ResetColours + "\r\n" +
                         AnsiMenuBanner() + ResetColours + MenuPrompt(60) + "Q\r\nOne second please...\r\n");
}

// A key that arrives while the menu is drawn cuts every remaining banner line
// off (each cut restores the colours) and is taken as the choice at once.
TEST(RemoteCall, AKeyDuringTheBannerCutsItAndIsTheChoice) {
  for (const bool ansi : {false, true}) {
    SCOPED_TRACE(ansi ? "ansi" : "plain");
    DoorInfoFile info = CallerInfo();
    info.ansi = ansi;
    Call call(info);
    DoorProcess& door = *call.door;
    ASSERT_TRUE(door.WaitFor(PressAnyKey)) << door.Received();
    door.TakeNew();
    door.Send("xq");  // the second key is in the door's hands before the banner starts
    ASSERT_TRUE(door.WaitFor("One second please...\r\n")) << door.Received();
    EXPECT_EQ(door.Wait(), 0);
    const std::string rest = door.TakeNew();
    const int bannerLines = ansi ? 15 : 14;
    std::string cut;
    for (int i = 0; i < bannerLines; ++i) cut += ResetColours;
    if (ansi) cut += ResetColours;  // the menu's own colour reset
    const std::string opening =
        std::string("Opening Databases - please wait... ") + (ansi ? ResetColours : "") + "\r\n";
    const std::string tail = opening + cut + MenuPrompt(60) + "Q\r\nOne second please...\r\n";
    ASSERT_GE(rest.size(), tail.size());
    EXPECT_EQ(rest.substr(rest.size() - tail.size()), tail);
  }
}

// The caller hangs up: the door ends at once with code 0, sends nothing more
// and closes its end. During output the door is held by an XOFF, so the hang-up
// finds it inside a send.
TEST(RemoteCall, CarrierLossEndsTheDoor) {
  struct Case {
    const char* name;
    std::string typedBefore;  // at the key prompt, before the hang-up
  };
  for (const Case& c : {Case{"in a key wait", ""}, Case{"during output", "\x13x"}, Case{"right after a key", "x"}}) {
    SCOPED_TRACE(c.name);
    Call call(CallerInfo());
    DoorProcess& door = *call.door;
    ASSERT_TRUE(door.WaitFor(PressAnyKey)) << door.Received();
    door.TakeNew();
    if (!c.typedBefore.empty()) door.Send(c.typedBefore);
    door.CloseLine();
    EXPECT_EQ(door.Wait(), 0);
  }
}

// The caller never presses a key, runs out of time, or stalls the output with
// an XOFF and never sends XON: the texts and nothing after them (a socket has
// no modem to send a hang-up sequence to), and the line is dropped even though
// the board still holds it.
TEST(RemoteCall, TimeLimitsEndTheCallAndHangUp) {
#ifdef KIOSKA_SANITIZED
  GTEST_SKIP() << "libfaketime cannot be preloaded into the sanitized build";
#else
  if (!testing_support::HaveProgram("faketime")) GTEST_SKIP() << "faketime is not installed";
  struct Case {
    const char* name;
    int minutes;
    std::string typed;
    std::string afterPrompt;
  };
  const std::string idle = "\a\a\a\r\nYou have another minute to execute a\r\ncommand or you will be logged off!\r\n" +
                           PressAnyKey +
                           "\r\n\r\nYou are being logged off! \r\nYou have not pressed a key for 3 minutes!\r\n\r\n";
  const Case cases[] = {
      {"idle", 60, "", idle},
      {"time used up", 1, "", "\r\nYOU HAVE RUN OUT OF LOGON TIME!\r\n"},
      {"XOFF and never XON", 1, "\x13x", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorInfoFile info;
    info.thisTime = std::to_string(c.minutes);
    info.timeOn = "43200";  // the faked clock starts at noon
    Call call(info, /*keepBoardEnd=*/true, {"faketime", "-f", "@2026-12-22 12:00:00 x60"});
    DoorProcess& door = *call.door;
    ASSERT_TRUE(door.WaitFor(PressAnyKey)) << door.Received();
    door.TakeNew();
    if (!c.typed.empty()) door.Send(c.typed);
    EXPECT_EQ(door.Wait(20000), 0);
    EXPECT_EQ(door.TakeNew(), c.afterPrompt);
    EXPECT_TRUE(door.LineClosedByDoor());
  }
#endif
}

// Bytes no keyboard sends, and a flood: nothing crashes, NUL is no key, 0FFh
// is one, and the door still takes the caller's Q.
TEST(RemoteCall, BadInputNeitherCrashesNorSpins) {
  Call call(CallerInfo());
  DoorProcess& door = *call.door;
  ASSERT_TRUE(door.WaitFor(PressAnyKey)) << door.Received();
  door.TakeNew();
  door.Send(std::string(3, '\0'));
  door.Drain(300);
  EXPECT_EQ(door.TakeNew(), "") << "a NUL byte counted as a key";
  door.Send("\xFF");
  ASSERT_TRUE(door.WaitFor("Enter Choice")) << door.Received();

  // 1 MiB of bytes that are no menu choice (nor XON, XOFF, CR), NUL and 0FFh
  // among them, while the door sits at the menu prompt.
  std::string junk;
  const std::string choices = "123456DdQqLl\r\x11\x13";
  for (int i = 0; junk.size() < (1u << 20); ++i) {
    const char b = static_cast<char>((i * 37 + i / 251) & 0xFF);
    if (choices.find(b) == std::string::npos) junk.push_back(b);
  }
  door.Send(junk);
  door.Send("q");
  ASSERT_TRUE(door.WaitFor("One second please...\r\n", 20000)) << door.Received().size();
  EXPECT_EQ(door.Wait(), 0);
}

TEST(RemoteCall, WaitingAtTheMenuUsesNoCpu) {
  Call call(CallerInfo());
  DoorProcess& door = *call.door;
  ASSERT_TRUE(door.WaitFor(PressAnyKey)) << door.Received();
  door.Send("x");
  ASSERT_TRUE(door.WaitFor("Enter Choice")) << door.Received();
  const long before = ProcessCpuMs(door.Pid());
  door.Drain(1500);
  const long used = ProcessCpuMs(door.Pid()) - before;
  EXPECT_LT(used, 300) << "the door spins while it waits for a key";
  door.Send("q");
  EXPECT_EQ(door.Wait(), 0);
}

}  // namespace
