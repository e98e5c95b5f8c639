#!/usr/bin/env bash
# The LV2 plug-in in jalv, a third-party host, under a dummy JACK server:
# jalv loads a saved state that switches the sections on (console jalv cannot
# set the plug-in's parameters, which are LV2 properties), jack_midiseq plays
# a chord over and over, jack_capture records three seconds, and the
# recording must hold finite sound no louder than full scale.
#
# usage: jalv-test.sh LV2_BUNDLE HOST_FIXTURE
source "$(dirname "$0")/lib.sh"

bundle=$(realpath "$1")
fixture=$2
need jackd jalv jack_midiseq jack_capture jack_lsp jack_connect

uri=$(lv2_uri "$bundle")
[ -n "$uri" ] || fail "no plug-in URI in $bundle/manifest.ttl"

start_jack
"$fixture" lv2-state "$scratch/state" || fail "could not write the saved state"

# Console jalv quits at the end of its input: hold it open with a FIFO that
# this script keeps open (read-write, so that opening it never waits).
mkfifo "$scratch/jalv.in"
exec 3<>"$scratch/jalv.in"
# A plug-in built with a sanitizer (make asan, make tsan) needs its runtime
# loaded first into a host that was not built with it; the host's own leaks
# are not ours to judge.
preload=""
for runtime in asan tsan; do
    if readelf -d "$bundle"/*.so 2>/dev/null | grep -q "NEEDED.*lib$runtime"; then
        preload=$(${CC:-gcc} -print-file-name=lib$runtime.so)
    fi
done
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
LD_PRELOAD="$preload" LV2_PATH=$(dirname "$bundle") start jalv -x -n veltrane -l "$scratch/state" "$uri" <"$scratch/jalv.in" >"$scratch/jalv.log" 2>&1
if ! wait_until 20 has_port veltrane:audio_out_2; then
    cat "$scratch/jalv.log"
    fail "jalv did not bring up the plug-in's ports"
fi

# A C major chord, then G above it, in a loop of one second (at 48 kHz):
# jack_midiseq sends a note when its loop passes the note's start.
start jack_midiseq sequence 48000 0 48 20000 0 60 20000 0 64 20000 24000 67 20000 24000 72 20000 >/dev/null 2>&1
wait_until 10 has_port sequence:out || fail "jack_midiseq did not start"
timeout 10 jack_connect sequence:out veltrane:in || fail "could not connect the sequence to jalv"

timeout 30 jack_capture -d 3 -b 32 -f wav --no-stdin --port veltrane:audio_out_1 --port veltrane:audio_out_2 \
    "$scratch/jalv.wav" >"$scratch/capture.log" 2>&1 || { tail -5 "$scratch/capture.log"; fail "jack_capture failed"; }

"$fixture" analyse "$scratch/jalv.wav" -40 || fail "the recording from jalv is not clean sound"
kill -0 "${started_pids[1]}" 2>/dev/null || { cat "$scratch/jalv.log"; fail "jalv is no longer running"; }
echo "PASS: jalv played the instrument"
