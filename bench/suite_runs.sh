#!/usr/bin/env bash
# The whole test suite run again and again as ./test.sh runs it (ctest -j8 --timeout 600 on a
# built tree, offscreen), one run after another, optionally beside busy loops and alternating
# with another tree's suite (an earlier commit's, built the same way). Each run prints the tree,
# its wall time, the load (1-minute average, /proc/loadavg) at its start and end, and green or
# the entries that failed; at the end the median wall time of each tree and the ratio of the
# medians, with the ratio of each run to the other tree's run beside it.
#
# Usage: bench/suite_runs.sh [--runs N] [--busy N] [--against DIR] [--jobs N] [build directory]
#   --runs     runs of the tree (default 10; with --against as many of each, alternating)
#   --busy     this many busy loops (sh -c 'while :; do :; done') run beside every run and are
#              ended afterwards (default 0)
#   --against  a second build directory whose suite runs before each run of the first
#   --jobs     ctest's -j (default 8)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=10 busy=0 against="" jobs=8 build=build
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift ;;
    --busy) busy="$2"; shift ;;
    --against) against="$(realpath "$2")"; shift ;;
    --jobs) jobs="$2"; shift ;;
    *) build="$1" ;;
  esac
  shift
done
build="$(realpath "$build")"
export QT_QPA_PLATFORM=offscreen
loops=()
finish() { for p in "${loops[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap finish EXIT
for ((i = 0; i < busy; i++)); do
  sh -c 'while :; do :; done' &
  loops+=($!)
done
[ "$busy" = 0 ] || sleep 20  # the load average catches up
load() { cut -d' ' -f1 /proc/loadavg; }
log="$(mktemp /tmp/qelpp-suite-XXXXXX)"
declare -A times
failures=0
one() {
  local tree="$1" from to start end failed
  from="$(load)"
  start="$(date +%s.%N)"
  if ctest --test-dir "$tree" -j "$jobs" --timeout 600 >"$log" 2>&1; then failed=""; else failed=yes; fi
  end="$(date +%s.%N)"
  to="$(load)"
  local wall
  wall="$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.1f", e - s }')"
  times[$tree]+="$wall "
  if [ -z "$failed" ]; then
    echo "$tree: $wall s, load $from -> $to, green ($(grep -o '[0-9]* tests passed.*' "$log" | head -1 | sed 's/.*out of /entries: /'))"
  else
    cp "$tree/Testing/Temporary/LastTest.log" "$log.failed.$((++failures))"
    echo "$tree: $wall s, load $from -> $to, FAILED (output in $log.failed.$failures): $(sed -n '/The following tests FAILED/,$p' "$log" | grep -E '^\s+[0-9]+ - ' | sed -E 's/^\s+[0-9]+ - //' | tr '\n' ';')"
  fi
}
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'); busy loops: $busy; ctest -j$jobs"
echo "tree: $build at $(git -C "$build/.." log -1 --format=%h 2>/dev/null || echo '?')"
[ -z "$against" ] || echo "against: $against at $(git -C "$against/.." log -1 --format=%h 2>/dev/null || echo '?')"
for ((r = 1; r <= runs; r++)); do
  [ -z "$against" ] || one "$against"
  one "$build"
done
median() { tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
m="$(echo "${times[$build]}" | median)"
echo "median $build: $m s"
if [ -n "$against" ]; then
  a="$(echo "${times[$against]}" | median)"
  echo "median $against: $a s"
  echo "ratio of the medians: $(awk -v m="$m" -v a="$a" 'BEGIN { printf "%.2f", m / a }')"
  paste -d' ' <(echo "${times[$build]}" | tr ' ' '\n' | grep .) <(echo "${times[$against]}" | tr ' ' '\n' | grep .) |
    awk '{ printf "%s%.2f", (NR > 1 ? ", " : "run by run: "), $1 / $2 } END { print "" }'
fi
rm -f "$log"
