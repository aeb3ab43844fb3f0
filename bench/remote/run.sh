#!/bin/sh
# The real door on a socket, as a board hands it a caller: the non-stop
# quick-scan listing of a board of ADS ads (default 1,000,000: 47 MB of
# summary lines) against cat of the same bytes into a socketpair, with the
# sizes of the door's writes and its peak RSS; then the door idle at its menu
# for SECONDS (default 10): wake-ups per second and its system calls.
# Usage: bench/remote/run.sh [BUILD_DIR] [ADS] [SECONDS]   (BENCH_RUNS pairs, default 5)
set -eu
cd "$(dirname "$0")/../.."
BUILD=$(cd "${1:-build}" && pwd)
ADS=${2:-1000000}
IDLE=${3:-10}
for tool in kioska bench/remote/kioska_bench_remote bench/ads/ads_bench_generate; do
  [ -x "$BUILD/$tool" ] || { echo "build $tool in $BUILD first" >&2; exit 2; }
done
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
"$BUILD/bench/ads/ads_bench_generate" "$WORK" "$ADS"
echo "== $ADS ads"
"$BUILD/bench/remote/kioska_bench_remote" listing "$BUILD/kioska" "$WORK"
"$BUILD/bench/remote/kioska_bench_remote" idle "$BUILD/kioska" "$IDLE"
