#!/usr/bin/env bash
# make install and make uninstall, into a home and a staging root of the
# test's own: every file lands where hosts and desktops look, hosts find the
# plug-in there, and uninstall leaves exactly what was there before.
#
# usage: install-test.sh SOURCE_DIR BUILD_DIR CONFIG
source "$(dirname "$0")/lib.sh"

source_dir=$1
export BUILD_DIR=$2 CONFIG=$3
installer="$source_dir/scripts/install.sh"
uri=$(lv2_uri "$BUILD_DIR/source/Veltrane_artefacts/$CONFIG/LV2/veltrane-v.lv2")

built_presets="$BUILD_DIR/source/Veltrane_artefacts/$CONFIG/VST3/presets/Harrowdale/veltrane-v"
patches=$(find "$source_dir/resources/patches" -name '*.veltrane.xml' | wc -l)

# What a tree holds, one path a line, for before-and-after comparisons.
listing() { (cd "$1" && find . -mindepth 1 | sort); }

# expect_presets ROOT FOLDER: one .vstpreset per factory patch in the folder
# where VST3 hosts look, each the built one and each in the install's list.
expect_presets() {
    local root=$1 folder=$2 name count=0
    for patch in "$source_dir"/resources/patches/*.veltrane.xml; do
        name=$(basename "$patch" .veltrane.xml)
        cmp -s "$built_presets/$name.vstpreset" "$root$folder/$name.vstpreset" \
            || fail "$folder/$name.vstpreset is missing or differs from the built one"
        grep -qxF "f $folder/$name.vstpreset" "$root$manifest" || fail "$folder/$name.vstpreset is not in the manifest"
        count=$((count + 1))
    done
    [ "$(find "$root$folder" -name '*.vstpreset' | wc -l)" -eq "$count" ] || fail "$folder holds other presets than the factory patches"
    echo "$count VST3 presets in $folder"
}

expect_files() {
    local root=$1
    shift
    for path in "$@"; do
        [ -e "$root$path" ] || fail "missing after install: $path"
    done
}

# --- Default PREFIX: a user's home, with something of theirs already in ~/.lv2.
export HOME="$scratch/home"
mkdir -p "$HOME/.lv2/someone-elses.lv2"
echo "# kept" >"$HOME/.lv2/someone-elses.lv2/manifest.ttl"
before=$(listing "$HOME")

bash "$installer" install >/dev/null || fail "install into the home failed"
bash "$installer" install >/dev/null || fail "a second install over the first failed"
expect_files "" \
    "$HOME/.local/bin/veltrane-v" "$HOME/.local/bin/veltrane-render" "$HOME/.local/bin/veltrane-validate" \
    "$HOME/.lv2/veltrane-v.lv2/manifest.ttl" "$HOME/.lv2/veltrane-v.lv2/dsp.ttl" "$HOME/.lv2/veltrane-v.lv2/libveltrane-v.so" \
    "$HOME/.vst3/veltrane-v.vst3/Contents/x86_64-linux/veltrane-v.so" \
    "$HOME/.local/share/applications/veltrane-v.desktop" \
    "$HOME/.local/share/icons/hicolor/scalable/apps/veltrane-v.svg"
[ "$patches" -gt 0 ] || fail "no factory patches in $source_dir/resources/patches"
manifest="$HOME/.local/share/veltrane-v/install-manifest.txt"
expect_presets "" "$HOME/.vst3/presets/Harrowdale/veltrane-v"
[ -x "$HOME/.local/bin/veltrane-v" ] || fail "the standalone app is not executable"
grep -qx "Exec=$HOME/.local/bin/veltrane-v" "$HOME/.local/share/applications/veltrane-v.desktop" \
    || fail "the desktop entry does not start the installed app"
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$HOME/.local/share/applications/veltrane-v.desktop" || fail "the desktop entry is not valid"
fi
if command -v lv2ls >/dev/null; then
    # An LV2 host searching ~/.lv2 finds the instrument there.
    LV2_PATH="$HOME/.lv2" lv2ls | grep -qx "$uri" || fail "lv2ls does not find $uri in ~/.lv2"
fi
"$HOME/.local/bin/veltrane-render" --help >/dev/null 2>&1 || fail "the installed render tool does not run"

bash "$installer" uninstall >/dev/null || fail "uninstall from the home failed"
after=$(listing "$HOME")
[ "$before" = "$after" ] || { diff <(echo "$before") <(echo "$after"); fail "uninstall did not restore the home"; }
bash "$installer" uninstall >/dev/null 2>&1 && fail "a second uninstall claimed to remove something"

# --- System-wide folders, staged under DESTDIR as a package build does.
export DESTDIR="$scratch/stage" PREFIX=/usr/local
bash "$installer" install >/dev/null || fail "staged install failed"
expect_files "$DESTDIR" \
    /usr/local/bin/veltrane-v /usr/local/lib/lv2/veltrane-v.lv2/manifest.ttl \
    /usr/local/lib/vst3/veltrane-v.vst3/Contents/x86_64-linux/veltrane-v.so \
    /usr/local/share/applications/veltrane-v.desktop /usr/local/share/icons/hicolor/scalable/apps/veltrane-v.svg
manifest=/usr/local/share/veltrane-v/install-manifest.txt
expect_presets "$DESTDIR" /usr/local/share/vst3/presets/Harrowdale/veltrane-v
grep -qx "Exec=/usr/local/bin/veltrane-v" "$DESTDIR/usr/local/share/applications/veltrane-v.desktop" \
    || fail "the staged desktop entry names the staging folder"
grep -q "$scratch" "$DESTDIR/usr/local/share/veltrane-v/install-manifest.txt" && fail "the manifest names the staging folder"
bash "$installer" uninstall >/dev/null || fail "staged uninstall failed"
[ -z "$(listing "$DESTDIR")" ] || { listing "$DESTDIR"; fail "staged uninstall left files"; }

# --- A manifest that names a path outside its places is refused, not followed.
bash "$installer" install >/dev/null
echo "f /usr/local/../../etc/passwd" >>"$DESTDIR/usr/local/share/veltrane-v/install-manifest.txt"
bash "$installer" uninstall >/dev/null 2>&1 && fail "uninstall followed a path with .."
[ -e "$DESTDIR/usr/local/bin/veltrane-v" ] || fail "uninstall removed files before refusing its list"

echo "PASS: install and uninstall"
