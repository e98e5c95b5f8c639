# Helpers for the real-host tests, sourced by their scripts.
#
# Every process a test starts is recorded and ended when the script exits,
# whatever the way out (failure, timeout from CTest, Ctrl-C); the scratch
# folder goes with it unless VELTRANE_KEEP_TEST_FILES is set.

set -u

readonly SKIP=77

scratch=$(mktemp -d "${TMPDIR:-/tmp}/veltrane-host-test.XXXXXX")
started_pids=()

cleanup() {
    local pid
    for ((i = ${#started_pids[@]} - 1; i >= 0; i--)); do
        pid=${started_pids[i]}
        kill "$pid" 2>/dev/null
    done
    for pid in "${started_pids[@]}"; do
        for _ in 1 2 3 4 5 6 7 8 9 10; do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -9 "$pid" 2>/dev/null
    done
    if [ -n "${VELTRANE_KEEP_TEST_FILES:-}" ]; then
        echo "files kept in $scratch"
    else
        rm -rf "$scratch"
    fi
}
trap cleanup EXIT
trap 'exit 143' TERM INT

# Runs a command in the background and records it for the cleanup. Its
# input is the caller's (a background command would otherwise read /dev/null).
start() {
    "$@" <&0 &
    started_pids+=($!)
}

fail() {
    echo "FAIL: $*"
    exit 1
}

# Skips the test, with the reason, when a program is missing.
need() {
    local missing=()
    for program in "$@"; do
        command -v "$program" >/dev/null 2>&1 || missing+=("$program")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "SKIP: ${missing[*]} not installed (scripts/install-deps.sh installs them)"
        exit $SKIP
    fi
}

# Waits until a command succeeds, at most $1 seconds.
wait_until() {
    local seconds=$1
    shift
    local deadline=$((SECONDS + seconds))
    until "$@" >/dev/null 2>&1; do
        [ $SECONDS -ge $deadline ] && return 1
        sleep 0.2
    done
}

# A JACK server of our own with the dummy backend, under a name no running
# server has, so parallel tests never meet. The names come from a small pool:
# JACK keeps at most a handful of servers in its registry and only frees the
# slot of a killed server when a new one takes the same name, so fresh names
# for every run would fill the registry after a few killed runs.
start_jack() {
    export JACK_NO_AUDIO_RESERVATION=1
    # With no JACK server running at all, every slot in the registry is a
    # leftover of a killed one (older runs took a new name each time): clear it.
    if ! pgrep -x 'jackd|jackdbus' >/dev/null && [ -O /dev/shm/jack-shm-registry ]; then
        rm -f /dev/shm/jack-shm-registry
    fi
    local n pid
    for n in 0 1 2 3 4 5; do
        export JACK_DEFAULT_SERVER="veltrane-test-$n"
        start jackd --name "$JACK_DEFAULT_SERVER" --no-realtime -d dummy -r 48000 -p 512 >"$scratch/jackd.log" 2>&1
        pid=${started_pids[-1]}
        # A name in use makes jackd give up at once; ours answers within seconds.
        local deadline=$((SECONDS + 15))
        while kill -0 "$pid" 2>/dev/null && [ $SECONDS -lt $deadline ]; do
            # (and still ours a moment later, not a live namesake that answered)
            if timeout 5 jack_lsp >/dev/null 2>&1; then
                sleep 0.5
                kill -0 "$pid" 2>/dev/null && return 0
            fi
            sleep 0.2
        done
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    cat "$scratch/jackd.log"
    fail "the dummy JACK server did not start"
}

# A JACK client can wait for ever on a server that died half-way (its
# entry left in the registry): every query here gives up after a few
# seconds, so a test fails with its message instead of hanging until
# CTest's timeout.
has_port() {
    timeout 5 jack_lsp | grep -qx "$1"
}

# The URI of the plug-in an LV2 bundle's manifest names.
lv2_uri() {
    sed -n 's/^<\([^>]*\)>$/\1/p' "$1/manifest.ttl" | while read -r uri; do
        grep -A1 -F "<$uri>" "$1/manifest.ttl" | grep -q "a lv2:Plugin" && echo "$uri" && break
    done
}
