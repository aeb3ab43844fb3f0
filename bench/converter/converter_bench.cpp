// kiocvt on a version-3 board beside cp of the same bytes, taken in turn in
// one run, each on fresh files in the page cache; and kiocvt's peak RSS.
// Usage: kiocvt_bench KIOCVT V3DIR [RUNS]; V3DIR holds KIOSKA.DAT and
// KIOSKA.USR from kiocvt_bench_generate (RUNS also from BENCH_RUNS, default 5).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/measure.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s KIOCVT V3DIR [RUNS]\n", argv[0]);
    return 2;
  }
  const std::string kiocvt = argv[1];
  const std::string from = argv[2];
  const int runs = argc > 3 ? std::atoi(argv[3]) : bench::RunsFromEnvironment(5);
  const std::string work = from + "/run";
  // Fresh version-3 files in the run directory; kiocvt runs from elsewhere, so
  // it leaves its own program file alone. The copies are written back before
  // the timed command, which then never waits on the kernel's throttling of
  // dirty pages that an earlier command left (at 1,000,000 ads that wait
  // was up to three times either side's own time).
  const std::string prepare = "rm -rf '" + work + "' && mkdir '" + work + "' && cp '" + from + "/KIOSKA.DAT' '" + from +
                              "/KIOSKA.USR' '" + work + "/' && sync";
  long peakKib = 0;
  bench::Compare(
      "kiocvt", runs,
      [&] {
        bench::RunCommand(bench::Shell(prepare));
        const bench::Run r = bench::RunCommand(bench::Shell("cd '" + work + "' && exec '" + kiocvt + "'"));
        if (r.status != 0) std::printf("kiocvt failed: status %d\n", r.status);
        peakKib = r.peakKib;
        return r.ms;
      },
      [&] {
        bench::RunCommand(bench::Shell(prepare));
        return bench::RunCommand(bench::Shell("cd '" + work + "' && cp KIOSKA.DAT COPY.DAT && cp KIOSKA.USR COPY.USR"))
            .ms;
      },
      "cp DAT USR");
  std::printf("peak RSS of kiocvt (ru_maxrss): %ld KiB\n", peakKib);
  bench::RunCommand(bench::Shell("rm -rf '" + work + "'"));
  return 0;
}
