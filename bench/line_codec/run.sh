#!/bin/sh
# Listing throughput (bytes per second the caller receives) with the telnet
# layer and the UTF-8 translation on and off, the modes in turn over several
# rounds; then the median of each and its ratio to raw.
# Usage: bench/line_codec/run.sh [BUILD_DIR] [BYTES] [ROUNDS]
set -eu
cd "$(dirname "$0")/../.."
BUILD=$(cd "${1:-build}" && pwd)
BYTES=${2:-8388608}
ROUNDS=${3:-${BENCH_RUNS:-5}}
BENCH=$BUILD/bench/line_codec/kioska_bench_line_codec
[ -x "$BENCH" ] || { echo "build kioska_bench_line_codec in $BUILD first" >&2; exit 2; }
OUT=$(mktemp)
i=0
while [ "$i" -lt "$ROUNDS" ]; do
  for mode in raw telnet utf8 telnet-utf8; do
    "$BENCH" "$mode" "$BYTES" | tee -a "$OUT"
  done
  i=$((i + 1))
done
echo "median received bytes/s over $ROUNDS rounds (ratio to raw):"
for mode in raw telnet utf8 telnet-utf8; do
  awk -v m="$mode" '$1 == m { print $(NF - 2) }' "$OUT" | sort -n | awk -v m="$mode" '
    { v[NR] = $1 } END { printf "%s %.0f\n", m, (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
done | awk '$1 == "raw" { raw = $2 } { printf "  %-12s %12.0f  %.3f\n", $1, $2, $2 / raw }'
rm -f "$OUT"
