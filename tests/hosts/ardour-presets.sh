#!/usr/bin/env bash
# The LV2 factory presets in Ardour, a DAW (run headless through its Lua
# session tool, no audio device): Ardour lists one preset per factory patch
# by its name, and a plug-in created with each preset holds exactly that
# preset's state, as Ardour saves it into the session (that each preset's
# state is its factory patch, tests/tools/FactoryPresetsTest.cpp checks).
# Ardour is no build dependency: without it the test is skipped.
#
# usage: ardour-presets.sh LV2_BUNDLE
source "$(dirname "$0")/lib.sh"

bundle=$(realpath "$1")
if ! command -v ardour7-lua >/dev/null 2>&1; then
    echo "SKIP: Ardour 7 is not installed (apt-get install --no-install-recommends ardour; no build dependency)"
    exit $SKIP
fi

uri=$(lv2_uri "$bundle")
[ -n "$uri" ] || fail "no plug-in URI in $bundle/manifest.ttl"

# Label and state string of each preset in the bundle, one "label<TAB>state" a line.
awk '/rdfs:label/ { sub(/^[^"]*"/, ""); sub(/" *;$/, ""); gsub(/\\"/, "\""); gsub(/\\\\/, "\\"); label = $0 }
     /:StateString> "/ { sub(/^[^"]*"/, ""); sub(/"$/, ""); print label "\t" $0 }' \
    "$bundle/presets.ttl" | sort >"$scratch/bundle.txt"

cat >"$scratch/presets.lua" <<LUA
AudioEngine:set_backend ("None (Dummy)", "", "")
assert (create_session ("$scratch/session", "presets", 48000), "no session")
for info in ARDOUR.LuaAPI.list_plugins ():iter () do
	if info.unique_id == "$uri" and info.type == ARDOUR.PluginType.LV2 then
		for preset in info:get_presets ():iter () do
			local track = Session:new_audio_track (1, 2, nil, 1, "t", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
			local processor = ARDOUR.LuaAPI.new_plugin (Session, "$uri", ARDOUR.PluginType.LV2, preset.label)
			assert (not processor:isnil (), "no plug-in")
			track:add_processor_by_index (processor, 0, nil, true)
			local loaded = processor:to_insert ():plugin (0):last_preset ()
			print ("LOADED\t" .. processor:to_stateful ():id ():to_s () .. "\t" .. tostring (loaded.valid) .. "\t" .. loaded.label)
		end
	end
end
Session:save_state ("", false, false, false, false, false)
close_session ()
LUA

# A home of its own: no settings, caches or plug-ins of the user's.
mkdir -p "$scratch/home"
HOME="$scratch/home" LV2_PATH=$(dirname "$bundle") timeout 240 ardour7-lua "$scratch/presets.lua" >"$scratch/ardour.log" 2>&1 \
    || { tail -20 "$scratch/ardour.log"; fail "ardour7-lua failed"; }

: >"$scratch/ardour.txt"
while IFS=$'\t' read -r tag id valid label; do
    [ "$tag" = LOADED ] || continue
    [ "$valid" = true ] || fail "Ardour did not load the preset \"$label\""
    state=$(ls -d "$scratch/session/plugins/$id"/state* 2>/dev/null | sort -V | tail -1)
    [ -f "$state/state.ttl" ] || fail "Ardour saved no state for \"$label\""
    printf '%s\t%s\n' "$label" "$(sed -n 's/.*:StateString> "\([^"]*\)".*/\1/p' "$state/state.ttl")" >>"$scratch/ardour.txt"
done <"$scratch/ardour.log"

echo "Ardour lists and loads $(wc -l <"$scratch/ardour.txt") presets:"
cut -f1 "$scratch/ardour.txt" | sort | sed 's/^/  /'
[ -s "$scratch/bundle.txt" ] || fail "no presets in $bundle/presets.ttl"
# JUCE's encoding of the same bytes is the same text: equal lines, equal sounds.
sort "$scratch/ardour.txt" | cmp -s "$scratch/bundle.txt" - \
    || { diff <(cut -c1-80 "$scratch/bundle.txt") <(sort "$scratch/ardour.txt" | cut -c1-80); fail "Ardour's presets are not the bundle's, or not their sounds"; }
echo "PASS: Ardour lists every factory preset by its name and each holds its patch exactly"
