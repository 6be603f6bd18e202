#!/usr/bin/env bash
# Idle load: how much CPU the real program uses with a show loaded and stopped.
#
#   bash scripts/idle-load.sh [BUILD_DIR] [SECONDS] [MODES]
#
# Runs the program of BUILD_DIR (default build) on a virtual display (Xvfb, with
# the small window manager the tests use), in a home folder of its own with the
# demo library, opens "Demo show" in the show player, waits until start-up has
# settled and then reads the CPU time the process and each of its threads used
# over SECONDS (default 60) from /proc. MODES (default "jack none"): "jack" plays
# on a JACK dummy server of its own (48 kHz, 512 frames), "none" runs without
# any audio device. Prints one line per mode:
#
#   idle cpu 3.2 % of a core with a JACK dummy server over 60 s (main 1.1, audio+read-ahead 0.3, ...)
#
# The figures are printed, never judged: the machine may be shared.
set -euo pipefail

build_dir=$(cd "${1:-build}" && pwd)
seconds=${2:-60}
modes=${3:-jack none}
root=$(cd "$(dirname "$0")/.." && pwd)
program="$build_dir/src/RazivizAvodoru"
[ -x "$program" ] || { echo "idle-load: no program at $program (build it first)" >&2; exit 1; }

work=$(mktemp -d /tmp/rav-idle.XXXXXX)
app_pid=""
jack_pid=""
run_pid=""

cleanup() {
  [ -n "$app_pid" ] && kill -TERM "$app_pid" 2>/dev/null || true
  [ -n "$run_pid" ] && wait "$run_pid" 2>/dev/null || true
  [ -n "$jack_pid" ] && kill -TERM "$jack_pid" 2>/dev/null || true
  [ -n "$jack_pid" ] && wait "$jack_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A home of its own: the user's library, settings and plug-ins stay untouched.
export HOME="$work/home"
export XDG_DATA_HOME="$HOME/.local/share"
mkdir -p "$HOME"
bash "$root/scripts/install.sh" "$build_dir" > "$work/install.log" 2>&1 \
  || { cat "$work/install.log" >&2; exit 1; }
"$build_dir/tools/rav-demo" > "$work/demo.log" 2>&1 || { cat "$work/demo.log" >&2; exit 1; }

write_settings() {
  mkdir -p "$HOME/.Vodozav"
  cat > "$HOME/.Vodozav/Vodozav.settings" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>

<PROPERTIES>
  <VALUE name="newIn19Tip" val="1"/>
  <VALUE name="gridmodeTip" val="1"/>
  <VALUE name="audioDeviceState" val="&lt;DEVICESETUP deviceType=&quot;JACK&quot; audioOutputDeviceName=&quot;system&quot; audioInputDeviceName=&quot;system&quot; audioDeviceRate=&quot;48000.0&quot; audioDeviceBufferSize=&quot;512&quot;/&gt;"/>
</PROPERTIES>
EOF
}

# utime + stime of a /proc stat line, in clock ticks (the name may hold spaces).
ticks_of() {
  local rest=${1##*) }
  local -a f
  read -r -a f <<< "$rest"
  echo $((f[11] + f[12]))
}

name_of() {
  local name=${1#*(}
  echo "${name%)*}"
}

# "TID NAME TICKS" for every thread of the process.
thread_ticks() {
  local task line
  for task in /proc/"$1"/task/*; do
    line=$(cat "$task/stat" 2>/dev/null) || continue
    echo "${task##*/} $(ticks_of "$line") $(name_of "$line" | tr ' ' '_')"
  done
}

measure() {
  local mode=$1 label
  write_settings
  export JACK_NO_START_SERVER=1
  if [ "$mode" = jack ]; then
    label="with a JACK dummy server"
    export JACK_DEFAULT_SERVER="rav-idle-$$"
    jackd -n "$JACK_DEFAULT_SERVER" --no-realtime -d dummy -r 48000 -p 512 -C 2 -P 4 > "$work/jackd.log" 2>&1 &
    jack_pid=$!
    jack_wait -w > /dev/null 2>&1 || { cat "$work/jackd.log" >&2; exit 1; }
  else
    label="without an audio device"
    # A server name nobody runs: the saved JACK device cannot open.
    export JACK_DEFAULT_SERVER="rav-idle-none-$$"
  fi

  rm -f "$work/app.pid" "$work/app.out"
  RAV_DIALOGS=console xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$root/scripts/with-window-manager.sh" \
    sh -c 'echo $$ > "$1"; shift; exec "$@"' sh "$work/app.pid" "$program" --play-show "Demo show" \
    > "$work/app.out" 2>&1 &
  run_pid=$!

  for _ in $(seq 300); do
    [ -s "$work/app.pid" ] && grep -q "^Audio" "$work/app.out" 2>/dev/null && break
    sleep 0.1
  done
  app_pid=$(cat "$work/app.pid" 2>/dev/null || true)
  [ -n "$app_pid" ] && kill -0 "$app_pid" 2>/dev/null || { cat "$work/app.out" >&2; exit 1; }

  # Start-up (the controller's window, the show's loading, the first paints) settles first.
  sleep 10

  local clk before after
  clk=$(getconf CLK_TCK)
  thread_ticks "$app_pid" > "$work/before"
  before=$(ticks_of "$(cat /proc/"$app_pid"/stat)")
  sleep "$seconds"
  thread_ticks "$app_pid" > "$work/after"
  after=$(ticks_of "$(cat /proc/"$app_pid"/stat)")

  # Per thread name: the ticks used since the first reading (threads started
  # meanwhile count whole); the main thread is the one whose id is the process's.
  local per_thread
  # Threads without a name of their own (the JACK client's audio thread, and the
  # read-ahead threads, whose names are longer than Linux keeps) carry the program's.
  local program_name
  program_name=$(tr ' ' '_' < /proc/"$app_pid"/comm)
  per_thread=$(awk -v pid="$app_pid" -v clk="$clk" -v secs="$seconds" -v unnamed="$program_name" '
    NR == FNR { seen[$1] = $2; next }
    {
      name = ($1 == pid) ? "main" : ($3 == unnamed ? "audio+read-ahead" : $3)
      used[name] += $2 - (($1 in seen) ? seen[$1] : 0)
      if (! (name in order)) { order[name] = ++n; names[n] = name }
    }
    END {
      line = ""
      for (i = 1; i <= n; ++i)
      {
        name = names[i]
        if (name != "main" && used[name] == 0) { quiet++; continue }
        line = line sprintf("%s%s %.1f", line == "" ? "" : ", ", name, 100.0 * used[name] / (clk * secs))
      }
      if (quiet > 0) line = line sprintf(", %d other threads 0.0", quiet)
      print line
    }' "$work/before" "$work/after")

  awk -v used=$((after - before)) -v clk="$clk" -v secs="$seconds" -v label="$label" -v threads="$per_thread" \
    'BEGIN { printf "idle cpu %.1f %% of a core %s over %d s (%s)\n", 100.0 * used / (clk * secs), label, secs, threads }'

  kill -TERM "$app_pid" 2>/dev/null || true
  wait "$run_pid" 2>/dev/null || true
  app_pid=""
  run_pid=""
  if [ -n "$jack_pid" ]; then
    kill -TERM "$jack_pid" 2>/dev/null || true
    wait "$jack_pid" 2>/dev/null || true
    jack_pid=""
  fi
}

for mode in $modes; do
  measure "$mode"
done
