# Sourced by the scripts that drive the running program as a user does (live_program.sh,
# held_file_user_runs.sh, held_file_close_runs.sh): a run folder of its own (settings, data,
# log), Xvfb, qelpp started with its own data, settings and runtime folders, its main window
# found and placed, keys sent.
# The caller sets `keep` (1 keeps the run folder) and `build` (the build directory) first.

me="$(basename "$0")"
fail() { echo "$me: $*" >&2; exit 1; }

# Builds gui_ping, and qelpp unless `program` names another build of it; sets `program` and
# `gui_ping` to the binaries.
build_program_and_ping() {
  if [ -n "$program" ]; then
    cmake --build "$build" --target gui_ping >/dev/null
  else
    cmake --build "$build" --target gui_ping qelpp >/dev/null
    program="$(realpath "$build/bin/qelpp")"
  fi
  gui_ping="$(realpath "$build/bin/gui_ping")"
}

# Checks that the commands named are installed.
require_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps.sh)"
  done
}

# Waits up to $1 seconds for the command after it to succeed.
waitfor() {
  local bound=$(($(date +%s) + $1)); shift
  until "$@" >/dev/null 2>&1; do
    [ "$(date +%s)" -lt "$bound" ] || return 1
    sleep 0.2
  done
}

# A fresh run folder in `run`; what is started into `pids` ends with the script, the last first.
begin_run() {
  run="$(mktemp -d "/tmp/qelpp-$1-XXXXXX")"
  pids=()
  trap end_run EXIT
}
end_run() {
  local i n
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || continue
    # Up to 10 s for it to end (the program stores what waits first), then it is killed.
    for ((n = 0; n < 50; n++)); do
      [ "$(awk '{ print $3 }' "/proc/${pids[i]}/stat" 2>/dev/null || echo Z)" != Z ] || break
      sleep 0.2
    done
    kill -KILL "${pids[i]}" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  pids=()
  [ -n "${run:-}" ] && [ -d "$run" ] || return 0
  if [ "$keep" = 1 ]; then echo "run folder: $run"; else rm -rf "$run"; fi
  run=""
}

# The program's settings: the database $1 opened (and made) at start, expert access level, the
# unit type $2 when given. Sets `data` (the program's data folder) and `db`.
write_settings() {
  data="$run/share/Qel++"
  db="$1"
  mkdir -p "$data" "$run/config" "$run/runtime"
  chmod 700 "$run/runtime"
  printf 'autoopen\ttrue\r\ndefaultDB\t%s\r\naccesslevel\texpert\r\n' "$db" >"$data/Qel++.ini"
  [ -z "${2:-}" ] || printf 'unittype\t%s\r\n' "$2" >>"$data/Qel++.ini"
}

# A device's settings file $1 (kv.xml, mnd.xml) with the port $2 ("DEMO": the simulated one).
write_port() {
  cat >"$data/$1" <<EOF
<?xml version="1.0" encoding="UTF-8" ?>
<Parameters>
	<SingleParameters>
		<Parameter  name="COM">$2</Parameter>
	</SingleParameters>
</Parameters>
EOF
}

# Xvfb at 1600x1000 without a window manager; exports its DISPLAY.
start_xvfb() {
  exec 3>"$run/display"
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp >"$run/xvfb.log" 2>&1 &
  pids+=($!)
  exec 3>&-
  waitfor 15 test -s "$run/display" || fail "Xvfb did not start"
  export DISPLAY=":$(head -1 "$run/display")"
}

# Starts the program $1 (arguments after it) in the run's folders; its process id in `pid`.
start_program() {
  local program="$1"; shift
  XDG_DATA_HOME="$run/share" XDG_CONFIG_HOME="$run/config" XDG_RUNTIME_DIR="$run/runtime" \
    "$program" "$@" >"$run/stdout.txt" 2>&1 &
  pid=$!
  pids+=($pid)
}

# Waits for the main window whose title matches $1 (up to 60 s), puts it at 0,0 in 1600x1000;
# its id in `window`.
main_window() {
  waitfor 60 xdotool search --name "$1" || { import -window root "$run/screenshot.png"; fail "no main window titled $1"; }
  window="$(xdotool search --name "$1" | head -1)"
  xdotool windowmove "$window" 0 0 windowsize "$window" 1600 1000
  sleep 1
}

# Keys to a window (without a window manager the program's window has the focus only when given).
keys() { xdotool windowfocus "$1" 2>/dev/null || true; shift; xdotool key --delay 150 "$@"; sleep 1; }

# The machine's load, for every figure.
load() { uptime | sed 's/.*load average: //'; }
