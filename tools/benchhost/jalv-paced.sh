#!/usr/bin/env bash
# The peers and our LV2 in a real host: jalv on a dummy JACK server (48 kHz,
# periods of 512), the three loads of veltrane-benchhost (no notes, a ten-key
# chord, all 61 keys; our instrument with every section on through a saved
# state), and one table: the real-time factor, audio seconds per CPU second
# of the jalv process (all its threads), from one run of every cell.
#
# usage: jalv-paced.sh [--repeats N] [--scale X] [--other NAME=LV2_BUNDLE] BENCHHOST OUR_LV2_BUNDLE
#   --repeats N   runs of every cell; the table shows the best, and every run beside it (default 1)
#   --scale X     multiplies every load's length (e.g. 0.2 for a quick look)
#   --other       another build of ours as a row of its own (to compare builds)
# The older form `jalv-paced.sh BENCHHOST BUNDLE [REPEATS [NAME=BUNDLE]]` still works.
#
# Each instrument plays 61 keys of its own: setbfree's upper manual (MIDI
# channel 1) spans 36-96, synthv1 and ours are played on 29-89 (F1-F6; ours has
# no other keys). `veltrane-benchhost --probe-keys` shows that every one of them
# sounds. After each measured cell, one second of the instrument's output is
# recorded, keys still down, as proof that it played.
#
# Under the table, each thread's CPU in the best run of every cell.
#
# A last row, "host alone", is a plug-in that takes MIDI and plays nothing
# (silent.lv2 beside this script, built here with cc): what jalv and JACK cost
# by themselves with no notes, the floor under every instrument's figure.
set -euo pipefail

repeats=1
scale=1
other=""
positional=()
while [ $# -gt 0 ]; do
  case $1 in
    --repeats) repeats=$2; shift 2 ;;
    --scale) scale=$2; shift 2 ;;
    --other) other=$2; shift 2 ;;
    -h|--help) sed -n '2,24p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    --*) echo "jalv-paced: unknown option $1" >&2; exit 2 ;;
    *) positional+=("$1"); shift ;;
  esac
