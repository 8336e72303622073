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
for tool in Xvfb xdotool sqlite3 socat import; do
  command -v "$tool" >/dev/null || { echo "live_program.sh: $tool is missing (scripts/install-deps.sh)" >&2; exit 2; }
done
cmake --build "$build" --target qelpp probe_on_line >/dev/null
[ -n "$program" ] || program="$(realpath "$build/bin/qelpp")"

run="$(mktemp -d /tmp/qelpp-live-XXXXXX)"
pids=()
finish() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  if [ "$keep" = 1 ]; then echo "run folder: $run"; else rm -rf "$run"; fi
}
trap finish EXIT
fail() { echo "live_program.sh: $*" >&2; exit 1; }
# Waits up to $1 seconds for the command after it to succeed.
waitfor() {
  local bound=$(($(date +%s) + $1)); shift
  until "$@" >/dev/null 2>&1; do
    [ "$(date +%s)" -lt "$bound" ] || return 1
    sleep 0.2
  done
}

data="$run/share/Qel++"
mkdir -p "$data" "$run/config" "$run/runtime"
chmod 700 "$run/runtime"
db="$run/live.qdb"
printf 'autoopen\ttrue\r\ndefaultDB\t%s\r\naccesslevel\texpert\r\n' "$db" >"$data/Qel++.ini"
if [ "$demo" = 1 ]; then
  port=DEMO
else
  "$build/bin/probe_on_line" 400 >"$run/probe.txt" 2>"$run/probe.err" &
  pids+=($!)
  waitfor 15 test -s "$run/probe.txt" || fail "the probe's line did not come up: $(cat "$run/probe.err")"
  port="$(head -1 "$run/probe.txt")"
fi
cat >"$data/kv.xml" <<EOF
<?xml version="1.0" encoding="UTF-8" ?>
<Parameters>
	<SingleParameters>
		<Parameter  name="COM">$port</Parameter>
	</SingleParameters>
</Parameters>
EOF

exec 3>"$run/display"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp >"$run/xvfb.log" 2>&1 &
pids+=($!)
exec 3>&-
waitfor 15 test -s "$run/display" || fail "Xvfb did not start"
export DISPLAY=":$(head -1 "$run/display")"

XDG_DATA_HOME="$run/share" XDG_CONFIG_HOME="$run/config" XDG_RUNTIME_DIR="$run/runtime" \
  "$program" >"$run/stdout.txt" 2>&1 &
pid=$!
pids+=($pid)
# The main window once the database is open and the probe is identified (its unit in the title).
waitfor 60 xdotool search --name '^Qel\+\+ - .*\[KV-' || fail "the main window did not show the probe's unit"
window="$(xdotool search --name '^Qel\+\+ - .*\[KV-' | head -1)"
xdotool windowmove "$window" 0 0 windowsize "$window" 1600 1000
sleep 1
# Keys to a window (without a window manager the program's window has the focus only when given).
keys() { xdotool windowfocus "$1" 2>/dev/null || true; shift; xdotool key --delay 150 "$@"; sleep 1; }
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
echo "load: $(uptime | sed 's/.*load average: //')"
echo "program pid: $pid"
