#!/usr/bin/env bash
# What a user sees of the running program while another program holds its database file: qelpp
# under Xvfb (bench/program_run.sh), driven with xdotool as a user does; another program
# (bench/held_file_other.py, python's sqlite3) takes the file; gui_ping pings the main window
# every 20 ms and notes every window that appears. Each run reports
#   message  the time from the user's key or click to the message: the first window mapped after
#            it whose text, read off the screen with tesseract, matches "busy" (windows on the
#            way are named with their text)
#   freeze   the main window's longest freeze in that interval: the longest a ping waited for
#            the GUI thread's answer (up to 20 ms too short); "in all" adds every wait over 0.1 s
# with the machine's load, and at the start the program measured and the commit it was built
# from, so a figure can be repeated.
#
# Scenarios:
#   probe   F5 starts a measurement of the simulated probe ("DEMO"); the other program takes the
#           file 0.6 s after F5 and holds it 20 s
#   tox     the tox test (unit type vq, the simulated analyser): a sample described in "Veqtal
#           Control", the file held (20 s), then Start
#   delete  three probe rows imported from a kvf file, the first marked; the file held (20 s);
#           the list's context menu "Delete Data", OK, then Yes of the question: from Yes
#   import  the file held (20 s); File > Import > the kvf file, then OK of the air-pressure
#           question: from that OK
#   delete-after-hold  as delete, but the other program holds the file 12 s and then commits
#           100 ms every 150 ms for 20 s. In the long hold a first Delete Data, its Yes timed so
#           that the program's wait for the file (--wait-out) ends 0.6 s before the hold does,
#           is refused as busy; at once OK and the road to a second Delete Data's question (by
#           keys, about 1.5 s); the measured Yes of that question comes 1 s after the long hold
#           ended (or as soon as the question is there). Its outcome: "done" when the row is gone
#           from the database (counted with sqlite3 once the other program ends), else
#           "refused"; the freeze counts until the message or 12 s after Yes
#   all     each of them in turn
#
# Usage: bench/held_file_user_runs.sh <scenario> [--program FILE] [--runs N] [--hold-at S] [--keep] [build directory]
#   --program  measures this build of qelpp (another commit's) instead of the build directory's
#   --runs     runs of each scenario (default 3), each with a fresh program, database and display
#   --hold-at  when the other program takes the file (for 20 s), in seconds from the key or
#              click: the probe's default 0.6; below 0, before it: the default of tox, delete and
#              import, -1 (delete-after-hold has its own)
#   --reader   the other program only reads the file (an open read transaction, as a backup
#              does): the program's reads go on, its writes cannot end (tox, delete, import)
#   --wait-out how long the program measured waits for a held file before it says busy, in
#              seconds (delete-after-hold; default 0.75; 5 for the releases before 46d656c)
#   --keep     keeps each run's folder (settings, Error.log, database, ping log, screenshots)
set -euo pipefail
cd "$(dirname "$0")/.."
scenario="" program="" runs=3 holdat="" waitout=0.75 reader="" keep=0 build=build
while [ $# -gt 0 ]; do
  case "$1" in
    --program) program="$(realpath "$2")"; shift ;;
    --runs) runs="$2"; shift ;;
    --hold-at) holdat="$2"; shift ;;
    --wait-out) waitout="$2"; shift ;;
    --reader) reader=--read ;;
    --keep) keep=1 ;;
    probe | tox | delete | import | delete-after-hold | all) scenario="$1" ;;
    *) build="$1" ;;
  esac
  shift
done
[ -n "$scenario" ] || { sed -n '2,/^set -euo/p' "$0" | sed '$d;s/^# \{0,1\}//'; exit 2; }
. bench/program_run.sh
require_tools Xvfb xdotool sqlite3 import convert tesseract python3
build_program_and_ping
other="$(realpath bench/held_file_other.py)"
kvf="$(realpath fuzz/corpus/kvf/seed/probe_3_records.kvf)"

