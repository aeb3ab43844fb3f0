#!/bin/sh
# Converts 100,000 version-3 ads (and 10,000 callers) with kiocvt and copies
# the same bytes with cp, each run on fresh files in the page cache.
# Usage: bench/converter/run.sh [BUILD_DIR] [ADS] [CALLERS]
# BUILD_DIR holds kiocvt and bench/converter/kiocvt_bench_generate (default:
# build). Uses hyperfine when present, else the shell's time over 5 runs.
set -eu
cd "$(dirname "$0")/../.."
BUILD=$(cd "${1:-build}" && pwd)
ADS=${2:-100000}
CALLERS=${3:-10000}
KIOCVT=$BUILD/kiocvt
GENERATE=$BUILD/bench/converter/kiocvt_bench_generate
[ -x "$KIOCVT" ] && [ -x "$GENERATE" ] || { echo "build kiocvt and kiocvt_bench_generate in $BUILD first" >&2; exit 2; }

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir "$WORK/v3" "$WORK/run"
"$GENERATE" "$WORK/v3" "$ADS" "$CALLERS"
echo "version-3 files: $(wc -c <"$WORK/v3/KIOSKA.DAT") + $(wc -c <"$WORK/v3/KIOSKA.USR") bytes ($ADS ads, $CALLERS callers)"

# Fresh version-3 files in the run directory. kiocvt runs from elsewhere, so
# it leaves its own program file alone.
PREPARE="rm -f $WORK/run/*; cp $WORK/v3/KIOSKA.DAT $WORK/v3/KIOSKA.USR $WORK/run/"
CONVERT="cd $WORK/run && $KIOCVT >/dev/null"
COPY="cd $WORK/run && cp KIOSKA.DAT COPY.DAT && cp KIOSKA.USR COPY.USR"

if command -v hyperfine >/dev/null 2>&1; then
  hyperfine --warmup 1 --runs 10 --prepare "$PREPARE" -n kiocvt "$CONVERT" -n cp "$COPY"
else
  for name in kiocvt cp; do
    if [ $name = kiocvt ]; then cmd=$CONVERT; else cmd=$COPY; fi
    for i in 1 2 3 4 5; do
      sh -c "$PREPARE"
      /usr/bin/time -f "$name: %e s elapsed, %U s user, %S s system" sh -c "$cmd"
    done
  done
fi
sh -c "$PREPARE"
(cd "$WORK/run" && "$KIOCVT" >/dev/null)
echo "version-4 files: KIOSKA.PTR $(wc -c <"$WORK/run/KIOSKA.PTR"), KIOSKA.DAT $(wc -c <"$WORK/run/KIOSKA.DAT"), KIOSKA.USR $(wc -c <"$WORK/run/KIOSKA.USR") bytes"