done
[ ${#positional[@]} -ge 2 ] || { echo "usage: jalv-paced.sh [--repeats N] [--scale X] [--other NAME=LV2_BUNDLE] BENCHHOST OUR_LV2_BUNDLE" >&2; exit 2; }
benchhost=${positional[0]}
bundle=$(cd "${positional[1]}" && pwd)
repeats=${positional[2]:-$repeats}
other=${positional[3]:-$other}
[[ $repeats =~ ^[1-9][0-9]*$ ]] || { echo "jalv-paced: --repeats wants a whole number above 0" >&2; exit 2; }
awk -v s="$scale" 'BEGIN { exit !(s + 0 > 0) }' || { echo "jalv-paced: --scale wants a number above 0" >&2; exit 2; }

export JACK_DEFAULT_SERVER="veltrane-peers-$$"
export QT_QPA_PLATFORM=offscreen

work=$(mktemp -d)
jackd_pid=""

# Stops one process of ours: an interrupt first (jalv and jackd shut down
# cleanly on it), a kill if it lingers.
stop() {
  local pid=$1 i
  kill -INT "$pid" 2>/dev/null || return 0
  for i in $(seq 30); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

cleanup() {
  for pid in ${seq_pid:-} ${jalv_pid:-} $jackd_pid; do
    stop "$pid"
  done
  exec 3>&- 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

"$benchhost" --write-lv2-state "$work/state"

# The host's floor: the silent plug-in, built into a bundle of its own.
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work/floor/silent.lv2"
cp "$here/silent.lv2/manifest.ttl" "$here/silent.lv2/silent.ttl" "$work/floor/silent.lv2/"
cc -O2 -shared -fPIC -o "$work/floor/silent.lv2/silent.so" "$here/silent.lv2/silent.c"
started=$(uptime | sed 's/^ *//')

jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 512 >"$work/jackd.log" 2>&1 &
jackd_pid=$!
jack_wait -w -t 10 >/dev/null 2>&1

# The CPU time of each thread of a process, in nanoseconds: "tid ns" lines.
thread_ns() {
  local t
  for t in /proc/"$1"/task/*; do
    echo "${t##*/} $(cut -d' ' -f1 "$t/schedstat" 2>/dev/null || echo 0)"
  done
}

# Sum of the CPU time of every thread of a process, in nanoseconds.
cpu_ns() {
  local total=0 t
  for t in /proc/"$1"/task/*/schedstat; do
    total=$((total + $(cut -d' ' -f1 "$t" 2>/dev/null || echo 0)))
  done
  echo "$total"
}

# The audio output ports of a JACK client.
audio_outputs() {
  timeout 10 jack_lsp -p -t "$1:" 2>/dev/null | awk '
    /^[^ \t]/ { port = $0; next }
    /properties:/ { output = /output/; next }
    /audio/ && output { print port }'
}

# measure NAME ARGS... -- KEYS SECONDS: sets factor to the real-time factor of
# one load and level to the RMS of the output recorded after it, in dBFS.
measure() {
  local name=$1; shift
  local args=()
  while [ "$1" != "--" ]; do args+=("$1"); shift; done
  shift
  local keys=$1 seconds=$2

  rm -f "$work/stdin"; mkfifo "$work/stdin"
  LV2_PATH="$lv2_path" jalv -n "$name" "${args[@]}" <"$work/stdin" >"$work/jalv.log" 2>&1 &
  jalv_pid=$!
  exec 3>"$work/stdin" # jalv reads commands from stdin; keep it open

  local midi_port="" i
  for i in $(seq 100); do
    # A JACK query now and then never returns; each look gets a few seconds.
    midi_port=$(timeout 5 jack_lsp -t "$name:" 2>/dev/null | grep -B1 'raw midi' | head -1 || true)
    [ -n "$midi_port" ] && break
    sleep 0.1
  done
  [ -n "$midi_port" ] || { echo "jalv-paced: $name did not start" >&2; cat "$work/jalv.log" >&2; exit 1; }
  sleep 1 # a host loads its instruments a while before the first note

  # One long loop; the keys go down a second in, after the port is connected,
  # and stay down past the recording that follows the measurement.
  local loop notes=()
  loop=$(awk -v s="$seconds" 'BEGIN { printf "%d", 48000 * (s + 30) }')
  for k in $keys; do notes+=(48000 "$k" $((loop - 48000 - 1))); done
  seq_pid=""
  if [ ${#notes[@]} -gt 0 ]; then
    jack_midiseq "$name-seq" "$loop" "${notes[@]}" >/dev/null 2>&1 &
    seq_pid=$!
    for i in $(seq 50); do timeout 5 jack_connect "$name-seq:out" "$midi_port" 2>/dev/null && break; sleep 0.05; done
  fi

  sleep 1.5 # the keys are down; half a second of warm-up
  local before after threads_before
  threads_before=$(thread_ns "$jalv_pid")
  before=$(cpu_ns "$jalv_pid")
  sleep "$seconds"
  after=$(cpu_ns "$jalv_pid")
  # Each thread's share: ms of CPU per second of audio, the busiest first
  # (JACK's process thread, where the plug-in runs, carries jalv's name).
  threads=$( { echo "$threads_before" | sed 's/^/before /'; thread_ns "$jalv_pid" | sed 's/^/after /'; } |
    awk -v s="$seconds" -v dir="/proc/$jalv_pid/task" '
      $1 == "before" { start[$2] = $3; next }
      { ms = ($3 - start[$2]) / 1e6 / s
        if (ms >= 0.01) { getline name < (dir "/" $2 "/comm"); printf "%.2f %s\n", ms, name } }' |
    sort -rn | awk '{ ms = $1; $1 = ""; sub(/^ /, ""); printf "%s%s %.2f", (NR > 1 ? ", " : ""), $0, ms }')

  local ports=() port
  while read -r port; do ports+=(--port "$port"); done < <(audio_outputs "$name")
  level="?"
  if [ ${#ports[@]} -gt 0 ] && timeout 20 jack_capture -d 1 -b 32 -f wav --no-stdin "${ports[@]}" "$work/out.wav" \
       >"$work/capture.log" 2>&1; then
    level=$(sox "$work/out.wav" -n stats 2>&1 | awk '/^RMS lev dB/ { printf "%.1f", $4 }')
    rm -f "$work/out.wav"
  fi

  [ -z "$seq_pid" ] || stop "$seq_pid"
  exec 3>&-
  stop "$jalv_pid"
  seq_pid=""; jalv_pid=""

  factor=$(awk -v ns=$((after - before)) -v s="$seconds" 'BEGIN { printf "%.1f", (ns > 0 ? s * 1e9 / ns : 0) }')
}

chord="36 43 48 52 55 60 64 67 72 76"

declare -A best all levels threads_of
# name|plug-in (URI, or -l and our state)|bundle folder searched before the system's|lowest of its 61 keys|only this load
rows=("setbfree|http://gareus.org/oss/lv2/b_synth||36|" "synthv1|http://synthv1.sourceforge.net/lv2||29|"
      "ours LV2|-l $work/state|$(dirname "$bundle")|29|")
if [ -n "$other" ]; then
  rows+=("${other%%=*}|-l $work/state|$(dirname "$(cd "${other#*=}" && pwd)")|29|")
fi
rows+=("host alone|urn:veltrane:bench:silent|$work/floor|29|no notes")
# name|keys (KEYBOARD: the instrument's 61)|seconds
loads=("no notes||20" "10 held keys, all sections|$chord|20" "all 61 keys, all sections|KEYBOARD|10")

for r in $(seq "$repeats"); do
  for row in "${rows[@]}"; do
    IFS='|' read -r name spec folder lowest only <<<"$row"
    lv2_path="${folder:+$folder:}/usr/lib/lv2"
    if [ "${spec:0:3}" = "-l " ]; then args=(-l "${spec:3}"); else args=("$spec"); fi
    for load in "${loads[@]}"; do
      IFS='|' read -r load_name keys seconds <<<"$load"
      [ -z "$only" ] || [ "$only" = "$load_name" ] || continue
      [ "$keys" = KEYBOARD ] && keys=$(seq -s ' ' "$lowest" $((lowest + 60)))
      seconds=$(awk -v s="$seconds" -v x="$scale" 'BEGIN { printf "%g", s * x }')
      measure "$(echo "$name" | tr -cd 'A-Za-z0-9')" "${args[@]}" -- "$keys" "$seconds"
      key="$name|$load_name"
      # The best run is the fastest: the rest of the machine only ever slows one down.
      if [ -z "${best[$key]:-}" ] || awk -v a="$factor" -v b="${best[$key]}" 'BEGIN { exit !(a > b) }'; then
        best[$key]=$factor
        threads_of[$key]=$threads
      fi
      all["$key"]="${all[$key]:-}${all[$key]:+, }$factor×"
      levels["$key"]="${levels[$key]:-}${levels[$key]:+, }$level"
      printf '.' >&2
    done
  done
done
echo >&2

runs=$([ "$repeats" -eq 1 ] && echo "one run" || echo "best of $repeats runs, every run in brackets")
echo "JALV on a dummy JACK server (48000 Hz, period 512): real-time factor, audio seconds per CPU second"
echo "of the whole jalv process (higher is better), $runs"
echo "uptime at the start: $started"
echo "uptime at the end:   $(uptime | sed 's/^ *//')"
echo
header="| instrument |"; rule="|---|"
for load in "${loads[@]}"; do header+=" ${load%%|*} |"; rule+="---|"; done
echo "$header"; echo "$rule"
for row in "${rows[@]}"; do
  IFS='|' read -r name spec folder lowest only <<<"$row"
  if [ -n "$only" ]; then line="| $name (a plug-in that plays nothing) |"; else line="| $name (keys $lowest-$((lowest + 60))) |"; fi
  for load in "${loads[@]}"; do
    key="$name|${load%%|*}"
    if [ -z "${best[$key]:-}" ]; then line+=" — |"; continue; fi
    cell="${best[$key]}×"
    [ "$repeats" -eq 1 ] || cell+=" (${all[$key]})"
    line+=" $cell |"
  done
  echo "$line"
done
echo
echo "output level recorded for one second after each measurement, keys still down (dBFS RMS; proof that it played):"
for row in "${rows[@]}"; do
  IFS='|' read -r name spec folder lowest only <<<"$row"
  [ -z "$only" ] || continue # the floor plays nothing by design
  line=$(printf '  %-14s' "$name")
  for load in "${loads[@]}"; do
    load_name=${load%%|*}
    line+="${load_name%%,*}: ${levels[$name|$load_name]}; "
  done
  echo "${line%; }"
done
echo
echo "CPU of each thread of jalv in the best run, ms per second of audio (threads under 0.01 left out):"
for row in "${rows[@]}"; do
  IFS='|' read -r name spec folder lowest only <<<"$row"
  for load in "${loads[@]}"; do
    key="$name|${load%%|*}"
    [ -n "${best[$key]:-}" ] || continue
    load_name=${load%%|*}
    printf '  %-14s %-14s %s\n' "$name" "${load_name%%,*}:" "${threads_of[$key]}"
  done
done