# What was measured: the binary and the commit of the source tree its build directory was made
# from, with the last commit that changed the program's own sources (all but bench/, tests/,
# fuzz/, scripts/ and the notes), files changed since, and a warning when the binary is older.
describe_program() {
  local dir cache source head last changed
  local sources=(. ':!bench' ':!tests' ':!fuzz' ':!scripts' ':!*.md')
  echo "program: $program ($(sha256sum "$program" | cut -c1-12), built $(date -r "$program" '+%F %T'))"
  dir="$(dirname "$program")"
  for cache in "$dir/CMakeCache.txt" "$dir/../CMakeCache.txt"; do [ -f "$cache" ] && break; done
  if [ -f "$cache" ] && source="$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$cache")" &&
    head="$(git -C "$source" log -1 --format=%h 2>/dev/null)"; then
    last="$(cd "$source" && git log -1 --format='%h %s' -- "${sources[@]}")"
    changed="$(cd "$source" && git status --porcelain --untracked-files=no -- "${sources[@]}" | awk '{ print $2 }' | paste -sd' ')"
    echo "built from: $source at $head; the program's sources last changed in $last${changed:+ (changed since: $changed)}"
    [ "$(date -r "$program" +%s)" -ge "$(cd "$source" && git log -1 --format=%ct -- "${sources[@]}")" ] ||
      echo "warning: the binary is older than that commit"
  else
    echo "built from: unknown (no CMakeCache.txt beside the binary)"
  fi
  echo "harness: $(git log -1 --format=%h) ($(basename "$0")), $(date '+%F %T')"
}

# The first window mapped at $1 or later whose name matches $2, within $3 s: "time id name".
next_window() { "$gui_ping" mapped "$run/ping.log" "$1" "$2" "$3"; }
# The text of window $1 as tesseract reads it off the screen, on one line. Read off the root
# window: `import -window` of a window that goes meanwhile ends every process of the group.
window_text() {
  local WINDOW X Y WIDTH HEIGHT SCREEN
  eval "$(xdotool getwindowgeometry --shell "$1" 2>/dev/null)" && [ -n "${WIDTH:-}" ] || return 0
  import -window root -crop "${WIDTH}x$HEIGHT+$X+$Y" +repage "$run/window.png" 2>/dev/null || return 0
  convert "$run/window.png" -resize 200% "$run/window2.png"
  tesseract "$run/window2.png" - 2>/dev/null | tr -s '\n ' '  ' | sed 's/ *$//'
}
now() { date +%s.%N; }
# $1 + $2 (epoch times); the seconds from now to the time $1 (0 when past).
plus() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.6f", a + b }'; }
secs_until() { awk -v t="$1" -v n="$(now)" 'BEGIN { w = t - n; printf "%.3f", (w > 0 ? w : 0) }'; }
rows() { sqlite3 -cmd '.timeout 20000' "$db" 'select count(*) from T_Measurement'; }

# The other program: takes the file at epoch time $1 for $2 s (its options after them).
hold_file() {
  python3 "$other" "$db" --at "$1" --hold "$2" "${@:3}" >"$run/other.txt" 2>"$run/other.err" &
  holder=$!
  pids+=($holder)
}
# Waits (40 s at the most) for the other program's line $1 ("held", "free"); its time.
other_says() {
  local n
  for ((n = 0; n < 2000; n++)); do
    grep -q "^$1 " "$run/other.txt" && break
    sleep 0.02
  done
  grep -q "^$1 " "$run/other.txt" || fail "the other program did not say $1: $(cat "$run/other.err")"
  awk -v w="$1" '$1 == w { print $2 }' "$run/other.txt"
}
# The file held from --hold-at until 20 s after the click: taken before the user's road to the
# click (then the click comes |holdat| s after it at the least), or at the click's time plus holdat.
hold_before_click() {
  awk -v a="$holdat" 'BEGIN { exit !(a < 0) }' || return 0
  hold_file 0 120 --until-file "$run/release" $reader
  held="$(other_says held)"
}
hold_at_click() {
  if awk -v a="$holdat" 'BEGIN { exit !(a < 0) }'; then
    sleep "$(secs_until "$(plus "$held" "${holdat#-}")")"
  fi
}
hold_after_click() {
  if awk -v a="$holdat" 'BEGIN { exit !(a < 0) }'; then
    plus "$click" 20 >"$run/release"
  else
    hold_file "$(plus "$click" "$holdat")" 20 $reader
  fi
}

