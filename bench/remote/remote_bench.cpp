// Remote output and waiting, measured.
//
//   kioska_bench_remote listing [BYTES]   the door's output path over a socket
//   kioska_bench_remote idle KIOSKA [SECONDS]  CPU of a door waiting at the menu
//
// listing: a paged listing (lines of 77 characters and CR LF) sent non-stop,
// line by line, through the door's own SendTextBreakable and SendText to a
// caller on a socketpair (KIOSKA_COM1=fd:N) who reads as fast as it can; then
// cat of the same bytes into the same kind of socket. For each: bytes per
// second and CPU; the door's host waits; cat's write calls (/proc/PID/io).
//
// idle: starts the real door on a socketpair, presses a key at the greeting,
// and measures the CPU time and the wake-ups (voluntary context switches) of
// the door while it waits SECONDS (default 10) at the menu prompt.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "call/door_info.h"
#include "common/clock_text.h"
#include "platform/host_wait.h"
#include "terminal/caller_io.h"
#include "terminal/local_screen.h"
#include "terminal/serial_driver.h"

namespace {

double NowSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A field of /proc/PID/io ("syscw", "wchar") or /proc/PID/status.
long ProcField(pid_t pid, const char* file, const std::string& name) {
  std::ifstream in("/proc/" + (pid == 0 ? std::string("self") : std::to_string(pid)) + "/" + file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(name + ":", 0) == 0) return std::stol(line.substr(name.size() + 1));
  }
  return -1;
}

long CpuMs(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream f(all.substr(all.rfind(')') + 2));
  std::string v;
  long ut = 0, st = 0;
  for (int i = 3; i <= 15 && f >> v; ++i) {
    if (i == 14) ut = std::stol(v);
    if (i == 15) st = std::stol(v);
  }
  return (ut + st) * 1000 / sysconf(_SC_CLK_TCK);
}

// A caller that reads everything and discards it; exits with 0 when it got
// expect bytes (or the line closed after them).
pid_t StartReader(int fd, long expect) {
  const pid_t pid = fork();
  if (pid == 0) {
    static char buf[1 << 16];
    long got = 0;
    while (got < expect) {
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) break;
      got += n;
    }
    _exit(got >= expect ? 0 : 1);
  }
  return pid;
}

std::string ListingText(long bytes) {
  std::string s;
  s.reserve(static_cast<std::size_t>(bytes) + 80);
  for (long i = 0; static_cast<long>(s.size()) < bytes; ++i) {
    s += std::string(76, static_cast<char>('A' + i % 26)) + std::to_string(i % 10) + "\r\n";
  }
  return s;
}

// writes < 0: not counted here (the door sends with send(2), which
// /proc/PID/io does not count; run.sh counts its calls with strace).
void Report(const char* name, long bytes, double seconds, long writes, long waits, long cpuMs) {
  std::printf("%-22s %10ld bytes %7.3f s %8.1f MB/s %6ld ms CPU", name, bytes, seconds, bytes / seconds / 1e6, cpuMs);
  if (writes >= 0) std::printf("  %ld writes, %.0f bytes/write", writes, writes > 0 ? double(bytes) / writes : 0.0);
  if (waits >= 0) std::printf("  %ld host waits", waits);
  std::printf("\n");
}

long SelfCpuMs() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000L + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1000L;
}

// The door's side: the port opened as the door opens it, on one end of a
// socketpair; the text sent line by line.
void DoorSend(const std::string& text, bool breakable) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) std::exit(2);
  const pid_t reader = StartReader(sv[0], static_cast<long>(text.size()));
  close(sv[0]);
  setenv("KIOSKA_COM1", ("fd:" + std::to_string(sv[1])).c_str(), 1);
  terminal::ComDriverStartUp();
  call::DoorInfo.thisTime = 600;
  call::DoorInfo.timeOn = common::SecondsSinceMidnight();
  call::DoorInfo.dteLock = true;
  call::PortNumber = 1;
  terminal::OpenCallerPort(1, 38400, 8, 1, 'N');

  const long waits0 = platform::HostWaitCount();
  const long cpu0 = SelfCpuMs();
  const double t0 = NowSeconds();
  for (std::size_t at = 0; at < text.size(); at += 79) {
    const std::string_view line = std::string_view(text).substr(at, 79);
    if (breakable) {
      terminal::SendTextBreakable(1, line);
    } else {
      terminal::SendText(1, line);
    }
  }
  terminal::ComCloseKeepLine(1);  // drains what the driver still holds
  platform::HostWait(0);          // and the host buffer reaches the socket
  int status = 0;
  waitpid(reader, &status, 0);
  const double seconds = NowSeconds() - t0;
  Report(breakable ? "door SendTextBreakable" : "door SendText", static_cast<long>(text.size()), seconds,
         -1, platform::HostWaitCount() - waits0, SelfCpuMs() - cpu0);
  if (status != 0) std::printf("  (the caller did not get every byte)\n");
  close(sv[1]);
}

