#!/usr/bin/env bash
# The standard loads through `veltrane-render --stats` (48 kHz, block 512,
# 10 s, one core), best of N runs each. Prints one table of real-time factors.
#
#   bench/render-loads.sh [path/to/veltrane-render] [runs]
set -euo pipefail

RENDER=${1:-build/bin/veltrane-render}
RUNS=${2:-3}
if [ ! -x "$RENDER" ]; then
  echo "render-loads: no render tool at $RENDER (run make build first)" >&2
  exit 2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A format-0 MIDI file that strikes the given keys at time 0 (velocity 100)
# and never releases them.
write_chord() {
  local out=$1; shift
  local events=""
  for key in "$@"; do
    events+=$(printf '\\x00\\x90\\x%02x\\x64' "$key")
  done
  events+='\x00\xff\x2f\x00'
  local length=$(( $# * 4 + 4 ))
  {
    printf 'MThd\x00\x00\x00\x06\x00\x00\x00\x01\x00\x60'
    printf 'MTrk'
    printf "\\x$(printf %02x $(( (length >> 24) & 255 )))\\x$(printf %02x $(( (length >> 16) & 255 )))"
    printf "\\x$(printf %02x $(( (length >> 8) & 255 )))\\x$(printf %02x $(( length & 255 )))"
    printf "$events"
  } > "$out"
}

write_chord "$work/one.mid" 60
write_chord "$work/ten.mid" 36 43 48 52 55 60 64 67 72 79
write_chord "$work/all.mid" $(seq 29 89)

SECTIONS=(swBassOn lhswPiano rhswPiano lhswClavichord rhswClavichord lhswBrass rhswBrass
          lhswCello rhswCello lhswViolin rhswViolin)
# Every effect the routing allows: one bus effect per section (STRINGS takes
# its chorus insert), every RESO, every Delay, the echo half wet.
EFFECTS=(EffswBassPhasing EffswBrassFlanger EffswPianosChorus EffswStringsChorus
         EffswBassReso EffswBrassReso EffswPianosReso EffswStringsReso
         EffswBassDelay EffswBrassDelay EffswPianosDelay EffswStringsDelay)

sections_on=()
for id in "${SECTIONS[@]}"; do sections_on+=(--set "$id=1"); done
effects_on=(--set DelayMixAmount=0.5)
for id in "${EFFECTS[@]}"; do effects_on+=(--set "$id=1"); done

best_of() {
  local best=0
  for _ in $(seq "$RUNS"); do
    local f
    f=$("$RENDER" --out "$work/out.wav" --rate 48000 --block 512 --seconds 10 --stats "$@" \
          | sed -n 's/^real-time factor: //p')
    best=$(awk -v a="$best" -v b="$f" 'BEGIN { print (b > a) ? b : a }')
  done
  echo "$best"
}

printf '%-48s %s\n' "load (48 kHz, block 512, 10 s)" "real-time factor (best of $RUNS)"
printf '%-48s %s\n' "no notes, default sound" "$(best_of)"
printf '%-48s %s\n' "one held key, all sections" "$(best_of --midi "$work/one.mid" "${sections_on[@]}")"
printf '%-48s %s\n' "10 held keys, all sections" "$(best_of --midi "$work/ten.mid" "${sections_on[@]}")"
printf '%-48s %s\n' "61 keys, all sections, default effects" "$(best_of --midi "$work/all.mid" "${sections_on[@]}")"
printf '%-48s %s\n' "61 keys, all sections, every effect" \
  "$(best_of --midi "$work/all.mid" "${sections_on[@]}" "${effects_on[@]}")"
