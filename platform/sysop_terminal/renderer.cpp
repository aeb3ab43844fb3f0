// The ncursesw renderer of the emulated screen and the reader of local keys.
//
// Sections: state; colours and glyphs; drawing; input; the host-wait source;
// signals; ending; start, step aside, restore.
// Invariants: no ncurses call is made unless the renderer is active (started,
// not stepped aside, not lost); the shadow holds exactly what the terminal
// shows of the emulated screen when shadowValid is set.
#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>

#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/core/clock.h"
#include "platform/core/cp437.h"
#include "platform/core/host_wait.h"
#include "platform/core/runtime.h"
#include "platform/lines/line_settings.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/local_output.h"
#include "platform/pc/video.h"
#include "platform/sysop_terminal/renderer.h"
#include "platform/sysop_terminal/sysop_keys.h"

namespace platform {
namespace {

// ---- State ------------------------------------------------------------------

constexpr int Cells = ScreenColumns * ScreenRows;
// The shortest time between two looks at the terminal for keys outside a
// host wait.
constexpr std::int64_t KeyPollMs = 1;
// PC colour numbers as curses colours.
constexpr std::array<short, 8> PcToCurses = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                             COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

struct Renderer {
  bool started = false;
  bool ended = false;
  bool steppedAside = false;
  bool lost = false;
  bool utf8 = false;
  bool colours = false;
  bool colours16 = false;
  bool altScreen = false;
  SCREEN* screen = nullptr;
  std::array<short, 256> pairOf{};  // by fg * 16 + bg; 0 = not yet made
  short nextPair = 1;
  std::array<std::uint16_t, Cells> shadow{};
  bool shadowValid = false;
  int viewTop = 0;  // see View
  std::uint64_t drawnGeneration = 0;
  std::int64_t lastFrameMs = -FrameMs;
  std::int64_t lastKeyPollMs = -KeyPollMs;
};

Renderer& R() {
  static Renderer r;
  return r;
}

bool Active() {
  const Renderer& r = R();
  return r.started && !r.ended && !r.steppedAside && !r.lost;
}

// Set from signal handlers; read in the main flow.
volatile sig_atomic_t resized = 0;
// For the fatal-signal handler, prepared at start: the bytes that take the
// terminal out of the renderer's modes, and its original settings.
char resetBytes[256];
std::size_t resetLength = 0;
struct termios originalModes {};
volatile sig_atomic_t fatalRestore = 0;

constexpr std::array<int, 6> FatalSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT};
std::array<struct sigaction, 6> previousFatal{};
struct sigaction previousWinch {};
// ncurses installs its own handlers for these when they are at their default;
// the door's own dispositions are put back after it starts.
constexpr std::array<int, 4> KeptSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// ---- Colours and glyphs -----------------------------------------------------

short PairFor(int fg, int bg) {
  Renderer& r = R();
  if (fg == 7 && bg == 0) return 0;  // the default pair: grey on black
  const int key = fg * 16 + bg;
  if (r.pairOf[key] == 0) {
    if (r.nextPair >= COLOR_PAIRS) return 0;
    const short cf = static_cast<short>(PcToCurses[fg & 7] + (r.colours16 && (fg & 8) ? 8 : 0));
    init_pair(r.nextPair, cf, PcToCurses[bg]);
    r.pairOf[key] = r.nextPair++;
  }
  return r.pairOf[key];
}

void CellLook(std::uint8_t attribute, attr_t& attrs, short& pair) {
  const Renderer& r = R();
  int fg = attribute & 0x0F;
  const int bg = (attribute >> 4) & 0x07;
  attrs = (attribute & 0x80) != 0 ? A_BLINK : A_NORMAL;
  pair = 0;
  if (r.colours) {
    if (!r.colours16) {
      if ((fg & 8) != 0) attrs |= A_BOLD;
      fg &= 7;
    }
    pair = PairFor(fg, bg);
  } else {
    if (bg != 0) attrs |= A_REVERSE;
    if ((fg & 8) != 0) attrs |= A_BOLD;
  }
}

// ---- Drawing ----------------------------------------------------------------

void DrawCell(int column, int row, Cell cell) {
  attr_t attrs = A_NORMAL;
  short pair = 0;
  CellLook(cell.attribute, attrs, pair);
  if (R().utf8) {
    const wchar_t text[2] = {static_cast<wchar_t>(Cp437ToUnicode(cell.character)), 0};
    cchar_t cc;
    setcchar(&cc, text, attrs, pair, nullptr);
    mvwadd_wch(stdscr, row, column, &cc);
  } else {
    mvwaddch(stdscr, row, column,
             static_cast<chtype>(static_cast<unsigned char>(Cp437ToAscii(cell.character))) | attrs | COLOR_PAIR(pair));
  }
}

// The status lines at the top of the emulated screen, which a view never
// scrolls away.
constexpr int StatusRows = 3;

// Which emulated rows the terminal's rows show. With 25 rows or more, the
// screen at the top left. With fewer, the status lines stay on top and the
// rows below them are a window over the rest that always holds the cursor's
// row; the window moves only when the cursor leaves it, so text that scrolls
// at the bottom keeps the view still.
struct View {
  int rows = 0;     // terminal rows showing the screen
  int columns = 0;  // terminal columns showing the screen
  int pinned = 0;   // rows 0..pinned-1 show emulated rows 0..pinned-1
  int top = 0;      // the emulated row at terminal row pinned
  int EmulatedRow(int terminalRow) const { return terminalRow < pinned ? terminalRow : top + terminalRow - pinned; }
  // The terminal row of an emulated row, or -1 when the view does not hold it.
  int TerminalRow(int emulatedRow) const {
    if (emulatedRow < pinned) return emulatedRow;
    const int y = pinned + emulatedRow - top;
    return emulatedRow >= top && y < rows ? y : -1;
  }
};

View ViewFor(int lines, int columns, int cursorRow, int& top) {
  View v;
  v.rows = lines < ScreenRows ? lines : ScreenRows;
  v.columns = columns < ScreenColumns ? columns : ScreenColumns;
  if (v.rows >= ScreenRows || v.rows <= 0) {
    top = 0;
    return v;
  }
  v.pinned = v.rows - 1 < StatusRows ? v.rows - 1 : StatusRows;
  const int window = v.rows - v.pinned;
  if (cursorRow >= v.pinned) {
    if (cursorRow < top) top = cursorRow;
    if (cursorRow >= top + window) top = cursorRow - window + 1;
  }
  if (top < v.pinned) top = v.pinned;
  if (top > ScreenRows - window) top = ScreenRows - window;
  v.top = top;
  return v;
}

void Draw() {
  Renderer& r = R();
  const CursorPos at = Cursor();
  const View view = ViewFor(LINES, COLS, at.row, r.viewTop);
  // The shadow holds what each terminal cell shows, so a view that moves
  // redraws only the cells whose text differs.
  for (int y = 0; y < view.rows; ++y) {
    const int row = view.EmulatedRow(y);
    for (int x = 0; x < view.columns; ++x) {
      const Cell cell = ScreenCell(x, row);
      const auto word = static_cast<std::uint16_t>(cell.character | (cell.attribute << 8));
      std::uint16_t& seen = r.shadow[y * ScreenColumns + x];
      if (r.shadowValid && seen == word) continue;
      seen = word;
      DrawCell(x, y, cell);
    }
  }
  r.shadowValid = true;
  const int cursorY = view.TerminalRow(at.row);
  if (cursorY >= 0 && at.column < view.columns) {
    curs_set(1);
    wmove(stdscr, cursorY, at.column);
  } else {
    curs_set(0);
  }
  wnoutrefresh(stdscr);
  doupdate();
  r.drawnGeneration = VideoGeneration();
  r.lastFrameMs = MonotonicMs();
}

bool Dirty() {
  const Renderer& r = R();
  return !r.shadowValid || r.drawnGeneration != VideoGeneration();
}

void FollowResize();

void DrawIfDue() {
  if (!Active()) return;
  if (resized != 0) {
    FollowResize();
    return;
  }
  if (!Dirty()) return;
  if (MonotonicMs() - R().lastFrameMs < FrameMs) return;
  Draw();
}

void FollowResize() {
  resized = 0;
  struct winsize ws {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    resize_term(ws.ws_row, ws.ws_col);
  }
  wclear(stdscr);
  R().shadowValid = false;
  Draw();
}

// ---- Input ------------------------------------------------------------------

void Lose();

// Takes what the terminal has sent, as much as the keyboard has room for.
void ReadInput() {
  const int room = BiosKeyRoom();
  if (room <= 0) return;
  char buf[64];
  const std::size_t want = room < static_cast<int>(sizeof buf) ? static_cast<std::size_t>(room) : sizeof buf;
  const ssize_t n = read(STDIN_FILENO, buf, want);
  if (n > 0) {
    FeedHostKeyBytes(std::string_view(buf, static_cast<std::size_t>(n)), MonotonicMs());
  } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
    Lose();
  }
}