void CatSend(const std::string& text) {
  char path[] = "/tmp/kioska-bench-XXXXXX";
  const int f = mkstemp(path);
  if (f < 0 || write(f, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::exit(2);
  close(f);
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) std::exit(2);
  const pid_t reader = StartReader(sv[0], static_cast<long>(text.size()));
  close(sv[0]);
  const double t0 = NowSeconds();
  const pid_t cat = fork();
  if (cat == 0) {
    dup2(sv[1], 1);
    execlp("cat", "cat", path, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(sv[1]);
  // Leave cat a zombie for a moment: its /proc/PID/io still holds the counts.
  siginfo_t info{};
  waitid(P_PID, static_cast<id_t>(cat), &info, WEXITED | WNOWAIT);
  const long writes = ProcField(cat, "io", "syscw");
  const long cpu = CpuMs(cat);
  waitpid(cat, nullptr, 0);
  waitpid(reader, nullptr, 0);
  Report("cat", static_cast<long>(text.size()), NowSeconds() - t0, writes, -1, cpu);
  unlink(path);
}

int Listing(long bytes) {
  const std::string text = ListingText(bytes);
  terminal::InitLocalScreen();
  DoorSend(text, true);
  DoorSend(text, false);
  CatSend(text);
  return 0;
}

int Idle(const char* kioska, int seconds) {
  char dir[] = "/tmp/kioska-bench-XXXXXX";
  if (mkdtemp(dir) == nullptr) return 2;
  time_t t = time(nullptr);
  struct tm tm {};
  localtime_r(&t, &tm);
  std::ofstream info(std::string(dir) + "/SFDOORS.DAT", std::ios::binary);
  const std::string lines[] = {"1", "Bench Caller", "Bench Caller", "Bench", "38400", "1", "60", "0", "", "FALSE",
                               "10", "0", "0", "60", std::to_string((tm.tm_hour * 60 + tm.tm_min) * 60 + tm.tm_sec),
                               "0", "FALSE", "FALSE", "TRUE", "38400", "FALSE", "1", "1", "1"};
  for (const std::string& l : lines) info << l << "\r\n";
  info.close();
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return 2;
  const pid_t door = fork();
  if (door == 0) {
    if (chdir(dir) != 0) _exit(126);
    dup2(sv[1], 10);
    const int nul = open("/dev/null", O_RDWR);
    dup2(nul, 0);
    dup2(nul, 1);
    dup2(nul, 2);
    setenv("KIOSKA_COM1", "fd:10", 1);
    execl(kioska, kioska, "/NOLOG", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(sv[1]);
  std::string got;
  auto waitFor = [&](const std::string& needle) {
    const double end = NowSeconds() + 10;
    char buf[4096];
    while (got.find(needle) == std::string::npos && NowSeconds() < end) {
      pollfd p{sv[0], POLLIN, 0};
      if (poll(&p, 1, 100) > 0) {
        const ssize_t n = read(sv[0], buf, sizeof buf);
        if (n <= 0) return false;
        got.append(buf, static_cast<std::size_t>(n));
      }
    }
    return got.find(needle) != std::string::npos;
  };
  if (!waitFor("Press any key")) return 3;
  if (write(sv[0], "x", 1) != 1) return 3;
  if (!waitFor("Enter Choice")) return 3;
  const long cpu0 = CpuMs(door);
  const long wakes0 = ProcField(door, "status", "voluntary_ctxt_switches");
  sleep(static_cast<unsigned>(seconds));
  const long cpu = CpuMs(door) - cpu0;
  const long wakes = ProcField(door, "status", "voluntary_ctxt_switches") - wakes0;
  std::printf("door waiting at the menu for %d s: %ld ms CPU, %ld wake-ups (%.1f per second)\n", seconds, cpu, wakes,
              double(wakes) / seconds);
  if (write(sv[0], "q", 1) != 1) return 3;
  waitFor("One second please");
  int status = 0;
  waitpid(door, &status, 0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "listing") return Listing(argc > 2 ? std::atol(argv[2]) : 16L << 20);
  if (mode == "idle" && argc > 2) return Idle(argv[2], argc > 3 ? std::atoi(argv[3]) : 10);
  std::fprintf(stderr, "usage: %s listing [BYTES] | idle KIOSKA [SECONDS]\n", argv[0]);
  return 2;
}
