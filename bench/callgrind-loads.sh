#!/usr/bin/env bash
# Instruction counts of the standard loads through `veltrane-render` under
# callgrind (48 kHz, block 512): steady on a shared machine, where wall-clock
# timings are not. Valgrind offers no AVX-512, so the voices run on AVX2 here.
#
#   bench/callgrind-loads.sh [path/to/veltrane-render] [seconds] [load...]
#   loads: ten, all-effects, one, all, none (default: ten all-effects)
set -euo pipefail

RENDER=${1:-build/bin/veltrane-render}
SECONDS_OF_AUDIO=${2:-1}
shift $(( $# >= 2 ? 2 : $# ))
LOADS=("$@")
[ ${#LOADS[@]} -gt 0 ] || LOADS=(ten all-effects)
if [ ! -x "$RENDER" ]; then
  echo "callgrind-loads: no render tool at $RENDER (run make build first)" >&2
  exit 2
fi

source "$(dirname "$0")/loads.sh"

count() {
  valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" \
    "$RENDER" --out "$work/out.wav" --rate 48000 --block 512 --seconds "$SECONDS_OF_AUDIO" "$@" > /dev/null 2> "$work/cg.log"
  sed -n 's/.*Collected : //p' "$work/cg.log"
}

printf '%-40s %s\n' "load (48 kHz, block 512, ${SECONDS_OF_AUDIO} s)" "instructions"
for load in "${LOADS[@]}"; do
  case "$load" in
    none) printf '%-40s %s\n' "no notes, default sound" "$(count)" ;;
    one) printf '%-40s %s\n' "one held key, all sections" "$(count --midi "$work/one.mid" "${sections_on[@]}")" ;;
    ten) printf '%-40s %s\n' "10 held keys, all sections" "$(count --midi "$work/ten.mid" "${sections_on[@]}")" ;;
    all) printf '%-40s %s\n' "61 keys, all sections" "$(count --midi "$work/all.mid" "${sections_on[@]}")" ;;
    all-effects) printf '%-40s %s\n' "61 keys, every effect" \
                   "$(count --midi "$work/all.mid" "${sections_on[@]}" "${effects_on[@]}")" ;;
    *) echo "callgrind-loads: unknown load $load" >&2; exit 2 ;;
  esac
done
