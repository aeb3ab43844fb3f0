// The host lines under the UARTs: carrier, flow, back-pressure, modem
// control, signals, children and the program end, against real peers.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/core/host_wait.h"
#include "platform/core/runtime.h"
#include "platform/lines/host_line.h"
#include "platform/lines/line_settings.h"
#include "platform/pc/io_ports.h"
#include "tests/support/files.h"
#include "tests/support/session.h"
#include "tests/support/serial_fixture.h"

// Drives an emulated UART through its I/O ports and checks what a real peer sees: a socket, a pty,
// a socat pair, a child process or a serial tty. The peer is made and named as a COM line first,
// then OpenUart or plain register writes set the port up. Out puts bytes in THR and modem bits in
// MCR, HostWait lets the host side act, and In reads the result back from LSR, RBR and MSR.
// Hardware state outlives a case, so tests that put a new line under COM1 for each case call
// ResetPcHardwareForTest in between.
extern char** environ;

namespace serial_test {
namespace {

using platform::HostWait;

// Bit 7 of MSR is DCD. On a UART, reading MSR also clears its change bits, so a test that checks
// DDCD must read the register itself before calling this.
bool Dcd() { return (In(Com1, Msr) & 0x80) != 0; }

// Reads what COM1 has received until nothing more comes in a host wait.
std::string ReceiveAll(int maxWaits = 50) {
  std::string got;
  for (int i = 0; i < maxWaits; ++i) {
    const std::size_t before = got.size();
    while ((In(Com1, Lsr) & 0x01) != 0) got += static_cast<char>(In(Com1, Rbr));
    // No pause while bytes are still coming, 20 ms once a round has read nothing. A silent line
    // waits 0, 20, 20 and 20 ms, then the loop ends at i = 3.
    HostWait(got.size() == before && i > 0 ? 20 : 0);
    // The second LSR look catches a byte that the wait just brought in; leaving without it would
    // lose the end of the input.
    if (got.size() == before && (In(Com1, Lsr) & 0x01) == 0 && i > 2) break;
  }
  return got;
}

class HostLines : public SerialTest {};

// Only a terminal device that the board named or handed over may have a
// modem behind it to be told to hang up; telnet on it, a socket, or no line
// at all has none.
TEST_F(HostLines, OnlyATerminalDeviceMayHaveAModem) {
  const Pty pty = OpenPty();
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  const std::string slaveFd = "fd:" + std::to_string(pty.slave);
  const struct {
    std::string setting;
    bool modem;
  } cases[] = {
      {pty.slavePath, true},
      {slaveFd, true},
      {"telnet:" + slaveFd, false},
      {"telnet:" + pty.slavePath, false},
      {"fd:" + std::to_string(sv[0]), false},
      {"fd:", false},
  };
  for (const auto& c : cases) {
    platform::ResetPcHardwareForTest();
    NameLine(1, c.setting);
    OpenUart(Com1, 0);
    HostWait(0);
    EXPECT_EQ(platform::LineMayHaveModem(1), c.modem) << c.setting;
  }
  platform::ResetPcHardwareForTest();
  close(sv[0]);
  close(sv[1]);
  close(pty.slave);
  close(pty.master);
}

TEST_F(HostLines, PeerThatHangsUpDropsDcd) {
  struct Case {
    const char* name;
    int (*setUp)(int& peer);  // names COM1's line, returns the peer to close
  };
  const Case cases[] = {
      {"socket", [](int& peer) { return peer = SocketPeer(1); }},
      {"pty slave, master closes",
       [](int& peer) {
         Pty p = OpenPty();
         NameLine(1, p.slavePath);
         close(p.slave);
         return peer = p.master;
       }},
      {"pty master, slave closes",
       [](int& peer) {
         // On Linux a pty master reports the hang-up when the last slave descriptor closes, so the
         // test must hold the one slave there is.
         Pty p = OpenPty();
         NameLine(1, "fd:" + std::to_string(p.master));
         return peer = p.slave;
       }},
  };
  for (const Case& c : cases) {
    platform::ResetPcHardwareForTest();
    int peer = -1;
    c.setUp(peer);
    OpenUart(Com1, 0);
    HostWait(0);
    // B0h is DCD (80h), DSR (20h) and CTS (10h). This read also clears the change bits left from
    // connecting, so DDCD below can come from the hang-up alone.
    EXPECT_EQ(In(Com1, Msr) & 0xB0, 0xB0) << c.name << ": connected";
    WriteAll(peer, "bye");
    HostWait(50);
    close(peer);
    // Bytes sent before the hang-up must still reach the program, though the peer is already
    // closed when they are read.
    EXPECT_EQ(ReceiveAll(), "bye") << c.name;
    EXPECT_EQ(In(Com1, Msr) & 0xB8, 0x38) << c.name << ": DCD off (DDCD), CTS and DSR on";
    // poll reports a hung-up descriptor as ready at once, every time. The 20 waits last about 200
    // ms, so a wait that kept polling it would burn more than the 100 ms allowed.
    const long cpu = CpuMs();
    for (int i = 0; i < 20; ++i) HostWait(10);
    EXPECT_LT(CpuMs() - cpu, 100) << c.name << ": a dead line must not make waits spin";
    Out(Com1, Thr, 'x');
    HostWait(0);
    // 60h is THR empty and transmitter empty: a driver that waits for THRE before each byte does
    // not hang on a dead line.
    EXPECT_EQ(In(Com1, Lsr), 0x60) << c.name << ": output to a dead line goes nowhere";
  }
}

TEST_F(HostLines, SocatPtyPair) {
  testing_support::TempDir dir;
  const std::string a = dir / "ttyA", b = dir / "ttyB";
  pid_t socat = -1;
  const std::string left = "pty,raw,echo=0,link=" + a + ",wait-slave";
  const std::string right = "pty,raw,echo=0,link=" + b + ",wait-slave";
  const char* argv[] = {"socat", "-t", "0.05", left.c_str(), right.c_str(), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  const int spawned = posix_spawnp(&socat, "socat", &fa, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (spawned != 0) GTEST_SKIP() << "socat is not installed";
  // socat ends by itself once ttyA's holder lets go; on a failure it is ended here.
  struct Reap {
    pid_t pid;
    ~Reap() {
      int status = 0;
      // With WNOHANG, 0 means that socat still runs. The signal goes out in that case alone,
      // because the number of a child already reaped may belong to another process.
      if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGTERM);
        waitpid(pid, &status, 0);
      }
    }
  } reap{socat};
  // wait-slave: socat makes ttyB only once the door has opened ttyA.
  auto waitFor = [](const std::string& path) {
    struct stat st {};
    testing_support::WaitUntil([&] { return stat(path.c_str(), &st) == 0; });
  };
  waitFor(a);
  NameLine(1, a);
  OpenUart(Com1, 0);
  waitFor(b);
  const int caller = open(b.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(caller, 0);
  termios t{};
  tcgetattr(caller, &t);
  // In canonical mode the tty would hold input back until a line end, and the "ok\xFF" sent below
  // has none.
  cfmakeraw(&t);
  tcsetattr(caller, TCSANOW, &t);
  WriteAll(caller, "hello\r\n");
  // socat notices a wait-slave side being opened only on its next look.
  std::string got;
  for (int i = 0; i < 500 && got.size() < 7; ++i) {
    HostWait(10);
    while ((In(Com1, Lsr) & 0x01) != 0) got += static_cast<char>(In(Com1, Rbr));
  }
  EXPECT_EQ(got, "hello\r\n");
  // FFh is the byte that telnet doubles. This line is plain, so three bytes must arrive, not four.
  for (char ch : std::string("ok\xFF")) {
    Out(Com1, Thr, static_cast<std::uint8_t>(ch));
  }
  std::string back;
  for (int i = 0; i < 100 && back.size() < 3; ++i) {
    HostWait(10);
    back += Drain(caller);
  }
  EXPECT_EQ(back, "ok\xFF");
  close(caller);
  // Closing the caller's end reaches COM1 by way of socat, which has to notice it and end first,
  // so DCD gets up to 100 waits of 20 ms to drop.
  for (int i = 0; i < 100 && Dcd(); ++i) HostWait(20);
  EXPECT_FALSE(Dcd()) << "the far side went away";
}

TEST_F(HostLines, RtsLowStopsReadingAndNothingIsLost) {
  const int peer = SocketPeer(1);
  // The setting has the form "fd:N", and + 3 skips the "fd:". SocketPeer must have run before,
  // since it sets the variable.
  const int doorFd = std::atoi(std::getenv("KIOSKA_COM1") + 3);
  OpenUart(Com1, 0);
  Out(Com1, Mcr, 0x09);  // RTS low
  std::string sent;
  // Each run of 26 letters starts one letter later, three runs in turn: i = 0 gives 'a', 26 gives
  // 'b', 52 gives 'c', 78 'a' again. A lost block of 26 bytes therefore shows, which a plain
  // alphabet would hide.
  for (int i = 0; sent.size() < 300000; ++i) sent += static_cast<char>('a' + i % 26 + (i / 26) % 3);
  std::size_t done = 0;
  std::string got;
  const long cpu = CpuMs();
  for (int round = 0; round < 20; ++round) {
    // A short or refused write leaves done at what the kernel took; the rest is tried again in a
    // later round.
    const ssize_t n = write(peer, sent.data() + done, sent.size() - done);
    if (n > 0) done += static_cast<std::size_t>(n);
    HostWait(10);
  }
  EXPECT_LT(CpuMs() - cpu, 100) << "a held-back flood must not make waits spin";
  EXPECT_EQ(In(Com1, Lsr) & 0x01, 0) << "the modem passes nothing on while RTS is low";
  int queued = 0;
  // FIONREAD counts the bytes waiting unread at the door's end of the socket. If it equals what
  // the peer wrote, the UART side has read none of it.
  ioctl(doorFd, FIONREAD, &queued);
  EXPECT_EQ(static_cast<std::size_t>(queued), done) << "nothing was taken from the line";
  EXPECT_LT(done, sent.size()) << "the peer was held back by the kernel's buffers";

  // 0Bh is 09h with RTS (02h) added. DTR (01h) stays on in both values, because a host wait with
  // DTR low would hang up.
  Out(Com1, Mcr, 0x0B);
  for (int round = 0; round < 10000 && got.size() < sent.size(); ++round) {
    while ((In(Com1, Lsr) & 0x01) != 0) got += static_cast<char>(In(Com1, Rbr));
    if (done < sent.size()) {
      const ssize_t n = write(peer, sent.data() + done, sent.size() - done);
      if (n > 0) done += static_cast<std::size_t>(n);
    }
    // Pause now and then, as a driver does at three quarters full.
    Out(Com1, Mcr, round % 7 == 3 ? 0x09 : 0x0B);
    // Bytes still on their way need no pause; once all that was written has been read, the wait
    // may block for 5 ms.
    HostWait(got.size() < done ? 0 : 5);
  }
  EXPECT_EQ(got.size(), sent.size());
  EXPECT_TRUE(got == sent) << "bytes lost or out of order";
  close(peer);
}

TEST_F(HostLines, PeerThatNeverReadsStallsThrWithoutSpinning) {
  const int peer = SocketPeer(1);
  OpenUart(Com1, 0);
  std::string sent;
  int busyWaits = 0;
  // Only the stalled phase counts: filling the kernel's buffers first costs
  // what it costs (much more under the sanitizers).
  long cpu = -1;
  while (busyWaits < 30) {
    // Bit 20h of LSR is THR empty. Writing only when it is set is what a real driver does, and it
    // lets the stall show up as a busy THR.
    if ((In(Com1, Lsr) & 0x20) != 0) {
      const char ch = static_cast<char>('A' + sent.size() % 23);
      Out(Com1, Thr, static_cast<std::uint8_t>(ch));
      sent += ch;
      if (sent.size() % 512 == 0) HostWait(0);
    } else {
      // Set at the first stalled wait. The loop ends only after 30 of these, so cpu holds a real
      // start time when it is compared below.
      if (cpu < 0) cpu = CpuMs();
      HostWait(10);
      ++busyWaits;
    }
    // Without this bound, a UART that swallowed output without end would keep the loop running for
    // ever.
    ASSERT_LT(sent.size(), 10u << 20) << "THR never got busy";
  }
  // 30 waits of 10 ms: blocking costs next to nothing, spinning all of it.
  EXPECT_LT(CpuMs() - cpu, 100) << "stalled output must block, not spin";
  EXPECT_EQ(In(Com1, Lsr) & 0x60, 0) << "THR busy";
  std::string got;
  for (int i = 0; i < 2000 && got.size() < sent.size(); ++i) {
    got += Drain(peer);
    HostWait(1);
    // With THR free again, at most one byte is still missing; one more host wait lets it out.
    if ((In(Com1, Lsr) & 0x20) != 0 && got.size() + 1 >= sent.size()) HostWait(0);
  }
  EXPECT_EQ(got.size(), sent.size());
  EXPECT_TRUE(got == sent);
  EXPECT_EQ(In(Com1, Lsr), 0x60);
  close(peer);
}

TEST_F(HostLines, DtrLowAtAHostWaitHangsUp) {
  {
    const int peer = SocketPeer(1);
    OpenUart(Com1, 0);
    Out(Com1, Mcr, 0x00);
    Out(Com1, Mcr, 0x0B);
    HostWait(0);
    // Starts as the opposite of what is expected, so the check below passes only if Drain has set
    // it.
    bool eof = true;
    Drain(peer, &eof);
    EXPECT_FALSE(eof) << "MCR 0 then 0Bh with no wait between hangs nobody up";
    EXPECT_TRUE(Dcd());
    Out(Com1, Thr, 'z');
    // DTR drops right behind the 'z', with no wait between. The hang-up must not overtake that
    // byte: the peer gets "z" first and the end of the stream after it.
    Out(Com1, Mcr, 0x00);
    EXPECT_TRUE(Dcd()) << "not before the host wait";
    HostWait(0);
    EXPECT_EQ(Drain(peer, &eof), "z") << "output sent before DTR dropped arrives";
    EXPECT_TRUE(eof);
    EXPECT_FALSE(Dcd());
    close(peer);
  }
  platform::ResetPcHardwareForTest();
  {
    Pty p = OpenPty();
    NameLine(1, "fd:" + std::to_string(p.master));
    OpenUart(Com1, 0);
    Out(Com1, Mcr, 0x00);
    HostWait(0);
    char c;
    // read gives 0 at the end of the file and -1 on an error, and the check takes either.
    EXPECT_LE(read(p.slave, &c, 1), 0) << "the pty master was closed: the slave sees the hang-up";
    close(p.slave);
  }
}

TEST_F(HostLines, SighupDropsDcd) {
  const int peer = SocketPeer(1);
  // Must come before raise: the default action of SIGHUP ends the process.
  platform::InstallSignalHandlers();
  // 08h in IER enables the modem status interrupt, which the IIR check below needs.
  OpenUart(Com1, 0x08);
  HostWait(0);
  EXPECT_TRUE(Dcd());
  raise(SIGHUP);
  HostWait(0);
  // Bit 0 clear means an interrupt is pending, and ID bits 000 name modem status. IIR is read
  // before Dcd(), because reading MSR clears this interrupt.
  EXPECT_EQ(In(Com1, Iir), 0x00) << "a modem status interrupt";
  EXPECT_FALSE(Dcd());
  close(peer);
}

TEST_F(HostLines, ProgramEndWritesOutputThenAppliesTheModemLines) {
  struct Case {
    std::uint8_t finalMcr;
    bool hungUp;
  };
  for (const Case c : {Case{0x00, true}, Case{0x0B, false}}) {
    platform::ResetPcHardwareForTest();
    const int peer = SocketPeer(1);
    OpenUart(Com1, 0);
    std::string sent;
    // There is no host wait between these writes and the exit handlers, so whatever is still
    // pending must be written out by the handlers, before DTR is looked at.
    for (int i = 0; i < 3000; ++i) {
      sent += static_cast<char>('0' + i % 10);
      Out(Com1, Thr, static_cast<std::uint8_t>(sent.back()));
    }
    Out(Com1, Mcr, c.finalMcr);
    platform::RunExitHandlersForTest();
    bool eof = false;
    EXPECT_EQ(Drain(peer, &eof), sent);
    EXPECT_EQ(eof, c.hungUp) << "MCR " << int(c.finalMcr);
    close(peer);
  }
}

TEST_F(HostLines, ChildGetsTheLineWhileTheDoorTakesNothing) {
  const int peer = SocketPeer(1);
  OpenUart(Com1, 0);
  Out(Com1, Thr, '>');
  WriteAll(peer, "early");
  // Gives COM1 time to take "early" in before the line is lent, so that the child does not find it
  // there.
  HostWait(50);
  const std::vector<platform::ChildLine> lines = platform::SuspendLinesForChild();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_GT(lines[0].fd, 2);
  EXPECT_EQ(lines[0].environment, "KIOSKA_COM1=fd:" + std::to_string(lines[0].fd));
  EXPECT_EQ(Drain(peer), ">") << "pending output reached the line before the child";

  WriteAll(peer, "for the child");
  // A door that still read the line would take the child's bytes during this wait, and dd would
  // then block with nothing to read.
  HostWait(50);
  // The child reads what is for it and answers, through the descriptor its
  // KIOSKA_COM1 names.
  const std::string script =
      "n=${KIOSKA_COM1#fd:}; eval \"dd bs=13 count=1 status=none <&$n >/dev/null; printf done >&$n\"";
  // "for the child" is 13 bytes, just what dd reads with bs=13 count=1, so the child leaves
  // nothing behind.
  const char* argv[] = {"sh", "-c", script.c_str(), nullptr};
  std::vector<std::string> env = {lines[0].environment, "PATH=/usr/bin:/bin"};
  std::vector<char*> envp;
  // envp points into the strings of env, so env must not change or go away before the spawn.
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Duplicating a descriptor onto itself as a spawn action clears its close-on-exec flag in the
  // child, which keeps the number named in KIOSKA_COM1 open there.
  posix_spawn_file_actions_adddup2(&fa, lines[0].fd, lines[0].fd);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, "/bin/sh", &fa, nullptr, const_cast<char**>(argv), envp.data()), 0);
  posix_spawn_file_actions_destroy(&fa);
  int status = 0;
  // The child must have ended before the lines resume, or the door and the child would compete for
  // the same input.
  waitpid(pid, &status, 0);
  EXPECT_EQ(status, 0);
  platform::ResumeLinesAfterChild();
  EXPECT_EQ(Drain(peer), "done");
  WriteAll(peer, "late");
  EXPECT_EQ(ReceiveAll(), "earlylate") << "the door kept its own input and got nothing of the child's";
  close(peer);
}

TEST_F(HostLines, ComLineDescriptorsAreKnown) {
  const int peer = SocketPeer(2);
  const int doorFd = std::atoi(std::getenv("KIOSKA_COM2") + 3);
  EXPECT_TRUE(platform::IsComLineDescriptor(doorFd));
  const int copy = dup(doorFd);
  EXPECT_TRUE(platform::IsComLineDescriptor(copy)) << "the same socket under another number";
  EXPECT_FALSE(platform::IsComLineDescriptor(peer));
  Pty p = OpenPty();
  // No UART is opened in this test: the line is known from its setting, here a path that p.slave
  // has open under its own number.
  NameLine(3, p.slavePath);
  EXPECT_TRUE(platform::IsComLineDescriptor(p.slave));
  EXPECT_FALSE(platform::IsComLineDescriptor(p.master));
  close(copy);
  close(peer);
  close(p.master);
  close(p.slave);
}

TEST_F(HostLines, FloodIsReadInFullWhileTheDoorKeepsUp) {
  const int peer = SocketPeer(1);
  OpenUart(Com1, 0);
  std::string sent(1 << 20, '\0');
  // The i / 251 term shifts the pattern, so it does not simply repeat every 256 bytes: i = 0 gives
  // 00h, i = 256 gives 1793 & FFh = 01h.
  for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  std::size_t done = 0;
  std::string got;
  got.reserve(sent.size());
  for (int round = 0; round < 100000 && got.size() < sent.size(); ++round) {
    if (done < sent.size()) {
      const ssize_t n = write(peer, sent.data() + done, sent.size() - done);
      if (n > 0) done += static_cast<std::size_t>(n);
    }
    HostWait(0);
    while ((In(Com1, Lsr) & 0x01) != 0) got += static_cast<char>(In(Com1, Rbr));
  }
  ASSERT_EQ(got.size(), sent.size());
  EXPECT_TRUE(got == sent);
  close(peer);
}

// Only on a machine with a serial tty to spare: KIOSKA_TEST_TTY names it
// (never the console). Checks what the UART's registers do to the tty.
TEST_F(HostLines, SerialTtyGetsSpeedFramingAndModemLines) {
  const char* tty = std::getenv("KIOSKA_TEST_TTY");
  if (tty == nullptr || *tty == '\0') {
    GTEST_SKIP() << "no serial tty to test on: set KIOSKA_TEST_TTY=/dev/ttyUSB0 or the like";
  }
  // A second descriptor on the same tty, kept open to read back what the UART's registers did.
  // O_NONBLOCK keeps the open from waiting for a carrier.
  const int probe = open(tty, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  int bits = 0;
  if (probe < 0 || ioctl(probe, TIOCMGET, &bits) != 0) {
    if (probe >= 0) close(probe);
    GTEST_SKIP() << tty << " is not a serial tty with modem lines";
  }
  NameLine(1, tty);
  struct Case {
    std::uint8_t dll, lcr;
    speed_t speed;
    tcflag_t size;
    bool parity, odd, twoStops;
  };
  // The divisor divides 115200: 12 is 9600, 3 is 38400, 48 is 2400. In LCR the low two bits are
  // the word length (2 is 7 bits, 3 is 8), 04h two stop bits, 08h parity, 10h even. So 1Ah is 7
  // bits with even parity, and 0Fh is 8 bits, odd parity, two stops.
  for (const Case c : {Case{12, 0x03, B9600, CS8, false, false, false}, Case{3, 0x1A, B38400, CS7, true, false, false},
                       Case{48, 0x0F, B2400, CS8, true, true, true}}) {
    // Bit 7 opens the divisor latch, which shares its ports with the data and interrupt enable
    // registers. Writing c.lcr closes it again and sets the framing.
    Out(Com1, Lcr, 0x80);
    Out(Com1, Dll, c.dll);
    Out(Com1, Dlm, 0);
    Out(Com1, Lcr, c.lcr);
    Out(Com1, Mcr, 0x0B);
    HostWait(0);
    termios t{};
    ASSERT_EQ(tcgetattr(probe, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), c.speed);
    EXPECT_EQ(t.c_cflag & CSIZE, c.size);
    EXPECT_EQ((t.c_cflag & PARENB) != 0, c.parity);
    EXPECT_EQ((t.c_cflag & PARODD) != 0, c.odd);
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStops);
    // With HUPCL set, the last close of the tty would drop DTR and hang up the caller.
    EXPECT_EQ(t.c_cflag & HUPCL, 0u);
    ioctl(probe, TIOCMGET, &bits);
    EXPECT_EQ(bits & (TIOCM_DTR | TIOCM_RTS), TIOCM_DTR | TIOCM_RTS);
  }
  Out(Com1, Mcr, 0x08);
  HostWait(0);
  ioctl(probe, TIOCMGET, &bits);
  EXPECT_EQ(bits & (TIOCM_DTR | TIOCM_RTS), 0);
  // What hangs on the tty is not known here, so DCD is compared with the tty's own carrier bit,
  // not with a fixed value.
  EXPECT_EQ((In(Com1, Msr) & 0x80) != 0, (bits & TIOCM_CAR) != 0) << "DCD as the tty has it";
  close(probe);
}

}  // namespace
}  // namespace serial_test
