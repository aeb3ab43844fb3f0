// The benchmarks' way of putting a figure of the door beside its limit in
// one run: the two are taken in turn, door then limit, several times, so a
// drift of the machine's speed hits both; the medians and the median of the
// pairwise ratios are printed. Whole commands are run with fork and exec and
// timed from outside, their peak RSS taken from the kernel's accounting.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <functional>
#include <string>
#include <vector>

namespace bench {

inline double NowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

inline double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Run {
  double ms = 0;
  long peakKib = 0;  // the child's peak RSS (ru_maxrss)
  int status = 0;
};

// Runs argv (stdout to outPath, stderr to /dev/null) and waits for it.
inline Run RunCommand(const std::vector<std::string>& argv, const std::string& outPath = "/dev/null") {
  Run r;
  const double t0 = NowMs();
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int nul = open("/dev/null", O_RDWR);
    dup2(nul, 0);
    dup2(out, 1);
    dup2(nul, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  rusage ru{};
  wait4(pid, &r.status, 0, &ru);
  r.ms = NowMs() - t0;
  r.peakKib = ru.ru_maxrss;
  return r;
}

inline std::vector<std::string> Shell(const std::string& command) { return {"/bin/sh", "-c", command}; }

struct Comparison {
  double doorMs = 0;   // median
  double limitMs = 0;  // median
  double ratio = 0;    // median of door / limit, pair by pair
};

// A figure of the door and of its limit, taken in turn runs times (after one
// warm-up of each): prints "what: door X ms, limit Y ms, ratio Z" with the
// medians and the median of the ratios door/limit. Each function gives one
// run's milliseconds.
inline Comparison Compare(const std::string& what, int runs, const std::function<double()>& door,
                          const std::function<double()>& limit, const std::string& limitName) {
  (void)door();
  (void)limit();
  std::vector<double> d, l, ratio;
  for (int i = 0; i < runs; ++i) {
    d.push_back(door());
    l.push_back(limit());
    ratio.push_back(l.back() > 0 ? d.back() / l.back() : 0);
  }
  const double r = Median(ratio);
  std::printf("%-34s door %9.1f ms   limit (%s) %9.1f ms   ratio %.2f   (median of %d pairs; door %.1f..%.1f)\n",
              what.c_str(), Median(d), limitName.c_str(), Median(l), r, runs, *std::min_element(d.begin(), d.end()),
              *std::max_element(d.begin(), d.end()));
  std::fflush(stdout);
  return {Median(d), Median(l), r};
}

// A field of /proc/PID/FILE in its "Name: value" form ("Pss" of
// smaps_rollup), in its own unit; -1 when missing.
inline long ProcField(pid_t pid, const std::string& file, const std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(name + ":", 0) == 0) return std::atol(line.c_str() + name.size() + 1);
  }
  return -1;
}

// A field of /proc/PID/status ("VmHWM", "voluntary_ctxt_switches").
inline long ProcStatus(pid_t pid, const std::string& name) { return ProcField(pid, "status", name); }

// The CPU time a process has used so far (user and system), in ms.
inline double ProcCpuMs(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The fields after the command name (which may hold spaces) start at ')'.
  std::istringstream rest(stat.substr(stat.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::atol(field.c_str());
    if (i == 15) stime = std::atol(field.c_str());
  }
  return static_cast<double>(utime + stime) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

inline int RunsFromEnvironment(int fallback) {
  const char* v = std::getenv("BENCH_RUNS");
  return v != nullptr && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

}  // namespace bench
