#!/usr/bin/env bash
# The Windows tool through a real kernel: the x86_64 qxbridge.exe under Wine
# inside the Linux guest's QEMU machine (TCG, no network), its SCSI
# pass-through turned by Wine into SG_IO on the guest's disks, carried by the
# kernel's usb-storage and uas drivers to the device server's simulated
# bridges. The host shares /usr, /etc, fontconfig's cache and the build root
# read-only over 9p; the guest runs Wine from them in a root of its own
# (tests/windows-guest).
#   scripts/test-windows-guest.sh <build-root>
# Needs the x86_64 Windows build (<build-root>/win64, scripts/test-windows.sh)
# and the native programs (<build-root>/native, else built here). The Wine
# prefix is prepared here, on the host, in <build-root>/windows-guest/prefix;
# the console log stays in <build-root>/windows-guest/console.log.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
[ $# -eq 1 ] || { echo "usage: $0 <build-root>" >&2; exit 2; }
root=$(cd "$1" && pwd)
guest=$root/windows-guest
cases=$top/tests/windows-guest
mkdir -p "$guest"
# shellcheck source=scripts/stage-times.sh
. "$top/scripts/stage-times.sh"
# shellcheck source=scripts/guest-kernel.sh
. "$top/scripts/guest-kernel.sh"
stage "Windows tool in the Linux guest: prefix and initramfs"
started=$(date +%s)

tool=$root/win64/cli/qxbridge.exe
[ -f "$tool" ] || { echo "windows guest: no $tool; scripts/test-windows.sh builds it" >&2; exit 1; }
programs=$root/native
if ! [ -x "$programs/cli/qxbridge" ] || ! [ -x "$programs/sim/usbip/qxusbip" ]; then
  echo "windows guest: no native build in $programs; building the programs there"
  cmake -S "$top" -B "$programs" -DCMAKE_BUILD_TYPE=Release -DQX_BENCHMARKS=OFF >/dev/null
  cmake --build "$programs" -j "$(nproc)" --target qxusbip qxbridge
fi

# The kernel the Linux guest boots, with the 9p client for the shares.
guest_kernel "$root/linux-guest"
guest_module_order vhci-hcd usb-storage uas sd_mod sr_mod sg virtio_pci 9pnet_virtio 9p

# A fresh prefix, made once per Wine version. Wine copies its DLLs into a
# prefix (700 MB); the guest copies the prefix into memory, so the copies
# become links to the DLLs they were made from (found by name and size in
# Wine's own directory, which the guest sees at the same path).
prefix=$guest/prefix
wine_version=$(wine --version 2>/dev/null)
if [ "$(cat "$guest/prefix-version" 2>/dev/null)" != "$wine_version" ]; then
  rm -rf "$prefix" "$guest/prefix-version"
  mkdir -p "$prefix"
  prepared=$(date +%s)
  (
    export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
    wineboot -i </dev/null >"$guest/wineboot.log" 2>&1 || { cat "$guest/wineboot.log" >&2; exit 1; }
    wineserver -w
  )
  declare -A builtin=() links=()
  while read -r size path; do builtin[${path##*/}]="$size $path"; done \
    < <(find /usr/lib/x86_64-linux-gnu/wine/x86_64-windows /usr/share/wine/fonts -type f -printf '%s %p\n')
  while read -r size path; do
    found=${builtin[${path##*/}]:-}
    [ -n "$found" ] && [ "${found%% *}" = "$size" ] && links[${path%/*}]+=" ${found#* }"
  done < <(find "$prefix/drive_c" -type f -printf '%s %p\n')
  for dir in "${!links[@]}"; do
    # shellcheck disable=SC2086 # one word per DLL
    ln -sf -t "$dir" ${links[$dir]}
  done
  echo "$wine_version" > "$guest/prefix-version"
  echo "windows guest: prefix prepared in $(($(date +%s) - prepared)) s, $(du -sh "$prefix" | cut -f1)"
fi

tree=$(mktemp -d)
mkdir -p "$tree/bin" "$tree/test"
cp /bin/busybox "$tree/bin/busybox"
install -m 755 "$top/tests/linux-guest/guest/init" "$tree/init"
guest_install_modules "$tree"
install -m 644 "$cases/guest/checks.sh" "$cases/guest/wine-checks.sh" "$cases/guest/wine-tool-checks.sh" \
  "$cases/bridges.json" "$tree/test/"
initramfs=$guest/initramfs.cpio.gz
(cd "$tree" && find . | cpio -o -H newc --quiet | gzip -1) > "$initramfs"
rm -rf "$tree"

stage "Windows tool in the Linux guest: boot and checks"
console=$guest/console.log
rm -f "$console"
booted=$(date +%s)
share() { echo "-virtfs local,path=$1,mount_tag=$2,security_model=none,readonly=on"; }
# shellcheck disable=SC2046 # each share is several words
timeout 600 qemu-system-x86_64 -accel tcg -m 1024 -smp 2 -nic none -display none -monitor none -no-reboot \
  -serial "file:$console" -kernel "$vmlinuz" -initrd "$initramfs" \
  -append "console=ttyS0 panic=-1 loglevel=4 qxbuild=$root" \
  $(share /usr usr) $(share /etc etc) $(share /var/cache/fontconfig fontconfig) $(share "$root" build) \
  || echo "windows guest: QEMU ended with status $?"
results=$(tr -d '\r' < "$console" | grep -E '^(GUEST|TRACE|SERVER) ' || true)
echo "$results"
echo "windows guest: guest run $(($(date +%s) - booted)) s, whole script $(($(date +%s) - started)) s"
cat <<'EOF'
windows guest: what this route cannot prove (not checked): Wine answers
  CM_Get_Parent with nothing, so the USB parent, the serial in the list line,
  naming by serial and the UASP mark (a UAS bridge is registered as a USBSTOR
  disk here) are Windows' alone; IOCTL_STORAGE_GET_DEVICE_NUMBER gives fixed
  numbers, so drive letters and the "in use" checks prove nothing;
  \\.\PhysicalDrive0 is Wine's placeholder, not a guest disk; Wine is lenient
  where Windows is strict (a read-only handle, an unaligned buffer); the
  sense data of a CHECK CONDITION: the request asks for none, and Linux's
  usb-storage and uas fetch it before the tool's REQUEST SENSE does.
EOF
if ! grep -q '^GUEST DONE' <<<"$results" || grep -q '^GUEST FAIL' <<<"$results"; then
  echo "windows guest: FAILED; console log: $console"
  exit 1
fi
echo "windows guest: passed; console log: $console"
