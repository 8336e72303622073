#!/usr/bin/env bash
# The running program's CPU per stored line with a probe measuring: qelpp under Xvfb
# (1600x1000) with data and settings folders of its own, the simulated probe on a serial line
# (probe_on_line: socat joins two pseudo-terminals, a line every 400 ms), the database opened at
# start with its list; XY graph "Conc. / time" and Summary View opened through the Window menu
# and tiled (Window > Windows... > Tile), as a user does with xdotool; F5 starts the measurement.
# After the first lines it measures for the given seconds: the process's CPU (utime + stime of
# /proc/<pid>/stat, every thread, the render thread of the graph included) and its main
# thread's, divided by the rows T_Measurement gained in the interval.
#
# Usage: bench/live_program.sh [--demo] [--seconds N] [--profile FILE] [--program FILE] [--keep] [build directory]
#   --demo      the simulated probe inside the program ("DEMO" as COM, read at the 100 ms tick)
#               instead of the serial line; its CPU is then the program's
#   --seconds   the measured interval (default 60)
#   --profile   also records the process with perf (-F 2000, dwarf call graphs) into FILE (the
#               main thread: perf report --tid <the pid in the last line>)
#   --program   measures this build of qelpp (another commit's) instead of the build directory's
#   --keep      keeps the folder of the run (settings, log, database, screenshot.png)
set -euo pipefail
cd "$(dirname "$0")/.."
demo=0 seconds=60 profile="" program="" keep=0 build=build
while [ $# -gt 0 ]; do
  case "$1" in
    --demo) demo=1 ;;
    --seconds) seconds="$2"; shift ;;
    --profile) profile="$(realpath -m "$2")"; shift ;;
    --program) program="$(realpath "$2")"; shift ;;
    --keep) keep=1 ;;
    *) build="$1" ;;
  esac
  shift
done
. bench/program_run.sh
require_tools Xvfb xdotool sqlite3 socat import
cmake --build "$build" --target qelpp probe_on_line >/dev/null
[ -n "$program" ] || program="$(realpath "$build/bin/qelpp")"

begin_run live
write_settings "$run/live.qdb"
if [ "$demo" = 1 ]; then
  port=DEMO
else
  "$build/bin/probe_on_line" 400 >"$run/probe.txt" 2>"$run/probe.err" &
  pids+=($!)
  waitfor 15 test -s "$run/probe.txt" || fail "the probe's line did not come up: $(cat "$run/probe.err")"
  port="$(head -1 "$run/probe.txt")"
fi
write_port kv.xml "$port"
start_xvfb
start_program "$program"
# The main window once the database is open and the probe is identified (its unit in the title).
main_window '^Qel\+\+ - .*\[KV-'
# Window > New XYGraph Window > Conc. / time; Window > Summary View; Window > Windows... > Tile.
keys "$window" alt+w Down Down Down Down Right Return
keys "$window" alt+w Down Return
keys "$window" alt+w w
waitfor 10 xdotool search --name '^Windows$' || fail "Window > Windows... did not open"
keys "$(xdotool search --name '^Windows$' | head -1)" alt+t Return
keys "$window" F5
waitfor 60 sh -c "[ \"\$(sqlite3 -cmd '.timeout 10000' '$db' 'select count(*) from T_Measurement')\" -ge 5 ]" ||
  { import -window root "$run/screenshot.png"; fail "the measurement did not store lines"; }

rows() { sqlite3 -cmd '.timeout 10000' "$db" 'select count(*) from T_Measurement'; }
cpu() { awk '{ print $14 + $15 }' "$1"; }
ticks="$(getconf CLK_TCK)"
if [ -n "$profile" ]; then
  perf record -F 2000 --call-graph dwarf,16384 -p "$pid" -o "$profile" -- sleep "$seconds" >/dev/null 2>"$run/perf.err" &
  recorder=$!
fi
r0="$(rows)"; c0="$(cpu /proc/$pid/stat)"; m0="$(cpu /proc/$pid/task/$pid/stat)"; t0="$(date +%s.%N)"
sleep "$seconds"
r1="$(rows)"; c1="$(cpu /proc/$pid/stat)"; m1="$(cpu /proc/$pid/task/$pid/stat)"; t1="$(date +%s.%N)"
[ -z "$profile" ] || wait "$recorder" || true
import -window root "$run/screenshot.png"
lines=$((r1 - r0))
[ "$lines" -gt 0 ] || fail "no line was stored in the interval"
probe=$([ "$demo" = 1 ] && echo "DEMO inside the program" || echo "probe_on_line on $port")
awk -v n="$lines" -v c=$((c1 - c0)) -v m=$((m1 - m0)) -v hz="$ticks" -v t0="$t0" -v t1="$t1" -v probe="$probe" 'BEGIN {
  s = t1 - t0
  printf "probe: %s\n", probe
  printf "lines stored: %d in %.1f s (one every %.0f ms)\n", n, s, 1000 * s / n
  printf "cpu_ms_per_line: %.2f (main thread %.2f, %.0f %%); %.2f %% of a core\n", c * 1000 / hz / n, m * 1000 / hz / n, c ? 100 * m / c : 0, 100 * c / hz / s
}'
echo "load: $(load)"
echo "program pid: $pid"
