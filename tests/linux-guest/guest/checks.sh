# Checks inside the guest (busybox sh): the device server serves the
# scenario's bridges over USB/IP, the kernel's usb-storage and uas drivers
# bind them, and sg3-utils reach the bridge firmware through sd/sg. Every
# result is one line "GUEST ok ..." or "GUEST FAIL ..." on the console, which
# the host reads.

vhci=/sys/devices/platform/vhci_hcd.0
cdblog=/tmp/cdb.log
bot_product="BOT BRIDGE"
uas_product="UAS BRIDGE"

ok() { echo "GUEST ok   $*"; }
fail() { echo "GUEST FAIL $*"; }
expect() {  # name expected actual
  if [ "$2" = "$3" ]; then ok "$1"; else fail "$1: expected [$2], got [$3]"; fi
}

# The sg node whose device reports model $1 and sits on transport $2
# (vhci: our USB/IP bridges; virtio; qemu-usb: QEMU's own USB disk).
sg_node() {
  for d in /sys/class/scsi_generic/sg*; do
    [ -e "$d/device/model" ] || continue
    model=$(cat "$d/device/model")
    case "$model" in "$1"*) ;; *) continue ;; esac
    [ "$(transport_of "$d")" = "$2" ] && { echo "/dev/${d##*/}"; return 0; }
  done
  return 1
}

transport_of() {
  path=$(readlink -f "$1/device")
  case "$path" in
    */vhci_hcd.*) echo vhci ;;
    */virtio*) echo virtio ;;
    */usb*) echo qemu-usb ;;
    *) echo other ;;
  esac
}

# The USB interface driver above an sg node: usb-storage or uas.
driver_of() {
  d=$(readlink -f "/sys/class/scsi_generic/${1#/dev/}/device")
  while [ "$d" != "/" ] && [ -n "$d" ]; do
    if [ -L "$d/driver" ]; then
      name=$(basename "$(readlink "$d/driver")")
      case "$name" in usb-storage|uas) echo "$name"; return ;; esac
    fi
    d=${d%/*}
  done
  echo none
}

wait_node() {  # model transport: prints the node once it exists (20 s at most)
  i=0
  while [ $i -lt 100 ]; do
    sg_node "$1" "$2" && return 0
    sleep 0.2
    i=$((i + 1))
  done
  return 1
}

wait_gone() {  # node: waits until it is gone (10 s at most)
  i=0
  while [ -e "/sys/class/scsi_generic/${1#/dev/}" ] && [ $i -lt 50 ]; do sleep 0.2; i=$((i + 1)); done
}

attach() {  # busid: prints the vhci port; retried while the server still holds the last connection
  i=0
  while [ $i -lt 25 ]; do
    qxusbip attach "$1" 2>/tmp/attach.err && return 0
    sleep 0.2
    i=$((i + 1))
  done
  cat /tmp/attach.err >&2
  return 1
}

# Unplugs bridge $1 (bot or uas, on bus ID $2, model $3) and plugs it in
# again; its node and port variables, and $node, follow it.
replug() {
  eval "port=\$${1}_port node=\$$1"
  echo "$port" > "$vhci/detach"
  wait_gone "$node"
  port=$(attach "$2") || { fail "$1: re-attach"; return 1; }
  eval "${1}_port=$port"
  node=$(wait_node "$3" vhci) || { fail "$1: no sg node after re-attach"; return 1; }
  eval "$1=$node"
}

hex_of() { od -An -tx1 -v "$1" | tr -s ' \n' '  ' | sed 's/^ //; s/ $//'; }

# sg_raw with data in: the bytes received, as hex.
raw_in() {  # node length cdb...
  node=$1 length=$2
  shift 2
  sg_raw -b -r "$length" "$node" "$@" > /tmp/raw.bin 2>/tmp/raw.err || return 1
  hex_of /tmp/raw.bin
}

# Lines of the server's log for bus ID $1 after line $2.
log_after() { tail -n +"$(($2 + 1))" "$cdblog" | grep "^$1 " | sed 's/^[^[]*//'; }
log_lines() { wc -l < "$cdblog"; }

qxusbip serve /test/bridges.json --log "$cdblog" 2>/tmp/serve.err &
bot_port=$(attach 1-1) || fail "attach of the bulk-only bridge"
uas_port=$(attach 1-2) || fail "attach of the UAS bridge"

bot=$(wait_node "$bot_product" vhci) || fail "no sg node for the bulk-only bridge"
uas=$(wait_node "$uas_product" vhci) || fail "no sg node for the UAS bridge"
usbdisk=$(wait_node "QEMU HARDDISK" qemu-usb) || fail "no sg node for QEMU's USB disk"
scsidisk=$(wait_node "QEMU HARDDISK" virtio) || fail "no sg node for the virtio-scsi disk"
echo "GUEST nodes: bot=$bot uas=$uas qemu-usb=$usbdisk virtio=$scsidisk"
[ -n "$bot" ] && expect "bulk-only bridge bound by usb-storage" usb-storage "$(driver_of "$bot")"
[ -n "$uas" ] && expect "UAS bridge bound by uas" uas "$(driver_of "$uas")"

# The bridge shown as its virtual CD-ROM: the kernel's sr driver takes it.
cdrom_port=$(attach 1-3) || fail "attach of the CD-ROM bridge"
if cdrom=$(wait_node "CD BRIDGE" vhci); then
  expect "CD-ROM bridge: peripheral type 5" 5 "$(cat "/sys/class/scsi_generic/${cdrom#/dev/}/device/type")"
  expect "CD-ROM bridge: bound by sr" sr \
    "$(basename "$(readlink "/sys/class/scsi_generic/${cdrom#/dev/}/device/driver")")"
else
  fail "no sg node for the CD-ROM bridge"
fi

page="0b 00 00 00 20 06 30 00 00 00 00 00"
for which in bot uas; do
  eval node=\$$which
  [ -n "$node" ] || continue
  if [ "$which" = bot ]; then busid=1-1 product=$bot_product; else busid=1-2 product=$uas_product; fi

  inquiry=$(sg_inq "$node" 2>&1)
  case "$inquiry" in *"$product"*) ok "$which: sg_inq sees the bridge" ;; *) fail "$which: sg_inq: $inquiry" ;; esac

  mark=$(log_lines)
  expect "$which: sg_raw reads page 0x20" "$page" "$(raw_in "$node" 64 1a 08 20 00 40 00)"
  sent=$(log_after $busid "$mark")
  if [ $which = bot ]; then want="[1A 08 20 00 40 00]"; else want="[1A 08 20 00 40 00 00 00 00 00 00 00 00 00 00 00]"; fi
  expect "$which: the server received the CDB as sent" "$want" "$sent"

  # sdparm asks for each page control in turn.
  sdparm -6 -p 0x20 -HHH "$node" > /tmp/sdparm.txt 2>&1
  expect "$which: sdparm reads the current, changeable, default and saved page" \
    "20 06 30 00 00 00 00 00|20 06 30 00 b3 00 00 00|20 06 30 00 00 00 00 00|20 06 30 00 00 00 00 00" \
    "$(grep -A1 -E '^# +(Current|Changeable|Default|Saved):' /tmp/sdparm.txt | grep -v -e '^#' -e '^--' | tr '\n' '|' | sed 's/|$//')"

  # A refused page: the sense comes back to SG_IO (usb-storage fetches it
  # with its own REQUEST SENSE, uas receives it in the status IU).
  mark=$(log_lines)
  if raw_in "$node" 64 1a 08 21 00 40 00 > /dev/null; then
    fail "$which: page 0x21 was not refused"
  elif grep -qi "invalid field in cdb" /tmp/raw.err; then
    ok "$which: a refused command reports the bridge's sense"
  else
    fail "$which: sense of a refused command: $(cat /tmp/raw.err)"
  fi
  if [ $which = bot ]; then
    expect "bot: usb-storage's REQUEST SENSE follows the failure" \
      "[1A 08 21 00 40 00] [03 00 00 00 60 00]" "$(log_after $busid "$mark" | tr '\n' ' ' | sed 's/ $//')"
  fi
