#!/usr/bin/env bash
# The peers and our LV2 in a real host: jalv on a dummy JACK server (48 kHz,
# periods of 512), the same loads as veltrane-benchhost, and the CPU time of
# the jalv process (all its threads) per second of audio. A check on the
# paced figures of our own host.
#
# usage: jalv-paced.sh BENCHHOST OUR_LV2_BUNDLE [REPEATS [NAME=OTHER_LV2_BUNDLE]]
# The last argument adds another build of ours as a row (to compare builds).
set -euo pipefail

benchhost=$1
bundle=$(cd "$2" && pwd)
repeats=${3:-3}
other=${4:-}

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

jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 512 >"$work/jackd.log" 2>&1 &
jackd_pid=$!
jack_wait -w -t 10 >/dev/null 2>&1

# Sum of the CPU time of every thread of a process, in nanoseconds.
cpu_ns() {
  local total=0 t
  for t in /proc/"$1"/task/*/schedstat; do
    total=$((total + $(cut -d' ' -f1 "$t" 2>/dev/null || echo 0)))
  done
  echo "$total"
}

# measure NAME ARGS... -- KEYS SECONDS: sets result to the CPU % of a core for one load.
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
    midi_port=$(jack_lsp -t "$name:" 2>/dev/null | grep -B1 'raw midi' | head -1 || true)
    [ -n "$midi_port" ] && break
    sleep 0.1
  done
  [ -n "$midi_port" ] || { echo "jalv-paced: $name did not start" >&2; cat "$work/jalv.log" >&2; exit 1; }
  sleep 1 # a host loads its instruments a while before the first note

  # One long loop; the keys go down a second in, after the port is connected.
  local loop=$((48000 * (seconds + 30))) notes=()
  for k in $keys; do notes+=(48000 "$k" $((loop - 48000 - 1))); done
  seq_pid=""
  if [ ${#notes[@]} -gt 0 ]; then
    jack_midiseq "$name-seq" "$loop" "${notes[@]}" >/dev/null 2>&1 &
    seq_pid=$!
    for i in $(seq 50); do jack_connect "$name-seq:out" "$midi_port" 2>/dev/null && break; sleep 0.05; done
  fi

  sleep 1.5 # the keys are down; half a second of warm-up
  local before after
  before=$(cpu_ns "$jalv_pid")
  sleep "$seconds"
  after=$(cpu_ns "$jalv_pid")

  [ -z "$seq_pid" ] || stop "$seq_pid"
  exec 3>&-
  stop "$jalv_pid"
  seq_pid=""; jalv_pid=""

  result=$(awk -v ns=$((after - before)) -v s="$seconds" 'BEGIN { printf "%.2f", 100 * ns / (s * 1e9) }')
}

chord="36 43 48 52 55 60 64 67 72 76"
all_keys=$(seq -s ' ' 29 89)

declare -A best all
# name|plug-in (URI, or -l and our state)|bundle folder searched before the system's
rows=("setbfree|http://gareus.org/oss/lv2/b_synth|" "synthv1|http://synthv1.sourceforge.net/lv2|"
      "ours LV2|-l $work/state|$(dirname "$bundle")")
if [ -n "$other" ]; then
  rows+=("${other%%=*}|-l $work/state|$(dirname "$(cd "${other#*=}" && pwd)")")
fi
loads=("no notes||20" "10-note chord|$chord|20" "61 keys|$all_keys|10")

for r in $(seq "$repeats"); do
  for row in "${rows[@]}"; do
    IFS='|' read -r name spec folder <<<"$row"
    lv2_path="${folder:+$folder:}/usr/lib/lv2"
    if [ "${spec:0:3}" = "-l " ]; then args=(-l "${spec:3}"); else args=("$spec"); fi
    for load in "${loads[@]}"; do
      IFS='|' read -r load_name keys seconds <<<"$load"
      measure "$(echo "$name" | tr -cd 'A-Za-z0-9')" "${args[@]}" -- "$keys" "$seconds"
      cpu=$result
      key="$name|$load_name"
      if [ -z "${best[$key]:-}" ] || awk -v a="$cpu" -v b="${best[$key]}" 'BEGIN { exit !(a < b) }'; then
        best[$key]=$cpu
      fi
      all["$key"]="${all[$key]:-}${all[$key]:+ }$cpu"
      printf '.' >&2
    done
  done
done
echo >&2

echo "JALV on a dummy JACK server (48000 Hz, period 512): CPU % of one core, whole jalv process, best of $repeats"
printf '%-14s%-22s%-22s%-22s\n' instrument "no notes" "10-note chord" "61 keys"
for row in "${rows[@]}"; do
  name=${row%%|*}
  printf '%-14s' "$name"
  for load in "${loads[@]}"; do
    load_name=${load%%|*}
    printf '%-22s' "${best[$name|$load_name]} % (${all[$name|$load_name]})"
  done
  echo
done
