/*
 * Gives the remote-call tests both ends of a call: the expected bytes and the line that carries
 * them. The text builders nest, with MenuThenQuit joining a banner to MenuPrompt, so one changed
 * blank shifts the whole expected tail. A PtyPair must outlive the call, and its order is fixed:
 * wait for the caller's side, open it with OpenRawTty, then wait for the door's side.
 */
#include "tests/e2e/remote_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/door_texts.h"

namespace remote_test {
namespace {

// stat follows links, so a link counts only once the pty it names exists too.
bool WaitForPath(const std::string& path, int timeoutMs) {
  struct stat st {};
  return testing_support::WaitUntil([&] { return stat(path.c_str(), &st) == 0; }, timeoutMs);
}

// Also cuts: text longer than width loses its tail without notice.
std::string Pad(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

}  // namespace

testing_support::DoorInfoFile CallerInfo(int minutes, int secondsAgo) {
  testing_support::DoorInfoFile info;
  const int now = testing_support::SecondsSinceMidnightNow();
  info.thisTime = std::to_string(minutes);
  // Adding a day before the modulo keeps the start time in range just after midnight: at second
  // 10, a call begun 30 seconds ago gives 86380, not -20.
  info.timeOn = std::to_string((now - secondsAgo + 86400) % 86400);
  return info;
}

std::string TitleLines(bool ansi) {
  return std::string("\r\n") + (ansi ? "\x1B[0;1m" : "") + "KIOSKA Maintenance Door - Version 4.2\xE1\r\n\r\n\r\n" +
         (ansi ? ResetColours : "");
}

// The spellings "ADs" and "Un-Delete" differ from the ANSI menu's on purpose of the byte-exact
// comparison; don't unify them.
std::string PlainMenuBanner() {
  const std::string entries[] = {"<1>... View the ads     ( full text )",
                                 "<2>... Scan the ads     ( short descriptions )",
                                 "<3>... Add your own AD",
                                 "<4>... Edit one of your ADs",
                                 "<5>... Delete one of your Ads",
                                 "<6>... Un-Delete one of your Ads",
                                 "<D>... Download the ads to your PC",
                                 "<Q>... Return to BBS"};
  std::string s = "\r\n" + std::string(48, ' ') + "\r\n" +
                  "     ------------ The KIOSKA Door - Main Menu -----------\r\n" + std::string(57, ' ') + "\r\n" +
                  std::string(57, ' ') + "\r\n";
  for (const std::string& e : entries) s += Pad("        " + e, 57) + "\r\n";
  return s + std::string(57, ' ') + "\r\n";
}

std::string AnsiMenuBanner() {
  const std::string e = "\x1B[";
  const std::string entries[] = {"<1>... View the ads     ( full text )",
                                 "<2>... Scan the ads     ( short descriptions )",
                                 "<3>... Add your own AD",
                                 "<4>... Edit one of your Ads",
                                 "<5>... Delete one of your Ads",
                                 "<6>... Un-delete one of your Ads",
                                 "<D>... Download the ads to your PC",
                                 "<Q>... Return to BBS",
                                 ""};
  std::string s = e + "40m\r\n" + e + "39m" + e + "2C" + e + "41m" + std::string(15, ' ') + e +
                  "0;1;41mThe KIOSKA Door - Main Menu" + std::string(16, ' ') + e + "40m\r\n" + e + "41m" + e + "2C  " +
                  e + "44m" + std::string(52, ' ') + e + "41m    " + e + "40m\r\n";
  // Each row ends at column 60: 2 skipped, 2 red, 52 blue (a blank and 51 padded), 2 skipped, 2
  // red. The empty last entry gives a blank panel row.
  for (const std::string& text : entries) {
    s += e + "41m" + e + "2C  " + e + "44m " + Pad(text, 51) + e + "2C" + e + "41m  " + e + "40m\r\n";
  }
  return s + e + "41m" + e + "2C   " + e + "53C  " + e + "40m\r\n" + e + "41m" + e + "2C" + std::string(58, ' ') + e +
         "40m\r\n" + e + "41m" + e + "0m\r\n";
}

// Indexes 0 and 1 are truly blank lines, while the empty strings at 5 and 6 only hold the places
// of the credit rows. The shadow starts one row below the top edge and one cell to the right, so
// shadowed rows and the bottom one (5 + 56) all end at column 61.
std::vector<std::string> PlainBoxShape() {
  const std::string h(53, '\xCD');
  const std::string shadow = "\xDB\xDB";
  return {"",
          "",
          "    \xC9" + h + "\xBB",
          "    \xBA" + std::string(53, ' ') + "\xBA",
          "    \xBA" + Pad(std::string(12, ' ') + "Welcome to the KIOSKA Door", 53) + "\xBA" + shadow,
          "",  // credit rows: checked for their frame and centring only
          "",
          "    \xBA" + std::string(53, ' ') + "\xBA" + shadow,
          "    \xC8" + h + "\xBC" + shadow,
          "     " + std::string(56, '\xDB')};
}

std::string MenuPrompt(int minutesLeft) {
  return "\r\nYou have " + std::to_string(minutesLeft) + " minutes left\r\n" + testing_support::MainMenuPrompt;
}

// Fits a call that shows the menu once; the final Q is the door's echo, upper case even when the
// caller typed q.
std::string MenuThenQuit(const std::string& banner, int minutesLeft) {
  return "Opening Databases - please wait... \r\n" + banner + MenuPrompt(minutesLeft) + "Q\r\nOne second please...\r\n";
}

std::vector<std::string> Lines(std::string_view bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = bytes.find("\r\n", start);
    if (end == std::string_view::npos) {
      // Bytes ending in CR LF add no empty last line: "a\r\n" gives one line, "a\r\nb" two, and
      // empty input none.
      if (start < bytes.size()) lines.emplace_back(bytes.substr(start));
      return lines;
    }
    lines.emplace_back(bytes.substr(start, end - start));
    start = end + 2;
  }
}

long ProcessCpuMs(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The program name stands in parentheses and may itself hold blanks or a ')', so fields are
  // counted from the last one. A process that is gone yields no text and thus -1.
  const std::size_t close = all.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(all.substr(close + 2));
  std::string f;
  long utime = 0, stime = 0;
  // The first field after the name is number 3; 14 and 15 are user and system time in clock ticks.
  // At 100 ticks a second, 25 + 5 ticks make 300 ms.
  for (int i = 3; i <= 15 && fields >> f; ++i) {
    if (i == 14) utime = std::stol(f);
    if (i == 15) stime = std::stol(f);
  }
  return (utime + stime) * 1000 / sysconf(_SC_CLK_TCK);
}

PtyPair::PtyPair(const std::string& dir) : callerPath_(dir + "/ttyA"), doorPath_(dir + "/ttyB") {
  pid_ = fork();
  if (pid_ == 0) {
    const int nul = open("/dev/null", O_RDWR);
    dup2(nul, 0);
    dup2(nul, 1);
    dup2(nul, 2);
    const std::string a = "pty,raw,echo=0,wait-slave,link=" + callerPath_;
    const std::string b = "pty,raw,echo=0,wait-slave,link=" + doorPath_;
    // With wait-slave socat halts at the first pty until its slave is opened, so ttyB appears only
    // after ttyA is in use.
    execlp("socat", "socat", "-t", "0.05", a.c_str(), b.c_str(), static_cast<char*>(nullptr));
    // Reached only if socat could not be started; _exit keeps the child from running the test
    // program's exit handlers or flushing its copied buffers.
    _exit(127);
  }
}

PtyPair::~PtyPair() {
  // After a failed fork pid_ is -1, and kill(-1) would signal every process the user may signal.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

bool PtyPair::WaitForCallerSide(int timeoutMs) const { return WaitForPath(callerPath_, timeoutMs); }
bool PtyPair::WaitForDoorSide(int timeoutMs) const { return WaitForPath(doorPath_, timeoutMs); }

// The call that finds socat ended also reaps it; later calls get -1, which reads as not running
// too.
bool PtyPair::SocatRunning() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

int OpenRawTty(const std::string& path) {
  // O_NOCTTY keeps the pty from becoming the test's controlling terminal; O_CLOEXEC keeps programs
  // started later from holding the line open after the caller hangs up.
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  termios t{};
  if (tcgetattr(fd, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
  }
  return fd;
}

}  // namespace remote_test
