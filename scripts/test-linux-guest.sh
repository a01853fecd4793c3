#!/usr/bin/env bash
# Linux end to end through a real kernel: a QEMU guest (TCG, no network)
# boots Debian's stock kernel with a busybox initramfs; inside it the device
# server (qxusbip) serves the simulated bridges over USB/IP on 127.0.0.1, the
# kernel's vhci-hcd, usb-storage, uas, sd and sg carry every command, and
# sg3-utils and qxbridge talk to them. QEMU's own USB disk and a virtio-scsi
# disk sit beside them as devices that are not bridges.
#   scripts/test-linux-guest.sh <build-root>
# Installs what it needs (as root). The kernel package is only unpacked into
# the build tree, never installed. The guest's console log stays in
# <build-root>/linux-guest/console-<scenario>.log.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
[ $# -eq 1 ] || { echo "usage: $0 <build-root>" >&2; exit 2; }
mkdir -p "$1"
root=$(cd "$1" && pwd)
guest=$root/linux-guest
cases=$top/tests/linux-guest
mkdir -p "$guest"
# shellcheck source=scripts/stage-times.sh
. "$top/scripts/stage-times.sh"
stage "Linux guest: kernel, programs and initramfs"

packages=(qemu-system-x86 busybox-static sg3-utils sdparm cpio kmod)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ! apt-cache show linux-image-amd64 >/dev/null 2>&1 || ((${#missing[@]})); then apt-get update; fi
if ((${#missing[@]})); then DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"; fi

# The kernel: the package linux-image-amd64 points to, unpacked here.
# shellcheck source=scripts/guest-kernel.sh
. "$top/scripts/guest-kernel.sh"
guest_kernel "$guest"

# The programs: the native build's (scripts/test.sh makes it), else a build
# of their own. They go into the guest with the libraries they name.
programs=$root/native
if ! [ -x "$programs/cli/qxbridge" ] || ! [ -x "$programs/sim/usbip/qxusbip" ]; then
  echo "linux guest: no native build in $root/native; building the programs on their own"
  programs=$root/guest-programs
  cmake -S "$top" -B "$programs" -DCMAKE_BUILD_TYPE=Release -DQX_TESTS=OFF -DQX_BENCHMARKS=OFF >/dev/null
  cmake --build "$programs" -j "$(nproc)" --target qxusbip qxbridge
fi

# The raw SG_IO loop the tool's time per command is measured against.
c++ -O2 -std=c++20 -o "$guest/sg_loop" "$cases/sg_loop.cpp"

guest_module_order vhci-hcd usb-storage uas sd_mod sr_mod sg ehci-pci virtio_pci virtio_scsi

# Copies the libraries ldd names for a program (none for a static one).
copy_libraries() {
  local program=$1 into=$2 library
  for library in $( (ldd "$program" 2>/dev/null || true) | grep -o '/[^ ]*'); do install -D "$library" "$into$library"; done
}

# Copies a program to the same place in the guest, with its libraries.
copy_program() {
  install -D "$1" "$2$1"
  copy_libraries "$1" "$2"
}

build_initramfs() {  # scenario-file output
  local tree
  tree=$(mktemp -d)
  mkdir -p "$tree/bin" "$tree/test"
  cp /bin/busybox "$tree/bin/busybox"
  install -m 755 "$cases/guest/init" "$tree/init"
  guest_install_modules "$tree"
  for program in /usr/bin/sg_raw /usr/bin/sg_inq /usr/bin/sdparm; do copy_program "$program" "$tree"; done
  install -m 755 "$programs/sim/usbip/qxusbip" "$programs/cli/qxbridge" "$guest/sg_loop" "$tree/test/"
  copy_libraries "$programs/sim/usbip/qxusbip" "$tree"
  copy_libraries "$programs/cli/qxbridge" "$tree"
  install -m 644 "$cases/guest/checks.sh" "$cases/guest/qxbridge-checks.sh" "$tree/test/"
  cp "$1" "$tree/test/bridges.json"
  (cd "$tree" && find . | cpio -o -H newc --quiet | gzip -1) > "$2"
  rm -rf "$tree"
}

failed=0
for scenario in "$cases"/*.json; do
  name=$(basename "$scenario" .json)
  stage "Linux guest: boot on $name"
  initramfs=$guest/initramfs-$name.cpio.gz
  console=$guest/console-$name.log
  build_initramfs "$scenario" "$initramfs"
  truncate -s 8M "$guest/usb-disk.img" "$guest/scsi-disk.img"
  rm -f "$console"
  started=$(date +%s)
  timeout 180 qemu-system-x86_64 -accel tcg -m 512 -smp 1 -nic none -display none -monitor none -no-reboot \
    -serial "file:$console" -kernel "$vmlinuz" -initrd "$initramfs" \
    -append "console=ttyS0 panic=-1 loglevel=7" \
    -device usb-ehci,id=ehci \
    -drive if=none,id=usbdisk,file="$guest/usb-disk.img",format=raw -device usb-storage,bus=ehci.0,drive=usbdisk \
    -device virtio-scsi-pci,id=vscsi \
    -drive if=none,id=scsidisk,file="$guest/scsi-disk.img",format=raw -device scsi-hd,bus=vscsi.0,drive=scsidisk \
    || echo "linux guest: QEMU ended with status $?"
  echo "guest run took $(($(date +%s) - started)) s"
  results=$(tr -d '\r' < "$console" | grep '^GUEST ' || true)
  echo "$results"
  if ! grep -q '^GUEST DONE' <<<"$results" || grep -q '^GUEST FAIL' <<<"$results"; then
    echo "linux guest: $name FAILED; console log: $console"
    failed=1
  else
    echo "linux guest: $name passed; console log: $console"
  fi
done
exit $failed
