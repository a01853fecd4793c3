#!/bin/bash
# The Windows tool under Wine on the guest's kernel (bash, inside the root the
# guest built from the host's files): the device server serves the scenario's
# bridges over USB/IP, usb-storage and uas bind them, and each bridge's disk
# is made a Windows disk interface in the prefix's registry, with the
# dosdevices link Wine opens for that interface's path. qxbridge.exe then
# goes through its real discovery, read and write paths, and Wine turns its
# SCSI pass-through into SG_IO on the disk. Every result is one line
# "GUEST ok ..." or "GUEST FAIL ..."; figures are "GUEST measure ...".
#   wine-checks.sh BUILD-ROOT
set -u
build=$1
tool=$build/win64/cli/qxbridge.exe
linux_tool=$build/native/cli/qxbridge
server=$build/native/sim/usbip/qxusbip
cdblog=/tmp/cdb.log
export PATH=/usr/local/bin:/usr/bin:/usr/sbin HOME=/tmp TMPDIR=/tmp
export WINEPREFIX=/tmp/prefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml,winemenubuilder.exe=

ok() { echo "GUEST ok   $*"; }
fail() { echo "GUEST FAIL $*"; }
measure() { echo "GUEST measure: $*"; }
expect() {  # name expected actual
  if [ "$2" = "$3" ]; then ok "$1"; else fail "$1: expected [$2], got [$3]"; fi
}
now_ms() { date +%s%3N; }

# The interface classes of disks and CD-ROMs and the setup classes of their
# drives.
disk_interface='{53f56307-b6bf-11d0-94f2-00a0c91efb8b}'
disk_class='{4d36e967-e325-11ce-bfc1-08002be10318}'
cdrom_interface='{53f56308-b6bf-11d0-94f2-00a0c91efb8b}'
cdrom_class='{4d36e965-e325-11ce-bfc1-08002be10318}'

# ---- the bridges on the kernel's drivers

qxusbip_listing=/tmp/serve.txt
"$server" serve /tmp/test/bridges.json --log "$cdblog" 2>"$qxusbip_listing" &
for _ in $(seq 50); do [ -s "$qxusbip_listing" ] && break; sleep 0.1; done

attach() {  # busid
  for _ in $(seq 25); do "$server" attach "$1" >/dev/null 2>/tmp/attach.err && return 0; sleep 0.2; done
  fail "attach of $1: $(cat /tmp/attach.err)"
  return 1
}

# The block device (a disk, or a bridge's CD-ROM) of the USB device with
# serial $1 ("" until it exists).
block_of_serial() {
  local block dir
  for block in /sys/block/sd* /sys/block/sr*; do
    [ -e "$block/device" ] || continue
    dir=$(readlink -f "$block/device")
    while [ "$dir" != / ] && ! { [ -f "$dir/serial" ] && [ -f "$dir/idVendor" ]; }; do dir=${dir%/*}; [ -n "$dir" ] || dir=/; done
    [ -f "$dir/serial" ] && [ "$(cat "$dir/serial")" = "$1" ] && { echo "/dev/${block##*/}"; return 0; }
  done
  return 1
}

# The driver bound to the USB interface above block device $1.
driver_of() {
  local dir
  dir=$(readlink -f "/sys/block/${1#/dev/}/device")
  while [ "$dir" != / ] && [ -n "$dir" ]; do
    if [ -L "$dir/driver" ]; then
      case $(basename "$(readlink "$dir/driver")") in usb-storage|uas) basename "$(readlink "$dir/driver")"; return ;; esac
    fi
    dir=${dir%/*}
  done
  echo none
}

# One line per served bridge: busid name serial bot|uas (from the server's listing).
declare -A busid_of block_of protocol_of path_of
while read -r busid name _ serial protocol _; do
  attach "$busid" || continue
  busid_of[$name]=$busid protocol_of[$name]=$protocol
  for _ in $(seq 100); do block_of[$name]=$(block_of_serial "$serial") && break; sleep 0.2; done
  [ -n "${block_of[$name]}" ] || fail "$name: no block device for serial $serial"
done < "$qxusbip_listing"
for name in "${!block_of[@]}"; do
  want=usb-storage; [ "${protocol_of[$name]}" = uas ] && want=uas
  expect "$name: ${block_of[$name]} is bound by $want" "$want" "$(driver_of "${block_of[$name]}")"
done

# ---- the prefix: one disk interface per bridge, written from what the
# kernel shows of it

cp -a "$build/windows-guest/prefix" "$WINEPREFIX"

trim() { sed 's/ *$//'; }
# Windows' USBSTOR instance ID of block device $1: the kind of unit, the
# INQUIRY strings with spaces as underscores, then the USB serial and the LUN.
usbstor_instance() {
  local sysdev dir vendor product revision serial kind=Disk
  case $1 in /dev/sr*) kind=CdRom ;; esac
  sysdev=/sys/block/${1#/dev/}/device
  vendor=$(trim < "$sysdev/vendor" | tr ' ' _)
  product=$(trim < "$sysdev/model" | tr ' ' _)
  revision=$(trim < "$sysdev/rev" | tr ' ' _)
  dir=$(readlink -f "$sysdev")
  while ! { [ -f "$dir/serial" ] && [ -f "$dir/idVendor" ]; }; do dir=${dir%/*}; done
  serial=$(cat "$dir/serial")
  echo "USBSTOR\\$kind&Ven_$vendor&Prod_$product&Rev_$revision\\$serial&0"
}

# Appends to the registry file Wine loads when its server starts: a disk
# interface for a disk, a CD-ROM interface for a bridge's CD-ROM.
register_unit() {  # block-device
  local instance path key stamp interface=$disk_interface class=DiskDrive class_guid=$disk_class
  case $1 in /dev/sr*) interface=$cdrom_interface class=CDROM class_guid=$cdrom_class ;; esac
  instance=$(usbstor_instance "$1")
  # The interface path: the instance ID with '#' for '\', then the class.
  path="\\\\?\\$(echo "$instance" | tr '\\' '#')#$interface"
  key="System\\\\CurrentControlSet\\\\Control\\\\DeviceClasses\\\\$interface\\\\##?#$(echo "$instance" | tr '\\' '#')#$interface"
  stamp=$(date +%s)
  {
    printf '\n[%s] %s\n"DeviceInstance"="%s"\n' "$key" "$stamp" "${instance//\\/\\\\}"
    printf '\n[%s\\\\#] %s\n"SymbolicLink"="%s"\n' "$key" "$stamp" "${path//\\/\\\\}"
    printf '\n[%s\\\\#\\\\Control] %s\n"Linked"=dword:00000001\n' "$key" "$stamp"
    printf '\n[System\\\\CurrentControlSet\\\\Enum\\\\%s] %s\n"Class"="%s"\n"ClassGUID"="%s"\n' \
      "${instance//\\/\\\\}" "$stamp" "$class" "$class_guid"
  } >> "$WINEPREFIX/system.reg"
  # Wine opens "\\?\<name>" as dosdevices/<name in lower case>.
  local link=${path#\\\\?\\}
  ln -s "$1" "$WINEPREFIX/dosdevices/${link,,}"
  echo "${path,,}"
}

for name in "${!block_of[@]}"; do
  [ -n "${block_of[$name]}" ] && path_of[$name]=$(register_unit "${block_of[$name]}")
  echo "GUEST interface: $name ${block_of[$name]} ${path_of[$name]}"
done

# shellcheck source=tests/windows-guest/guest/wine-tool-checks.sh
. /tmp/test/wine-tool-checks.sh