done

# A qxbridge that refuses to reach this machine's devices was built without
# its Linux backend: that fails the run (its checks would have nothing to run on).
qxbridge list > /tmp/list.txt 2>/tmp/list.err
listed=$?
if grep -q -e "reached only on" -e "only on Windows" /tmp/list.err; then
  fail "qxbridge refuses the guest's devices (exit $listed): $(cat /tmp/list.err)"
else
  . /test/qxbridge-checks.sh
fi

# A saved change survives a replug, an unsaved one does not: MODE SELECT with
# SP (UASP off), then without SP (U1/U2 off too), detach, attach, read the
# current and the saved page.
printf '\000\000\000\000\040\006\060\000\020\000\000\000' > /tmp/uasp-off.bin
printf '\000\000\000\000\040\006\060\000\060\000\000\000' > /tmp/u1u2-off.bin
for which in bot uas; do
  eval node=\$$which
  eval port=\$${which}_port
  [ -n "$node" ] && [ -n "$port" ] || continue
  if [ "$which" = bot ]; then busid=1-1 product=$bot_product; else busid=1-2 product=$uas_product; fi
  if sg_raw -s 12 -i /tmp/uasp-off.bin "$node" 15 11 00 00 0c 00 2>/tmp/raw.err &&
     sg_raw -s 12 -i /tmp/u1u2-off.bin "$node" 15 10 00 00 0c 00 2>/tmp/raw.err; then
    ok "$which: MODE SELECT with and without saving"
  else
    fail "$which: MODE SELECT: $(cat /tmp/raw.err)"
  fi
  replug "$which" "$busid" "$product" || continue
  expect "$which: the saved page survives a replug" "0b 00 00 00 20 06 30 00 10 00 00 00" \
    "$(raw_in "$node" 64 1a 08 e0 00 40 00)"
  expect "$which: after a replug the current page is the saved one" "0b 00 00 00 20 06 30 00 10 00 00 00" \
    "$(raw_in "$node" 64 1a 08 20 00 40 00)"
done

grep -c . "$cdblog" | sed 's/^/GUEST CDBs logged by the server: /'
# The whole log, for reading beside the kernel's messages.
sed 's/^/CDB /' "$cdblog"