// The terminal's share of a wait or of a key check: what a poll of standard
// input reported (revents), then the keys decoded, a timed-out fragment taken
// as it stands, and a frame when one is due.
void TakeTerminal(short revents) {
  if ((revents & POLLIN) != 0) {
    ReadInput();
  } else if ((revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
    Lose();
  }
  if (!Active()) return;
  FeedHostKeyBytes({}, MonotonicMs());
  ExpireHostKeyBytes(MonotonicMs());
  DrawIfDue();
}

void PollInput() {
  if (!Active()) return;
  // The door asks for a key between every two characters of a listing; the
  // terminal itself is asked at most once a millisecond, which no typist can
  // tell, so output to the sysop's screen costs no system call per character.
  const std::int64_t now = MonotonicMs();
  if (now - R().lastKeyPollMs < KeyPollMs) return;
  R().lastKeyPollMs = now;
  pollfd p{STDIN_FILENO, POLLIN, 0};
  const bool ready = BiosKeyRoom() > 0 && poll(&p, 1, 0) > 0;
  TakeTerminal(ready ? p.revents : 0);
}

// ---- The host-wait source ---------------------------------------------------

class TerminalSource final : public WaitSource {
 public:
  int WaitFd() const override { return Reading() ? STDIN_FILENO : -1; }
  short WaitEvents() const override { return Reading() ? POLLIN : 0; }
  int WaitTimeoutMs() const override {
    if (!Active()) return -1;
    const std::int64_t now = MonotonicMs();
    int t = -1;
    if (Dirty()) {
      const std::int64_t left = R().lastFrameMs + FrameMs - now;
      t = left < 0 ? 0 : static_cast<int>(left);
    }
    const int k = HostKeyPendingMs(now);
    if (k >= 0 && (t < 0 || k < t)) t = k;
    return t;
  }
  void Service(short revents) override {
    if (!Active()) return;
    TakeTerminal(revents);
  }

 private:
  static bool Reading() { return Active() && BiosKeyRoom() > 0; }
};

TerminalSource source;

// ---- Signals ----------------------------------------------------------------

void OnResize(int) {
  resized = 1;
  WakeHostWait();  // a door blocked in a wait redraws at once
}

void OnFatal(int sig, siginfo_t* info, void*) {
  if (fatalRestore != 0) {
    fatalRestore = 0;
    [[maybe_unused]] ssize_t n = write(STDOUT_FILENO, resetBytes, resetLength);
    tcsetattr(STDIN_FILENO, TCSANOW, &originalModes);
  }
  for (std::size_t i = 0; i < FatalSignals.size(); ++i) {
    if (FatalSignals[i] == sig) sigaction(sig, &previousFatal[i], nullptr);
  }
  // A fault returns to the faulting instruction and meets the previous
  // disposition there; a signal that was sent is sent again.
  if (info == nullptr || info->si_code <= 0 || sig == SIGQUIT) raise(sig);
}

void AppendCapability(const char* name) {
  char* s = tigetstr(const_cast<char*>(name));
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return;
  const std::size_t n = std::strlen(s);
  if (resetLength + n > sizeof resetBytes) return;
  std::memcpy(resetBytes + resetLength, s, n);
  resetLength += n;
}

bool HasCapability(const char* name) {
  char* s = tigetstr(const_cast<char*>(name));
  return s != nullptr && s != reinterpret_cast<char*>(-1);
}

void InstallFatalHandlers() {
  struct sigaction sa {};
  sa.sa_sigaction = OnFatal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_SIGINFO;
  for (std::size_t i = 0; i < FatalSignals.size(); ++i) sigaction(FatalSignals[i], &sa, &previousFatal[i]);
  fatalRestore = 1;
}

void RemoveSignalHandlers() {
  fatalRestore = 0;
  for (std::size_t i = 0; i < FatalSignals.size(); ++i) sigaction(FatalSignals[i], &previousFatal[i], nullptr);
  sigaction(SIGWINCH, &previousWinch, nullptr);
}

// ---- Ending -----------------------------------------------------------------

void Detach() {
  RemoveWaitSource(&source);
  SetHostKeyPoll(nullptr);
  SetScreenWrittenHook(nullptr);
}

void Lose() {
  Renderer& r = R();
  if (r.lost || r.ended) return;
  r.lost = true;
  Detach();
  RemoveSignalHandlers();
}

// The last screen as text, from the top to the cursor's row: what a DOS
// screen would still show when the door has ended.
void PrintLastScreen() {
  const Renderer& r = R();
  std::string out;
  const int lastRow = Cursor().row;
  for (int y = 0; y <= lastRow; ++y) {
    std::string line;
    int used = 0;  // bytes of line up to its last non-blank cell
    for (int x = 0; x < ScreenColumns; ++x) {
      const std::uint8_t c = ScreenCell(x, y).character;
      if (r.utf8) {
        AppendUtf8(line, Cp437ToUnicode(c));
      } else {
        line += Cp437ToAscii(c);
      }
      if (c != ' ' && c != 0 && c != 0xFF) used = static_cast<int>(line.size());
    }
    out.append(line, 0, static_cast<std::size_t>(used));
    out += '\n';
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
}

void AtExitRestore() { RestoreSysopTerminal(); }

void ScreenWritten() { DrawIfDue(); }

// The terminal ncurses will drive: standard input and output a terminal of
// the sysop's (not a COM line handed over as one), with a working terminfo
// entry that can place the cursor. The handlers ncurses installs for the
// kept signals are undone: the door's own stay.
bool OpenScreen(Renderer& r) {
  if (isatty(STDIN_FILENO) == 0 || isatty(STDOUT_FILENO) == 0 || IsComLineDescriptor(STDIN_FILENO) ||
      IsComLineDescriptor(STDOUT_FILENO)) {
    return false;
  }
  std::setlocale(LC_CTYPE, "");
  r.utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  tcgetattr(STDIN_FILENO, &originalModes);

  std::array<struct sigaction, 4> kept{};
  for (std::size_t i = 0; i < KeptSignals.size(); ++i) sigaction(KeptSignals[i], nullptr, &kept[i]);
  r.screen = newterm(nullptr, stdout, stdin);
  for (std::size_t i = 0; i < KeptSignals.size(); ++i) sigaction(KeptSignals[i], &kept[i], nullptr);
  if (r.screen == nullptr) return false;
  if (!HasCapability("cup")) {  // a terminal that cannot place the cursor shows nothing useful
    endwin();
    delscreen(r.screen);
    r.screen = nullptr;
    return false;
  }
  return true;
}

// Input modes, colours, and the bytes that put the terminal back at the end.
void SetUpTerminal(Renderer& r) {
  cbreak();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  // The keys are decoded from the bytes, with the terminal's terminfo strings
  // first: ncurses' own decoding would read the terminal itself, hold bytes
  // where the host wait's poll cannot see them and sit out its escape delay
  // inside the read, with the caller's line unserviced.
  keypad(stdscr, FALSE);
  LearnTerminalKeys();
  scrollok(stdscr, FALSE);
  leaveok(stdscr, FALSE);
  // Ctrl-S, Ctrl-Q are keys, not flow control; all eight bits come through.
  struct termios modes {};
  if (tcgetattr(STDIN_FILENO, &modes) == 0) {
    modes.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ISTRIP);
    tcsetattr(STDIN_FILENO, TCSANOW, &modes);
  }
  def_prog_mode();
  if (has_colors()) {
    start_color();
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    r.colours = true;
    r.colours16 = COLORS >= 16;
  }
  r.altScreen = HasCapability("smcup");
  resetLength = 0;
  AppendCapability("sgr0");
  AppendCapability("cnorm");
  AppendCapability("rmcup");
}

// Resizes followed, the terminal restored on every end, keys and frames
// taken in the host wait.
void Attach() {
  struct sigaction sa {};
  sa.sa_handler = OnResize;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGWINCH, &sa, &previousWinch);
  InstallFatalHandlers();
  AddExitHandler(RestoreSysopTerminal);
  std::atexit(AtExitRestore);
  SetHostKeyPoll(PollInput);
  SetScreenWrittenHook(ScreenWritten);
  AddWaitSource(&source);
}

