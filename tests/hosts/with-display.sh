#!/usr/bin/env bash
# Runs a command on a display of its own: a virtual X server with a small
# window manager, as on a desktop (JUCE's windows expect the atoms a window
# manager creates). Without xvfb-run the command runs as it is; the validator
# then opens its editor without a window.
#
# usage: with-display.sh COMMAND [ARG]...
source "$(dirname "$0")/lib.sh"

if [ "${1:-}" = "--inside" ]; then
    shift
    start matchbox-window-manager -use_titlebar no >/dev/null 2>&1
    sleep 0.5
    "$@"
    exit $?
fi

if ! command -v xvfb-run >/dev/null 2>&1 || ! command -v matchbox-window-manager >/dev/null 2>&1; then
    echo "note: no xvfb-run or matchbox-window-manager; running without a display"
    "$@"
    exit $?
fi

# A random first display number keeps parallel tests from racing for one.
xvfb-run -n $((100 + RANDOM % 800)) -a -s "-screen 0 1280x1024x24" bash "$0" --inside "$@"
