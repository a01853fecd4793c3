#!/usr/bin/env bash
# Installs what a build needs on a fresh Debian 12 machine (as root), in one
# apt-get call, without the packages the listed ones only recommend (Wine's
# and QEMU's recommendations are media, GPU and firmware libraries no test
# uses; Wine's own fonts, which the window draws its texts with, are listed).
#   scripts/install-deps.sh native   the native tool alone (scripts/demo.sh)
#   scripts/install-deps.sh          everything: tests, Windows builds, Wine,
#                                    the Linux guest, packages (scripts/test.sh)
set -euo pipefail
native=(cmake g++ make nlohmann-json3-dev libcli11-dev)
everything=(
  "${native[@]}" libbenchmark-dev googletest jq
  g++-mingw-w64-x86-64 g++-mingw-w64-i686 wine wine64 fonts-wine xvfb imagemagick x11-apps
  dpkg-dev groff-base man-db unzip lintian rpm cpio
  clang-14 libfuzzer-14-dev
  # the Linux guest (scripts/test-linux-guest.sh)
  qemu-system-x86 busybox-static sg3-utils sdparm kmod
)
case ${1:-all} in
  native) packages=("${native[@]}") ;;
  all) packages=("${everything[@]}") ;;
  *) echo "usage: $0 [native|all]" >&2; exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi
