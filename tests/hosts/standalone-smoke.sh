#!/usr/bin/env bash
# The standalone app on a virtual display with a dummy JACK server: it starts
# with a settings file whose saved state switches the sections on, connects to
# JACK by itself, and a mouse (xdotool) holds keys of its on-screen keyboard
# while jack_capture records. The recording must hold finite sound.
#
# usage: standalone-smoke.sh STANDALONE HOST_FIXTURE
source "$(dirname "$0")/lib.sh"

app=$(realpath "$1")
fixture=$(realpath "$2")

if [ "${3:-}" != "--inside" ]; then
    need xvfb-run matchbox-window-manager xdotool jackd jack_capture jack_lsp
    rm -rf "$scratch"
    trap - EXIT
    exec xvfb-run -n $((100 + RANDOM % 800)) -a -s "-screen 0 1280x1024x24" bash "$0" "$app" "$fixture" --inside
fi

start_jack
start matchbox-window-manager -use_titlebar no >/dev/null 2>&1

# The app keeps its settings in ~/.config: a home of the test's own.
export HOME="$scratch/home"
"$fixture" standalone-settings "$HOME/.config/veltrane-v.settings" || fail "could not write the settings file"

start "$app" >"$scratch/app.log" 2>&1
wait_until 30 has_port veltrane-v:out_2 || { cat "$scratch/app.log"; fail "the app did not connect to JACK"; }
# A slow start (a sanitizer build) may replace the first window of that name,
# or show it before the editor has sized it: look again until one stays at
# least the editor's smallest width.
WIDTH=0
for _ in $(seq 1 30); do
    window=$(timeout 60 xdotool search --sync --limit 1 --name '^veltrane-v$') || fail "no window named veltrane-v"
    sleep 1
    geometry=$(xdotool getwindowgeometry --shell "$window" 2>/dev/null) || continue
    eval "$geometry"
    [ "$WIDTH" -ge 800 ] && break
done
[ "$WIDTH" -ge 800 ] || fail "no window named veltrane-v reached the editor's size"
echo "window ${WIDTH}x${HEIGHT}"

start jack_capture -d 4 -b 32 -f wav --no-stdin --port veltrane-v:out_1 --port veltrane-v:out_2 "$scratch/standalone.wav" >"$scratch/capture.log" 2>&1
capture=${started_pids[-1]}
sleep 0.5

# The panel is 16:9 under the wrapper's bar (about 26 px) and the editor's
# 40 px header, centred when the window is wider than that; the on-screen
# keyboard fills its bottom fifth. Hold three white keys near their lower
# ends, one after another.
top=$((26 + 40))
panelHeight=$((WIDTH * 9 / 16))
panelWidth=$WIDTH
if [ $panelHeight -gt $((HEIGHT - top)) ]; then
    panelHeight=$((HEIGHT - top))
    panelWidth=$((panelHeight * 16 / 9))
fi
left=$(((WIDTH - panelWidth) / 2))
keyY=$((top + panelHeight * 93 / 100))
for fraction in 30 50 70; do
    xdotool mousemove --window "$window" $((left + panelWidth * fraction / 100)) $keyY mousedown 1
    sleep 0.8
    xdotool mouseup 1
    sleep 0.2
done

wait "$capture" 2>/dev/null
if ! "$fixture" analyse "$scratch/standalone.wav" -50; then
    command -v import >/dev/null && import -window root "$scratch/screen.png" 2>/dev/null && echo "screen: $scratch/screen.png"
    export VELTRANE_KEEP_TEST_FILES=1
    fail "no clean sound from the standalone app after clicking its keyboard"
fi
kill -0 "${started_pids[2]}" 2>/dev/null || { cat "$scratch/app.log"; fail "the app is no longer running"; }
echo "PASS: the standalone app played from its on-screen keyboard"
