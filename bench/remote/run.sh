#!/bin/sh
# The door sending a long listing non-stop to a caller on a socket (through
# its own SendTextBreakable and SendText, in-process) against cat of the same
# bytes into the same kind of socket; the door's system calls for it counted
# by strace; then the real door waiting at its menu.
# Usage: bench/remote/run.sh [BUILD_DIR] [BYTES] [SECONDS]
set -eu
cd "$(dirname "$0")/../.."
BUILD=$(cd "${1:-build}" && pwd)
BYTES=${2:-16777216}
IDLE=${3:-10}
BENCH=$BUILD/bench/remote/kioska_bench_remote
[ -x "$BENCH" ] && [ -x "$BUILD/kioska" ] || { echo "build kioska and kioska_bench_remote in $BUILD first" >&2; exit 2; }
for i in 1 2 3; do
  "$BENCH" listing "$BYTES"
done
if command -v strace >/dev/null 2>&1; then
  # The door's own process only (the readers and cat are children, not followed).
  OUT=$(mktemp)
  strace -c -o "$OUT" -e trace=sendto,write,poll,recvfrom "$BENCH" listing "$BYTES" >/dev/null
  echo "system calls of the door's process for both door runs above (2 x $BYTES bytes):"
  grep -E 'sendto|poll|recvfrom|calls' "$OUT"
  rm -f "$OUT"
fi
"$BENCH" idle "$BUILD/kioska" "$IDLE"
