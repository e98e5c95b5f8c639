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

source "$(dirname "$0")/loads.sh"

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
