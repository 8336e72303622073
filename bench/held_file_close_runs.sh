#!/usr/bin/env bash
# File > Close or File > Exit, clicked with the mouse as a user does, of a simulated-probe session
# that measured a while and whose database another program has held for the last seconds of it:
# the time from the click to the question, from Yes to the window "The database is closing",
# and the main window's longest freeze (gui_ping pings it every 20 ms) in both intervals.
#
# One run: qelpp under its own Xvfb with a fresh data folder and database, unit type kv on the
# simulated probe ("DEMO"); F5; once two results are stored it measures PRE seconds more; then a
# python sqlite3 connection takes the file (BEGIN EXCLUSIVE) and keeps it; HELD seconds later
# the File menu is clicked and its Close (or Exit) entry; the question is answered Yes with the
# mouse. The run prints its figures, the load and how many results went into the refused file.
# Screenshots (question.png, closing.png, after.png) stay in the run folder it names.
#
# Usage: bench/held_file_close_runs.sh [--program FILE] [--pre S] [--held S] [--exit] [build directory]
#   --program  measures this build of qelpp (another commit's) instead of the build directory's
#   --pre      seconds of measuring before the hold (default 570: ten minutes in all with --held)
#   --held     seconds the file is held before the click (default 30)
#   --exit     File > Exit instead of File > Close
#   --windows3 the document in three windows: the list, an XY graph and the Summary (Window menu)
# Env: CLOSE_Y / EXIT_Y, the menu entry's height on the screen (defaults 80 and 233: a fresh data
# folder, one recent file in the File menu). The run folder keeps menu.png, the menu as clicked.
set -uo pipefail
cd "$(dirname "$0")/.."
program="" pre=570 held=30 what=close windows=1 build=build
while [ $# -gt 0 ]; do
  case "$1" in
    --program) program="$(realpath "$2")"; shift ;;
    --pre) pre="$2"; shift ;;
    --held) held="$2"; shift ;;
    --exit) what=exit ;;
    --windows3) windows=3 ;;
    *) build="$1" ;;
  esac
  shift
done
. bench/program_run.sh
require_tools Xvfb xdotool sqlite3 import python3
build_program_and_ping
echo "program: $program ($(stat -c %y "$program" | cut -d. -f1)); $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
echo "$windows window(s); measures ${pre} s, then the file is held ${held} s before File > $([ $what = close ] && echo Close || echo Exit)"

# The run folder stays: its screenshots show what the user saw.
keep=1
begin_run close
now() { date +%s.%N; }
write_settings "$run/live.qdb"
write_port kv.xml DEMO
start_xvfb
start_program "$program"
main_window '^Qel\+\+ - .*\[KV-'
if [ "$windows" = 3 ]; then
  keys "$window" alt+w Down Down Down Down Right Return
  keys "$window" alt+w Down Return
  keys "$window" alt+w w
  waitfor 10 xdotool search --name '^Windows$' && keys "$(xdotool search --name '^Windows$' | head -1)" alt+t Return
  import -window root "$run/windows.png"
fi
xdotool windowfocus "$window"; xdotool key F5; sleep 1
rows() { sqlite3 -cmd '.timeout 10000' "$db" 'select count(*) from T_Measurement'; }
measuring() { [ "$(rows)" -ge 2 ]; }
waitfor 90 measuring || { echo "no results"; import -window root "$run/fail.png"; exit 1; }
echo "measuring; results stored: $(rows)"
sleep "$pre"
stored="$(rows)"
python3 bench/held_file_other.py "$db" --at "$(now)" --hold 3600 >"$run/holder.txt" &
pids+=($!)
waitfor 10 grep -q held "$run/holder.txt"
echo "held by another program; results stored before: $stored"
sleep "$held"
dialogs() { xdotool search --onlyvisible --name '^Qel\+\+$' 2>/dev/null | sort; }
before="$(dialogs)"
"$gui_ping" watch "$window" "$run/ping.log" 20 >"$run/ping.out" 2>&1 &
pids+=($!); sleep 0.5
xdotool mousemove 14 10 click 1; sleep 0.6
import -window root "$run/menu.png"
if [ "$what" = close ]; then y=${CLOSE_Y:-80}; else y=${EXIT_Y:-233}; fi
xdotool mousemove 40 "$y"; sleep 0.3
t0=$(now); xdotool click 1
q=""
for i in $(seq 1 600); do
  n="$(comm -13 <(echo "$before") <(dialogs) | head -1)"
  if [ -n "$n" ]; then q="$n"; break; fi
  sleep 0.1
done
t1=$(now)
[ -n "$q" ] || { echo "no question"; import -window root "$run/noq.png"; exit 1; }
import -window root "$run/question.png"
sleep 0.3
eval "$(xdotool getwindowgeometry --shell "$q")"
xdotool mousemove $((X + WIDTH - 137)) $((Y + HEIGHT - 24)); sleep 0.3
t2=$(now); xdotool click 1
c=""
for i in $(seq 1 600); do
  n="$(comm -13 <(echo "$before"; echo "$q") <(dialogs) | head -1)"
  if [ -n "$n" ]; then c="$n"; break; fi
  sleep 0.1
done
import -window root "$run/closing.png"
[ -n "$c" ] || echo "no closing window"
sleep 9
import -window root "$run/after.png"
echo "freeze from the click to the question: $("$gui_ping" freeze "$run/ping.log" "$t0" "$t1")"
echo "freeze in the 8 s after Yes: $("$gui_ping" freeze "$run/ping.log" "$t2" "$(awk -v c="$t2" 'BEGIN{printf "%.3f", c+8}')")"
# The windows' own times, as the X server mapped them (gui_ping's log).
awk -v a="$t0" -v c="$t2" '$1=="M" && $4=="n" && $2>=a && !q {q=$2} $1=="M" && $4=="n" && $2>=c && !w {w=$2; win=$3} $1=="U" && w && $3==win && !u {u=$2} END {printf "question %.3f s after the click; closing window %.3f s after Yes, shown %.2f s\n", q-a, w-c, u-w}' "$run/ping.log"
echo "load: $(load)"
echo "results kept in the refused file: $(grep -c . "$db.refused.txt" 2>/dev/null || echo 0)"
