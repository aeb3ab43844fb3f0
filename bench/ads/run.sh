#!/bin/sh
# The scan and the start-up against reading the same bytes, on generated
# boards of 1,000, 100,000 and 1,000,000 ads (ten lines each): the door's
# mode-T quick scan and its start-up walk in-process (ads_bench) beside
# grep -c and cat, then the real door from its start to the main menu beside
# cat of KIOSKA.PTR. Every line: the door's figure, the limit's, their ratio.
# Usage: bench/ads/run.sh [BUILD_DIR] [SIZES...]   (BENCH_RUNS pairs, default 7/5)
set -eu
cd "$(dirname "$0")/../.."
BUILD=$(cd "${1:-build}" && pwd)
[ $# -gt 0 ] && shift
SIZES=${*:-1000 100000 1000000}
for tool in bench/ads/ads_bench bench/ads/ads_bench_generate bench/remote/kioska_bench_remote kioska; do
  [ -x "$BUILD/$tool" ] || { echo "build $tool in $BUILD first" >&2; exit 2; }
done
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
for n in $SIZES; do
  mkdir "$WORK/$n"
  "$BUILD/bench/ads/ads_bench_generate" "$WORK/$n" "$n"
  echo "== $n ads: KIOSKA.PTR $(wc -c <"$WORK/$n/KIOSKA.PTR") bytes, KIOSKA.DAT $(wc -c <"$WORK/$n/KIOSKA.DAT") bytes"
  cat "$WORK/$n/KIOSKA.PTR" "$WORK/$n/KIOSKA.DAT" >/dev/null  # into the page cache
  "$BUILD/bench/ads/ads_bench" "$WORK/$n"
  "$BUILD/bench/remote/kioska_bench_remote" startup "$BUILD/kioska" "$WORK/$n"
  rm -rf "${WORK:?}/$n"
done