bool RingOnTerminal() {
  if (!Active()) return false;
  beep();
  return true;
}

}  // namespace

bool StartSysopTerminal() {
  Renderer& r = R();
  if (r.started) return Active();
  r.started = true;
  SetSysopBellSink(&RingOnTerminal);
  SetSysopTerminalQuery(&SysopTerminalActive);
  if (!OpenScreen(r)) {
    r.ended = true;
    return false;
  }
  SetUpTerminal(r);
  Attach();
  wclear(stdscr);
  Draw();
  return true;
}

bool SysopTerminalActive() { return Active(); }

bool SysopTerminalLost() { return R().lost; }

void StepAsideSysopTerminal() {
  if (!Active()) return;
  if (Dirty()) Draw();
  endwin();
  R().steppedAside = true;
}

void ReturnSysopTerminal() {
  Renderer& r = R();
  if (!r.started || r.ended || r.lost || !r.steppedAside) return;
  r.steppedAside = false;
  reset_prog_mode();
  clearok(curscr, TRUE);
  r.shadowValid = false;
  Draw();
}

void RestoreSysopTerminal() {
  Renderer& r = R();
  if (!r.started || r.ended) return;
  const bool drawing = Active();
  const bool wasAside = r.steppedAside;
  r.ended = true;
  if (r.lost) return;
  if (drawing) {
    Draw();
    endwin();
  }
  Detach();
  RemoveSignalHandlers();
  if (drawing || wasAside) {
    if (r.altScreen) PrintLastScreen();
  }
}

}  // namespace platform
