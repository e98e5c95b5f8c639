#!/usr/bin/env bash
# The validator as run from a terminal on a machine without a display: it
# must not crash (JUCE's LV2 host dies creating an editor without X), must say
# why the editor checks are skipped, and must exit 0 when the rest passes.
#
# usage: validate-headless.sh VALIDATOR BUNDLE
source "$(dirname "$0")/lib.sh"

validator=$1
bundle=$2

env -u DISPLAY -u WAYLAND_DISPLAY "$validator" --seconds 0.1 "$bundle" >"$scratch/out.txt" 2>&1
status=$?
cat "$scratch/out.txt"
[ $status -eq 0 ] || fail "the validator exits with $status without a display"
grep -q '^SKIP  editor opened and closed while audio runs: not opened: no display' "$scratch/out.txt" \
    || fail "the editor check is not skipped with its reason"
grep -q '^SKIP  no heap allocation in processBlock while the editor is open: ' "$scratch/out.txt" \
    || fail "the allocation check with the editor open is not skipped"
grep -q '^PASS  factory presets' "$scratch/out.txt" || fail "the factory presets were not checked"
echo "PASS: the validator runs without a display"
