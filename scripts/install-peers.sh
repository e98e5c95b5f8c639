#!/usr/bin/env bash
# Installs what `make bench-peers` needs beyond the build: the peer LV2
# instruments it plays beside ours, and jalv with a JACK server for the check
# in a real host. Idempotent: returns at once when everything is present.
set -euo pipefail

# jack-capture and sox: the jalv check records each instrument to show it played.
PACKAGES=(setbfree synthv1-lv2 jalv jackd2 jack-capture sox)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing the peers: ${missing[*]}"
as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}
# jackd2 would otherwise stop to ask about real-time priority.
as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
echo "Peers installed."
