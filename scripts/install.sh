#!/usr/bin/env bash
# Installs the built instrument where hosts and desktops look for it, and
# removes exactly what it installed.
#
#   scripts/install.sh install     (make install)
#   scripts/install.sh uninstall   (make uninstall)
#
# PREFIX (default ~/.local) holds the programs (bin/), the desktop entry
# (share/applications/), the icon (share/icons/hicolor/scalable/apps/) and the
# list of installed files (share/veltrane-v/install-manifest.txt). The plug-ins
# go where hosts search: ~/.lv2 and ~/.vst3 for the default PREFIX, else
# PREFIX/lib/lv2 and PREFIX/lib/vst3 (so /usr/local/lib/lv2 for PREFIX=/usr/local).
# The factory patches as VST3 presets go where VST3 hosts look for the presets
# of a plug-in, Harrowdale/veltrane-v/ in ~/.vst3/presets for the default
# PREFIX, else in PREFIX/share/vst3/presets (the LV2 presets live inside the
# LV2 bundle). LV2DIR, VST3DIR and VST3PRESETDIR override those three; DESTDIR
# stages everything under another root (for packaging) while the files name
# their final places.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
action=${1:-}
BUILD_DIR=${BUILD_DIR:-build}
CONFIG=${CONFIG:-Release}
PREFIX=${PREFIX:-$HOME/.local}
DESTDIR=${DESTDIR:-}
PREFIX=${PREFIX%/}

if [ "$PREFIX" = "$HOME/.local" ]; then
    LV2DIR=${LV2DIR:-$HOME/.lv2}
    VST3DIR=${VST3DIR:-$HOME/.vst3}
    VST3PRESETDIR=${VST3PRESETDIR:-$HOME/.vst3/presets}
else
    LV2DIR=${LV2DIR:-$PREFIX/lib/lv2}
    VST3DIR=${VST3DIR:-$PREFIX/lib/vst3}
    VST3PRESETDIR=${VST3PRESETDIR:-$PREFIX/share/vst3/presets}
fi

manifest="$PREFIX/share/veltrane-v/install-manifest.txt"

die() {
    echo "install: $*" >&2
    exit 1
}

