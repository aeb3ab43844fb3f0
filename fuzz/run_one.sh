#!/bin/sh
# run_one.sh TARGET SEEDS SECONDS [LOG]: one fuzz target for SECONDS from its
# seed corpus. New inputs go to a temporary corpus (the seeds in the tree are
# never written); a crash, a leak, a sanitizer report or a broken invariant
# ends it non-zero, and the input that did it is kept in the current
# directory as crash-*, leak-* or timeout-*. With LOG, libFuzzer's output goes
# there instead of the terminal.
set -u
target=$1 seeds=$2 seconds=$3 log=${4:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
set -- "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "$work" "$seeds"
if [ -n "$log" ]; then
  "$@" >"$log" 2>&1
else
  "$@"
fi