# The program with its database, the simulated instrument of the unit type, the ping watcher.
start_scenario() {
  begin_run held
  case "$scenario" in
    tox) write_settings "$run/held.qdb" vq; write_port mnd.xml DEMO ;;
    *) write_settings "$run/held.qdb"; write_port kv.xml DEMO ;;
  esac
  start_xvfb
  case "$scenario" in
    probe) start_program "$program"; main_window '^Qel\+\+ - .*\[KV-' ;;
    tox) start_program "$program"; main_window '^Qel\+\+ - .*\[VQ-' ;;
    import) cp "$kvf" "$run/lake.kvf"; start_program "$program"; main_window '^Qel\+\+ - ' ;;
    delete*)
      # The rows to delete: the kvf file on the command line, imported once the database is open.
      cp "$kvf" "$run/lake.kvf"
      start_program "$program" "$run/lake.kvf"
      main_window '^Qel\+\+ - '
      waitfor 60 xdotool search --onlyvisible --name '^Air Pressure$' || fail "no air-pressure question at the import"
      keys "$(xdotool search --onlyvisible --name '^Air Pressure$' | head -1)" Return
      waitfor 60 xdotool search --onlyvisible --name '^Qel\+\+$' || fail "no message after the import"
      keys "$(xdotool search --onlyvisible --name '^Qel\+\+$' | head -1)" Return
      [ "$(rows)" = 3 ] || fail "the import did not store the three rows"
      ;;
  esac
  "$gui_ping" watch "$window" "$run/ping.log" >"$run/ping.txt" &
  pids+=($!)
  waitfor 10 grep -q '^A ' "$run/ping.log" || fail "the main window does not answer the ping"
}

# The first row marked, the list's context menu, "Delete Data" (its fourth entry), OK of the
# options: the question's window. With "fast" the windows' texts are not read on the way (the
# first road read them) and the keys come quicker.
delete_question() {
  local w since pause=0.5
  [ "${1:-}" != fast ] || pause=0.15
  xdotool mousemove --window "$window" 115 125 click 1; sleep "$pause"
  xdotool click 3; sleep "$pause"
  since="$(now)"; xdotool key --delay 40 Down Down Down Down Return
  w="$(next_window "$since" '^Delete options$' 20)" || fail "no Delete options after Delete Data"
  w="$(echo "$w" | cut -d' ' -f2)"
  if [ "${1:-}" != fast ]; then
    sleep 0.5
    case "$(window_text "$w")" in *"marked 1 out of 3"*) ;; *) fail "Delete options does not offer one marked row of three" ;; esac
  fi
  since="$(now)"; xdotool windowfocus "$w"; xdotool key Return
  w="$(next_window "$since" '^Qel\+\+$' 20)" || fail "no question after Delete options"
  w="$(echo "$w" | cut -d' ' -f2)"
  if [ "${1:-}" != fast ]; then
    sleep 0.3
    case "$(window_text "$w")" in *"delete 1 data set"*) ;; *) fail "the question is not about one data set" ;; esac
  fi
  echo "$w"
}

# The steps before the measured click; sets `click` (its time) as it makes it.
act() {
  local w since
  case "$scenario" in
    probe)
      xdotool windowfocus "$window"
      hold_before_click
      hold_at_click
      click="$(now)"; xdotool key F5
      hold_after_click
      ;;
    tox)
      waitfor 30 xdotool search --onlyvisible --name '^Veqtal Control$' || fail "no Veqtal Control"
      w="$(xdotool search --onlyvisible --name '^Veqtal Control$' | head -1)"
      xdotool windowmove "$w" 0 0; sleep 0.5
      # A sample: a text in the first field of the tab "New sample"; then Start is enabled.
      xdotool windowfocus "$w"; sleep 0.3
      xdotool mousemove --window "$w" 243 69 click --repeat 2 --delay 80 1; sleep 0.5
      xdotool windowfocus "$w"; xdotool type --delay 50 sample; keys "$w" Return Escape
      case "$(window_text "$w")" in *"waits for a sample"*) fail "the sample was not described in Veqtal Control" ;; esac
      hold_before_click
      xdotool mousemove --window "$w" 828 136
      hold_at_click
      click="$(now)"; xdotool click 1
      hold_after_click
      ;;
    import)
      hold_before_click
      since="$(now)"; keys "$window" alt+f i Return
      w="$(next_window "$since" '^Kavrelscope file import$' 20)" ||
        fail "no file dialog at File > Import"
      w="$(echo "$w" | cut -d' ' -f2)"
      since="$(now)"; xdotool windowfocus "$w"; xdotool type --delay 10 "$run/lake.kvf"; xdotool key Return
      w="$(next_window "$since" '^Air Pressure$' 20)" || fail "no air-pressure question at the import"
      w="$(echo "$w" | cut -d' ' -f2)"
      sleep 0.5; xdotool windowfocus "$w"
      hold_at_click
      click="$(now)"; xdotool key Return
      hold_after_click
      ;;
    delete*)
      [ "$scenario" != delete ] || hold_before_click
      if [ "$scenario" = delete-after-hold ]; then
        # The long hold, then the brief commits; a first Delete Data in it waits it out.
        hold_file "$(plus "$(now)" 0.5)" 12 --brief 20
        held="$(other_says held)"
        w="$(delete_question)"
        sleep "$(secs_until "$(plus "$held" "$(awk -v o="$waitout" 'BEGIN { printf "%.3f", 12 - o - 0.6 }')")")"
        since="$(now)"; xdotool windowfocus "$w"; xdotool key Return
        w="$(next_window "$since" '^Qel\+\+$' 20)" || fail "no message at the Delete Data in the long hold"
        w="$(echo "$w" | cut -d' ' -f2)"
        xdotool windowfocus "$w"; xdotool key Return
        w="$(delete_question fast)"
      else
        w="$(delete_question)"
      fi
      if [ "$scenario" = delete ]; then
        hold_at_click
      else
        # Yes 1 s after the long hold.
        sleep "$(secs_until "$(plus "$(other_says free)" 1)")"
      fi
      xdotool windowfocus "$w"
      click="$(now)"; xdotool key Return
      [ "$scenario" != delete ] || hold_after_click
      ;;
  esac
}

