# The standard loads, shared by render-loads.sh and callgrind-loads.sh:
# sourced after RENDER is checked. Leaves the chords in $work/{one,ten,all}.mid
# and the --set arguments in sections_on and effects_on.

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
