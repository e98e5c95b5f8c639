#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the standalone app need.
# Usage: install-deps.sh [fuzz]
# Idempotent: when everything is present it returns at once without touching apt.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config
  juce-modules-source
  zlib1g-dev
  libasound2-dev libjack-jackd2-dev libfreetype-dev libx11-dev libxrandr-dev
  libxinerama-dev libxcursor-dev libxext-dev libgl-dev libcurl4-openssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libhwy-dev
  ccache xvfb xauth
  # The real-host tests: jalv and a dummy JACK server, the standalone app
  # clicked on a virtual display, the LV2 Turtle files checked, installing.
  jackd2 jalv jack-capture xdotool matchbox-window-manager lilv-utils sordi serdi lv2-dev
  sox desktop-file-utils
)

# `install-deps.sh fuzz`: also the compiler and runtimes of `make fuzz` (libFuzzer).
if [ "${1:-}" = "fuzz" ]; then
  PACKAGES+=(clang-14 libclang-rt-14-dev)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing missing packages: ${missing[*]}"
as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}
# jackd2 would otherwise stop to ask about real-time priority.
as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
echo "Packages installed."
