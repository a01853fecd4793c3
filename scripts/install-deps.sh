#!/usr/bin/env bash
# Installs what the builds and tests need on a fresh Debian 12 machine (as root).
set -euo pipefail
packages=(
  cmake g++ make libbenchmark-dev googletest nlohmann-json3-dev libcli11-dev
  g++-mingw-w64-x86-64 g++-mingw-w64-i686 wine wine64 xvfb imagemagick x11-apps
  clang-14 libfuzzer-14-dev
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
fi
