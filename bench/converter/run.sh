#!/bin/sh
# kiocvt against cp of the same bytes, taken in turn in one run on fresh
# files in the page cache, with kiocvt's peak RSS: a version-3 board of ADS
# ads (default 1,000,000) and CALLERS callers (default 10,000).
# Usage: bench/converter/run.sh [BUILD_DIR] [ADS] [CALLERS]   (BENCH_RUNS pairs, default 5)
set -eu
cd "$(dirname "$0")/../.."
BUILD=$(cd "${1:-build}" && pwd)
ADS=${2:-1000000}
CALLERS=${3:-10000}
for tool in kiocvt bench/converter/kiocvt_bench bench/converter/kiocvt_bench_generate; do
  [ -x "$BUILD/$tool" ] || { echo "build $tool in $BUILD first" >&2; exit 2; }
done
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
"$BUILD/bench/converter/kiocvt_bench_generate" "$WORK" "$ADS" "$CALLERS"
echo "== version-3 files: $(wc -c <"$WORK/KIOSKA.DAT") + $(wc -c <"$WORK/KIOSKA.USR") bytes ($ADS ads, $CALLERS callers)"
"$BUILD/bench/converter/kiocvt_bench" "$BUILD/kiocvt" "$WORK"
