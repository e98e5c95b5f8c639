#!/usr/bin/env bash
# The factory presets as an LV2 host lists them: lv2info (lilv, as Ardour and
# jalv read the bundle) shows one preset per factory patch, by the patch's
# name, and none without a name.
#
# usage: lv2-presets.sh LV2_BUNDLE PATCH_FOLDER
source "$(dirname "$0")/lib.sh"

bundle=$1
patches=$2
need lv2info

uri=$(lv2_uri "$bundle")
[ -n "$uri" ] || fail "no plug-in in $bundle/manifest.ttl"
# An empty home: a copy in ~/.lv2 would be listed beside the bundle's.
HOME="$scratch" LV2_PATH=$(cd "$(dirname "$bundle")" && pwd) lv2info "$uri" >"$scratch/info.txt" 2>&1 || { cat "$scratch/info.txt"; fail "lv2info fails"; }

# lv2info prints "Presets:", then each label on a line of its own (a blank
# label as white space alone), then an empty line.
awk '/^\tPresets:/ { inside = 1; next } inside && /^$/ { exit } inside { sub(/^[ \t]+/, ""); print }' \
    "$scratch/info.txt" >"$scratch/listed.txt"
find "$patches" -name '*.veltrane.xml' -printf '%f\n' | sed 's/\.veltrane\.xml$//' | LC_ALL=C sort >"$scratch/expected.txt"

echo "lv2info lists $(wc -l <"$scratch/listed.txt") presets:"
sed 's/^/  /' "$scratch/listed.txt"
grep -q "^.Presets:" "$scratch/info.txt" || fail "lv2info lists no presets"
grep -qx '' "$scratch/listed.txt" && fail "a preset without a name is listed"
LC_ALL=C sort "$scratch/listed.txt" | diff "$scratch/expected.txt" - || fail "the presets are not the factory patches"
echo "PASS: the LV2 presets are the factory patches, each by its name"