# Every path the manifest names must be a plain absolute path: uninstall
# removes what it names, so a path that climbs out with ".." is refused.
check_path() {
    case "$1" in
        /*) ;;
        *) die "not an absolute path: $1" ;;
    esac
    case "/$1/" in
        */../* | */./*) die "refusing a path with . or ..: $1" ;;
    esac
}

install_files() {
    [[ "$BUILD_DIR" = /* ]] || BUILD_DIR="$here/$BUILD_DIR"
    local artefacts="$BUILD_DIR/source/Veltrane_artefacts/$CONFIG"
    local tools="$BUILD_DIR/bin"
    for built in "$artefacts/Standalone/veltrane-v" "$artefacts/LV2/veltrane-v.lv2/manifest.ttl" \
                 "$artefacts/VST3/veltrane-v.vst3" "$artefacts/VST3/presets" "$tools/veltrane-render" "$tools/veltrane-validate"; do
        [ -e "$built" ] || die "$built is missing: run 'make build' first"
    done

    local files=() dirs=()
    [ -z "$DESTDIR" ] || mkdir -p "$DESTDIR"

    # Folders created now are removed again by uninstall, once empty; so are
    # those a previous install created.
    if [ -f "$DESTDIR$manifest" ]; then
        while read -r kind path; do
            [ "$kind" = d ] && dirs+=("$path")
        done <"$DESTDIR$manifest"
    fi

    make_dir() {
        local dir=$1 missing=()
        while [ ! -d "$DESTDIR$dir" ] && [ "$dir" != / ]; do
            missing=("$dir" "${missing[@]}")
            dir=$(dirname "$dir")
        done
        for dir in "${missing[@]}"; do
            mkdir "$DESTDIR$dir"
            dirs+=("$dir")
        done
    }

    put() { # put SOURCE DESTINATION MODE
        check_path "$2"
        make_dir "$(dirname "$2")"
        install -m "$3" "$1" "$DESTDIR$2"
        files+=("$2")
    }

    put_tree() { # put_tree SOURCE_FOLDER DESTINATION_FOLDER
        local source=$1 target=$2 file
        make_dir "$target"
        while IFS= read -r -d '' file; do
            local relative=${file#"$source"/}
            if [ -x "$file" ] && [[ "$file" = *.so ]]; then
                put "$file" "$target/$relative" 755
            else
                put "$file" "$target/$relative" 644
            fi
        done < <(find "$source" -type f -print0 | sort -z)
    }

    put "$artefacts/Standalone/veltrane-v" "$PREFIX/bin/veltrane-v" 755
    put "$tools/veltrane-render" "$PREFIX/bin/veltrane-render" 755
    put "$tools/veltrane-validate" "$PREFIX/bin/veltrane-validate" 755
    put_tree "$artefacts/LV2/veltrane-v.lv2" "$LV2DIR/veltrane-v.lv2"
    put_tree "$artefacts/VST3/veltrane-v.vst3" "$VST3DIR/veltrane-v.vst3"
    # The build tree holds them as presets/<company>/<plug-in>/, the layout of the preset folders.
    put_tree "$artefacts/VST3/presets" "$VST3PRESETDIR"
    put "$here/resources/desktop/veltrane-v.svg" "$PREFIX/share/icons/hicolor/scalable/apps/veltrane-v.svg" 644

    # The desktop entry names the program by its full path: ~/.local/bin is
    # not on every desktop session's PATH.
    local exec="$PREFIX/bin/veltrane-v"
    [[ "$exec" = *[[:space:]]* ]] && exec="\"$exec\""
    sed "s|@EXEC@|$exec|" "$here/resources/desktop/veltrane-v.desktop.in" >"$BUILD_DIR/veltrane-v.desktop"
    put "$BUILD_DIR/veltrane-v.desktop" "$PREFIX/share/applications/veltrane-v.desktop" 644

    make_dir "$(dirname "$manifest")"
    files+=("$manifest")
    {
        for f in "${files[@]}"; do echo "f $f"; done
        # Deepest folders first, as uninstall removes them.
        for d in "${dirs[@]}"; do echo "d $d"; done | sort -u -r
    } >"$DESTDIR$manifest"

    echo "Installed:"
    echo "  LV2 plug-in    $LV2DIR/veltrane-v.lv2"
    echo "  VST3 plug-in   $VST3DIR/veltrane-v.vst3"
    echo "  VST3 presets   $VST3PRESETDIR/Harrowdale/veltrane-v"
    echo "  standalone     $PREFIX/bin/veltrane-v (desktop entry \"Veltrane-V\")"
    echo "  tools          $PREFIX/bin/veltrane-render, $PREFIX/bin/veltrane-validate"
    echo "  file list      $manifest"
}

uninstall_files() {
    [ -f "$DESTDIR$manifest" ] || die "nothing installed under $DESTDIR$PREFIX (no $manifest)"
    local kind path removed=0
    # Every path is checked before anything is removed.
    while read -r kind path; do
        check_path "$path"
    done <"$manifest_copy"
    while read -r kind path; do
        if [ "$kind" = f ] && { [ -e "$DESTDIR$path" ] || [ -L "$DESTDIR$path" ]; }; then
            rm -f "$DESTDIR$path"
            removed=$((removed + 1))
        fi
    done <"$manifest_copy"
    while read -r kind path; do
        [ "$kind" = d ] && rmdir "$DESTDIR$path" 2>/dev/null || true
    done <"$manifest_copy"
    echo "Removed $removed files installed under $PREFIX, $LV2DIR, $VST3DIR and $VST3PRESETDIR."
}

case "$action" in
    install) install_files ;;
    uninstall)
        # The manifest lists itself: read the folders from a copy.
        manifest_copy=$(mktemp)
        trap 'rm -f "$manifest_copy"' EXIT
        [ -f "$DESTDIR$manifest" ] && cp "$DESTDIR$manifest" "$manifest_copy"
        uninstall_files
        ;;
    *) die "usage: scripts/install.sh install|uninstall (PREFIX, DESTDIR, LV2DIR, VST3DIR, VST3PRESETDIR, BUILD_DIR, CONFIG from the environment)" ;;
esac