# One run: its line, and its figures appended to the scenario's.
run_once() {
  local from found="" text at id name end f fall outcome="" others="" ms w
  start_scenario
  act
  from="$click"
  local bound=40
  [ "$scenario" != delete-after-hold ] || bound=12
  while w="$(next_window "$from" '' "$(secs_until "$(plus "$click" "$bound")")")"; do
    read -r at id name <<<"$w"
    sleep 0.3
    text="$(window_text "$id")"
    if echo "$text" | grep -qi busy; then found="$at"; break; fi
    others+=" [${name:-untitled}: ${text:0:60}]"
    from="$(plus "$at" 0.000001)"
  done
  [ "$keep" = 0 ] || import -window root "$run/screenshot.png"
  end="${found:-$(plus "$click" "$bound")}"
  read -r f _ fall <<<"$("$gui_ping" freeze "$run/ping.log" "$click" "$end")"
  if [ "$scenario" = delete-after-hold ]; then
    wait "$holder" || true
    outcome="$(case "$(rows)" in 2) echo done ;; 3) echo refused ;; *) echo "the first Delete Data deleted" ;; esac), other program: $(awk '$1 == "brief" { print $3 " commits, " $4 " refused" }' "$run/other.txt")"
  fi
  if [ -n "$found" ]; then
    ms="$(awk -v a="$found" -v c="$click" 'BEGIN { printf "%.0f", (a - c) * 1000 }')"
    printf '%s %d/%d: message %s ms, longest freeze %s ms (%s ms in all)%s; load %s\n' "$scenario" "$1" "$runs" "$ms" "$f" "$fall" \
      "${outcome:+, $outcome}" "$(load)"
    echo "  message: ${text:0:160}"
  else
    ms=-
    printf '%s %d/%d: no busy message within %s s, longest freeze %s ms (%s ms in all)%s; load %s\n' "$scenario" "$1" "$runs" "$bound" "$f" "$fall" \
      "${outcome:+, $outcome}" "$(load)"
  fi
  [ -z "$others" ] || echo "  windows before:$others"
  awk -v c="$click" '$1 == "held" || $1 == "free" { t = t sprintf("%s%s %+.0f ms", t ? ", " : "", $1 == "held" ? "took the file" : "let it go", ($2 - c) * 1000) }
    END { print "  the other program, from the click: " t }' "$run/other.txt"
  figures+=("$ms $f${outcome:+ ${outcome%%,*}}")
  end_run
}

# Median, lowest and highest of column $1 of the figures.
spread() {
  printf '%s\n' "${figures[@]}" | awk -v k="$1" '$k != "-" { print $k }' | sort -n |
    awk '{ v[NR] = $1 } END { if (NR) printf "median %s (%s to %s)", v[int((NR + 1) / 2)], v[1], v[NR]; else printf "none" }'
}

describe_program
echo "load at the start: $(load)"
scenarios=("$scenario")
[ "$scenario" != all ] || scenarios=(probe tox delete import delete-after-hold)
given_holdat="$holdat"
for scenario in "${scenarios[@]}"; do
  holdat="${given_holdat:-$([ "$scenario" = probe ] && echo 0.6 || echo -1)}"
  figures=()
  for ((i = 1; i <= runs; i++)); do run_once "$i"; done
  echo "$scenario: message ms $(spread 1); longest freeze ms $(spread 2)$(
    [ "$scenario" != delete-after-hold ] || printf '; %s' "$(printf '%s\n' "${figures[@]}" | awk '{ print $3 }' | sort | uniq -c | tr -s ' \n' ' ')")"
done
