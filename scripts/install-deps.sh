#!/usr/bin/env bash
# Installs the Debian packages Ziven! needs to build, run and test. Idempotent: quiet when
# everything is there; runs apt-get update only when something must be installed.
# --bench adds the programs bench/ compares with (not part of the CI path).
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config clang lld
  qt6-base-dev qt6-base-dev-tools qt6-image-formats-plugins qt6-webengine-dev
  libqt6svg6 fonts-font-awesome
  libqscintilla2-qt6-dev
  qt6-translations-l10n libqscintilla2-qt6-l10n
  libcurl4-openssl-dev libssl-dev zlib1g-dev liblz4-dev
  libmagick++-dev imagemagick ghostscript
  libespeak-ng-dev espeak-ng
  libx11-dev libxtst-dev libxcb-xtest0-dev libxcb-keysyms1-dev libxkbcommon-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-utils xdotool wmctrl openbox trayer
  python3-pyftpdlib python3-aiosmtpd openssl
  dpkg-dev file weston xwayland
  lua5.4
  fzf
)
# Peers the benchmarks time ours against; not needed to build, test or run in CI.
if [ "${1:-}" = "--bench" ]; then
  packages+=(rofi suckless-tools curl)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "install-deps: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  sudo=(sudo)
fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
