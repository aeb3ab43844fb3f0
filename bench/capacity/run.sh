#!/bin/sh
# The capacity of one machine, side by side in one run on a board of ADS ads
# (default 200,000: a listing of 9 MB): IDLE doors at the menu (default 200),
# LISTERS callers listing non-stop at once (default 16) and a probe caller
# typing into a text field, each figure taken over SECONDS (default 10). The
# doors are pinned with taskset -c DOOR_CPUS (default 0,1); the callers' end
# with taskset -c CALLER_CPUS (default 2,3), off the doors' cores, as remote
# callers' reading costs the board's machine nothing.
# Usage: bench/capacity/run.sh [BUILD_DIR] [IDLE] [LISTERS] [SECONDS] [ADS]
set -eu
cd "$(dirname "$0")/../.."
BUILD=$(cd "${1:-build}" && pwd)
IDLE=${2:-200}
LISTERS=${3:-16}
SECONDS_EACH=${4:-10}
ADS=${5:-200000}
for tool in kioska bench/capacity/kioska_bench_capacity bench/ads/ads_bench_generate; do
  [ -x "$BUILD/$tool" ] || { echo "build $tool in $BUILD first" >&2; exit 2; }
done
command -v taskset >/dev/null || { echo "taskset (util-linux) is needed" >&2; exit 2; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
"$BUILD/bench/ads/ads_bench_generate" "$WORK" "$ADS"
echo "== $IDLE idle doors, $LISTERS listers, $ADS ads"
DOOR_CPUS=${DOOR_CPUS:-0,1} taskset -c "${CALLER_CPUS:-2,3}" \
  "$BUILD/bench/capacity/kioska_bench_capacity" "$BUILD/kioska" "$WORK" "$IDLE" "$LISTERS" "$SECONDS_EACH"
