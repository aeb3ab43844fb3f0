#!/bin/sh
# Peak RSS (VmHWM) on a board of ADS ads (default 1,000,000), goal 4 MiB each:
#   - a remote call on a socket through the whole non-stop quick-scan listing
#     (kioska_bench_remote listing, one pair);
#   - a local call in tmux (the sysop's terminal is the caller's) through the
#     same listing, VmHWM read before it quits;
#   - kiocvt converting a version-3 board of as many ads (kiocvt_bench).
# Usage: bench/memory/run.sh [BUILD_DIR] [ADS]
set -eu
cd "$(dirname "$0")/../.."
BUILD=$(cd "${1:-build}" && pwd)
ADS=${2:-1000000}
for tool in kioska kiocvt bench/remote/kioska_bench_remote bench/ads/ads_bench_generate \
            bench/converter/kiocvt_bench bench/converter/kiocvt_bench_generate; do
  [ -x "$BUILD/$tool" ] || { echo "build $tool in $BUILD first" >&2; exit 2; }
done
command -v tmux >/dev/null || { echo "tmux is needed" >&2; exit 2; }
WORK=$(mktemp -d)
T="tmux -S $WORK/tmux.sock"
trap '$T kill-server >/dev/null 2>&1 || true; rm -rf "$WORK"' EXIT
mkdir "$WORK/board" "$WORK/v3"
"$BUILD/bench/ads/ads_bench_generate" "$WORK/board" "$ADS"

echo "== remote call, $ADS ads"
BENCH_RUNS=1 "$BUILD/bench/remote/kioska_bench_remote" listing "$BUILD/kioska" "$WORK/board" | grep -E 'VmHWM|MB/s'

echo "== local call in tmux, $ADS ads"
printf 'set -g status off\n' >"$WORK/tmux.conf"
# Waits until the pane shows the text (at most $2 seconds, default 60).
wait_for() {
  i=0
  while ! $T capture-pane -p -t door | grep -qF -- "$1"; do
    i=$((i + 1))
    [ "$i" -le $((${2:-60} * 20)) ] || { echo "no '$1' on the screen" >&2; $T capture-pane -p -t door >&2; exit 3; }
    sleep 0.05
  done
}
(cd "$WORK/board" && env -u TMUX LANG=C.UTF-8 TERM=xterm-256color KX=YES $T -f "$WORK/tmux.conf" \
  new-session -d -s door -x 80 -y 25 "exec '$BUILD/kioska' /L /NOLOG" </dev/null)
PID=$($T display -p -t door '#{pane_pid}')
wait_for "Press any key"
$T send-keys -t door x
wait_for "Enter Choice"
$T send-keys -t door 2
wait_for "[A C K T U Q]"
$T send-keys -t door a
wait_for "<ENTER>="
$T send-keys -t door 1 Enter
wait_for "onStop"
$T send-keys -t door n
wait_for "Press any key to continue" 600
echo "peak RSS of the local call (VmHWM): $(awk '/^VmHWM/ {print $2, $3}' /proc/"$PID"/status)"
$T send-keys -t door x
wait_for "Enter Choice"
$T send-keys -t door q
sleep 0.5

echo "== kiocvt, $ADS ads"
"$BUILD/bench/converter/kiocvt_bench_generate" "$WORK/v3" "$ADS" 10000
BENCH_RUNS=1 "$BUILD/bench/converter/kiocvt_bench" "$BUILD/kiocvt" "$WORK/v3" | grep -E 'peak RSS'
