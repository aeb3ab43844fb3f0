#!/bin/sh
# Reads generated ad databases of 1,000, 100,000 and 1,000,000 ads (ten lines
# each) with the door's own code (ads_bench, in-process) and, over the same
# files, with grep -c and cat, so the ratio to reading the bytes shows.
# Usage: bench/ads/run.sh [BUILD_DIR] [SIZES...]
# BUILD_DIR holds bench/ads/ads_bench and ads_bench_generate (default: build).
set -eu
cd "$(dirname "$0")/../.."
BUILD=$(cd "${1:-build}" && pwd)
[ $# -gt 0 ] && shift
SIZES=${*:-1000 100000 1000000}
BENCH=$BUILD/bench/ads/ads_bench
GENERATE=$BUILD/bench/ads/ads_bench_generate
[ -x "$BENCH" ] && [ -x "$GENERATE" ] || { echo "build ads_bench and ads_bench_generate in $BUILD first" >&2; exit 2; }

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
for n in $SIZES; do
  mkdir "$WORK/$n"
  "$GENERATE" "$WORK/$n" "$n"
  echo "== $n ads: KIOSKA.PTR $(wc -c <"$WORK/$n/KIOSKA.PTR") bytes, KIOSKA.DAT $(wc -c <"$WORK/$n/KIOSKA.DAT") bytes"
  cat "$WORK/$n/KIOSKA.PTR" "$WORK/$n/KIOSKA.DAT" >/dev/null  # into the page cache
  "$BENCH" "$WORK/$n" --benchmark_min_time=1 2>/dev/null | grep -E '^(Quick|Count|Benchmark|-)'
  if command -v hyperfine >/dev/null 2>&1; then
    hyperfine -N -i --warmup 2 --runs 10 --style basic \
      -n "grep -c (PTR+DAT, as mode T reads)" "grep -c 'NOTHING MATCHES THIS' $WORK/$n/KIOSKA.PTR $WORK/$n/KIOSKA.DAT" \
      -n "cat PTR (as CountCallerAds reads)" "cat $WORK/$n/KIOSKA.PTR" 2>/dev/null |
      grep -E '^(Benchmark|  Time)' || true
  fi
  rm -rf "${WORK:?}/$n"
done
