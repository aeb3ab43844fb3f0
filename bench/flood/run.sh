#!/bin/sh
# A caller on a telnet line who floods the door and never reads: each kind
# of flood for SECONDS (default 30) against a fresh door at its menu; the
# door's peak RSS (at most 4 MiB) and the menu answering once the caller
# reads again. Exit 1 when any kind fails.
# Usage: bench/flood/run.sh [BUILD_DIR] [SECONDS] [KIOSKA] [RECOVER_SECONDS]
#   KIOSKA: another build's door, for a before-and-after; RECOVER_SECONDS
#   (default 300): how long the menu may take to answer after the flood
set -eu
cd "$(dirname "$0")/../.."
BUILD=$(cd "${1:-build}" && pwd)
SECONDS_EACH=${2:-30}
KIOSKA=${3:-$BUILD/kioska}
RECOVER=${4:-300}
for tool in bench/flood/kioska_bench_flood bench/ads/ads_bench_generate; do
  [ -x "$BUILD/$tool" ] || { echo "build $tool in $BUILD first" >&2; exit 2; }
done
[ -x "$KIOSKA" ] || { echo "no door at $KIOSKA" >&2; exit 2; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
"$BUILD/bench/ads/ads_bench_generate" "$WORK" 100 >/dev/null
status=0
for kind in toggles unknown subneg nul cr bytewise; do
  "$BUILD/bench/flood/kioska_bench_flood" "$KIOSKA" "$WORK" "$kind" "$SECONDS_EACH" "$RECOVER" || status=1
done
exit $status
