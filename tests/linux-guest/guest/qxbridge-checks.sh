# qxbridge on the guest's kernel (sourced by checks.sh, whose helpers and
# nodes it uses): discovery, status, set and a replug on the bulk-only and
# the UAS bridge, set --reconnect on the UAS bridge both ways (the kernel
# enumerating it anew), the host view before and after (and of a bridge kept off
# uas by a quirk), its trace against what the server received, a bridge that
# never answers one command, a device unplugged mid-run, a busy node, sg_raw
# reading the same page, and the time per command against sg_raw sending the
# same commands.

# The value of the first "key": value line of a JSON document (the tool
# prints one key a line), and the verdict of feature $1 in status --json.
json_value() { sed -n "s/^ *\"$1\": *\([^,{]*\),\{0,1\}\$/\1/p" "$2" | head -n1; }
verdict_of() { sed -n "/\"$1\": {/,/}/s/^ *\"verdict\": *\"\([a-z_]*\)\".*/\1/p" "$2" | head -n1; }
why_of() { sed -n "/\"$1\": {/,/}/s/^ *\"why\": *\"\(.*\)\".*/\1/p" "$2" | head -n1; }

# The host view of bridge $1 (serial $2) through the guest's kernel: the
# driver it bound and the verdict of feature uasp, each as expected ($3,
# $4); U1/U2's verdict and its reason, read from the files vhci leaves.
host_view() {
  qxbridge status --json "$2" > /tmp/host.json 2>/tmp/host.err || { fail "$1: status --json: $(cat /tmp/host.err)"; return; }
  expect "$1: host driver" "\"$3\"" "$(json_value driver /tmp/host.json)"
  expect "$1: uasp verdict" "$4" "$(verdict_of uasp /tmp/host.json)"
  echo "GUEST host: $1: speed $(json_value speed_mbps /tmp/host.json) Mbit/s, LPM files $(json_value files_present /tmp/host.json)," \
       "u1u2 $(verdict_of u1u2 /tmp/host.json): $(why_of u1u2 /tmp/host.json); uasp: $(why_of uasp /tmp/host.json)"
}

# Centiseconds since boot.
now_cs() { read -r up _ < /proc/uptime; echo "${up%.*}${up#*.}"; }

iorequests() { cat "/sys/class/scsi_generic/${1#/dev/}/device/iorequest_cnt"; }

# The CDBs of trace $1 sent to node $2, one per line.
trace_cdbs() { grep " $2\$" "$1" | grep -v ' unopened ' | sed 's/^[a-z]* \[\([^]]*\)\].*/\1/'; }

# Whether every line of file $1 arrives in file $2 in the same order; a line
# of $2 may carry zero bytes of padding after it, and other lines between.
arrived_in_order() {
  # busybox awk keys an unset counter as "", not 0: both start explicitly.
  awk 'BEGIN { n = 0; i = 0 }
       NR == FNR { want[n++] = $0; next }
       i < n { w = want[i]; if ($0 == w || (index($0, w) == 1 && substr($0, length(w) + 1) ~ /^( 00)*$/)) i++ }
       END { if (i < n) { print "first CDB missing at the server: [" want[i] "]"; exit 1 } }' "$1" "$2"
}

# Sends every command of a trace again with sg_raw, one process per command
# as a script would. Prints the number sent.
replay_with_sg_raw() {
  sent=0
  while read -r dir rest; do
    cdb=${rest#\[}; cdb=${cdb%%\]*}
    length=${rest#*len=}; length=${length%% *}
    node=${rest##* }
    case "$rest" in *" unopened "*) continue ;; esac
    if [ "$dir" = out ] && [ "$length" -gt 0 ]; then
      data=${rest#*data=\[}; data=${data%%\]*}
      # shellcheck disable=SC2059 # the format is the data
      printf "$(echo "$data" | sed 's/\([0-9A-F][0-9A-F]\) */\\x\1/g')" > /tmp/replay.bin
      # shellcheck disable=SC2086 # one word per CDB byte
      sg_raw -s "$length" -i /tmp/replay.bin "$node" $cdb > /dev/null 2>&1
    elif [ "$length" -gt 0 ]; then
      # shellcheck disable=SC2086
      sg_raw -r "$length" "$node" $cdb > /dev/null 2>&1
    else
      # shellcheck disable=SC2086
      sg_raw "$node" $cdb > /dev/null 2>&1
    fi
    sent=$((sent + 1))
  done < "$1"
  echo "$sent"
}

stall_port=$(attach 1-4) || fail "attach of the stalling bridge"
stall=$(wait_node "STALL BRIDGE" vhci) || fail "no sg node for the stalling bridge"
virtio_before=$(iorequests "$scsidisk")

qxbridge list > /tmp/list.txt 2>/tmp/list.err || fail "qxbridge list: exit $?: $(cat /tmp/list.err)"
sed 's/^/GUEST list: /' /tmp/list.txt
qxbridge list --json > /tmp/list.json 2>/tmp/list.err || fail "qxbridge list --json: $(cat /tmp/list.err)"
for id in 'usb\\\\vid_2f1a&pid_0753\\\\3c4d5e6f7a8b' 'usb\\\\vid_2f1a&pid_0753\\\\2a0b1c0d0e10'; do
  if grep -q "\"parent_id\": *\"$id\"" /tmp/list.json; then ok "list --json finds $id"; else fail "list --json lacks $id"; fi
done
if grep -q "<UASP device>usb\\\\vid_2f1a&pid_0753\\\\2a0b1c0d0e10<<" /tmp/list.txt &&
   ! grep -q "<UASP device>usb\\\\vid_2f1a&pid_0753\\\\3c4d5e6f7a8b" /tmp/list.txt; then
  ok "the UAS bridge, and only it, is listed as a UASP device"
else
  fail "UASP marks in the list: $(tr '\n' '|' < /tmp/list.txt)"
fi
if grep -q "\"$usbdisk\"" /tmp/list.json; then fail "QEMU's USB disk $usbdisk is listed"; else ok "QEMU's USB disk is left out"; fi

# Devices are named by serial, which stays across replugs.
bot_serial=3c4d5e6f7a8b
uas_serial=2a0b1c0d0e10
stall_serial=5a5a5a5a5a5a

for which in bot uas; do
  eval node=\$$which serial=\$${which}_serial
  if [ "$which" = bot ]; then busid=1-1 product=$bot_product; else busid=1-2 product=$uas_product; fi
  grep -q "\\\\$serial<<" /tmp/list.txt || { fail "$which: not in the list"; continue; }

  mark=$(log_lines)
  usb_before=$(iorequests "$usbdisk")
  if qxbridge --trace /tmp/trace.txt status "$serial" > /tmp/status.txt 2>/tmp/status.err; then
    ok "$which: status"
  else
    fail "$which: status: $(cat /tmp/status.err)"
  fi
  sed "s/^/TRACE $which status: /" /tmp/trace.txt
  trace_cdbs /tmp/trace.txt "$node" > /tmp/want.txt
  log_after "$busid" "$mark" | sed 's/^\[//; s/\]$//' > /tmp/have.txt
  if [ -s /tmp/want.txt ] && why=$(arrived_in_order /tmp/want.txt /tmp/have.txt); then
    ok "$which: the $(wc -l < /tmp/want.txt) traced commands arrived byte for byte, in order"
  else
    fail "$which: trace against the server: ${why:-no command traced for $node}"
  fi

  if [ "$which" = uas ]; then
    host_view uas "$serial" uas in_effect
    # U1/U2's reason is the one the files give: vhci offers no LPM, and a
    # high-speed link has none to offer.
    case "$(why_of u1u2 /tmp/host.json)" in
      *"480 Mbit/s"* | *"gives it no LPM"*) ok "uas: U1/U2 without effect, for the reason the files give" ;;
      *) fail "uas: U1/U2: $(verdict_of u1u2 /tmp/host.json): $(why_of u1u2 /tmp/host.json)" ;;
    esac
  fi
  if qxbridge set "$serial" uasp=off > /tmp/set.txt 2>&1 && grep -q "^uasp: off" /tmp/set.txt; then
    ok "$which: set uasp=off"
  else
    fail "$which: set uasp=off: $(tr '\n' '|' < /tmp/set.txt)"
  fi
  # Named by serial, status and set reach that bridge alone: the server saw
  # none of the tool's commands (chip-ID queries, vendor commands, page 0x20)
  # for the other bridges, and the kernel counted none for QEMU's USB disk.
  others=""
  for other in 1-1 1-2 1-4; do
    [ "$other" = "$busid" ] ||
      others="$others$(log_after "$other" "$mark" | grep -cE '^\[(FE|E0|FF|15|1A 08 20|12 00 00 00 28) ') "
  done
  expect "$which: status and set by serial send nothing to the other bridges" "0 0 " "$others"
  expect "$which: status and set by serial send nothing to QEMU's USB disk" "$usb_before" "$(iorequests "$usbdisk")"
  if [ "$which" = uas ]; then
    host_view uas "$serial" uas waiting_for_plug_in
  fi
  replug "$which" "$busid" "$product" || continue
  qxbridge status "$serial" > /tmp/status.txt 2>&1
  expect "$which: after a replug status shows uasp off" "uasp: off" "$(grep '^uasp:' /tmp/status.txt)"
  # Attached again, the bridge offers bulk-only alone: usb-storage has it.
  host_view "$which after the replug" "$serial" usb-storage in_effect

  # The peer reads the same page through the same kernel.
  qxbridge status --json "$serial" > /tmp/status.json 2>/dev/null
  ours=$(sed -n 's/.*"flags": *\([0-9][0-9]*\).*/\1/p' /tmp/status.json | head -n1)
  page=$(raw_in "$node" 64 1a 08 20 00 40 00)
  peer=$(echo "$page" | cut -d' ' -f9)
  expect "$which: sg_raw's page 0x20 flag byte equals status --json's flags" "$ours" "$((0x$peer))"
  echo "GUEST peer: $which page 0x20 by sg_raw: $page; qxbridge flags: $ours"

  # Time per command: five runs of status against sg_raw sending the traced commands.
  qxbridge --trace /tmp/trace.txt status "$serial" > /dev/null 2>&1
  commands=$(grep -vc ' unopened ' /tmp/trace.txt)
  start=$(now_cs)
  for run in 1 2 3 4 5; do qxbridge status "$serial" > /dev/null 2>&1; done
  ours_cs=$(($(now_cs) - start))
  start=$(now_cs)
  replayed=$(replay_with_sg_raw /tmp/trace.txt)
  peer_cs=$(($(now_cs) - start))
  echo "GUEST measure: $which: qxbridge status $((ours_cs * 10)) ms for 5 x $commands commands" \
       "($((ours_cs * 10000 / (5 * commands))) us per command); sg_raw $((peer_cs * 10)) ms for $replayed commands" \
       "($((peer_cs * 10000 / replayed)) us per command); ratio ours/peer" \
       "$(awk -v a="$ours_cs" -v b="$peer_cs" -v n="$commands" -v m="$replayed" 'BEGIN { printf "%.2f", (a / (5 * n)) / (b / m) }')"
  # Against a raw SG_IO loop of MODE SENSE on the same node: one descriptor
  # for all, and an exclusive open and close around each; the tool's time
  # also without its start (five runs of --version).
  start=$(now_cs)
  for run in 1 2 3 4 5; do qxbridge --version > /dev/null 2>&1; done
  start_cs=$(($(now_cs) - start))
  if kept_us=$(sg_loop "$node" 50 kept) && reopen_us=$(sg_loop "$node" 50 reopen); then
    echo "GUEST measure: $which: raw SG_IO loop $kept_us us per MODE SENSE on one descriptor," \
         "$reopen_us us with an open and close around each; qxbridge status per command / loop" \
         "$(awk -v a="$ours_cs" -v n="$commands" -v k="$kept_us" 'BEGIN { printf "%.2f", (a * 10000 / (5 * n)) / k }'),"  \
         "without the process start ($((start_cs * 2)) ms a run)" \
         "$(awk -v a="$ours_cs" -v s="$start_cs" -v n="$commands" -v k="$kept_us" 'BEGIN { printf "%.2f", ((a - s) * 10000 / (5 * n)) / k }')"
  else
    fail "$which: the raw SG_IO loop failed"
  fi
done

# A saved change made to take effect by a port reset, through the kernel:
# USBDEVFS_RESET on the bridge's usbfs node, vhci resets its port, the kernel
# reads the descriptors again, finds them changed ("device firmware changed")
# and enumerates the bridge anew; the driver its interface now asks for is
# read from sysfs, not taken from the tool's words. The UAS bridge, on
# usb-storage since its replug, goes back to uas, then off it again.
if [ -n "$uas" ]; then
  for step in "on uas" "off usb-storage"; do
    value=${step% *} driver=${step#* }
    changed_before=$(dmesg | grep -c 'device firmware changed')
    resets_before=$(dmesg | grep -c 'reset .*USB device')
    start=$(now_cs)
    qxbridge --json set "$uas_serial" "uasp=$value" --reconnect > /tmp/reconnect.json 2>/tmp/reconnect.err
    status=$?
    took=$(($(now_cs) - start))
    changed=$(($(dmesg | grep -c 'device firmware changed') - changed_before))
    resets=$(($(dmesg | grep -c 'reset .*USB device') - resets_before))
    uas=$(wait_node "$uas_product" vhci) || fail "uasp=$value --reconnect: no sg node after it"
    # The reset's report (the document's device object holds the host view before it).
    sed -n '/^ *"reconnect": {/,$p' /tmp/reconnect.json > /tmp/reconnected.json
    echo "GUEST measure: set uasp=$value --reconnect: $((took * 10)) ms (the write, the reset, the new enumeration," \
         "the tool's wait), exit status $status, $resets port reset(s), $changed firmware change(s) seen by the kernel"
    if [ $status -eq 0 ] && [ "$resets" -ge 1 ] && [ "$changed" -ge 1 ] && [ "$(driver_of "$uas")" = "$driver" ] &&
       [ "$(json_value descriptors_changed /tmp/reconnected.json)" = true ] &&
       [ "$(json_value driver /tmp/reconnected.json)" = "\"$driver\"" ] &&
       [ "$(verdict_of uasp /tmp/reconnected.json)" = in_effect ]; then
      ok "set uasp=$value --reconnect: the kernel enumerated the bridge anew (device firmware changed), $driver bound, in effect"
    else
      fail "set uasp=$value --reconnect: exit status $status, $resets reset(s), $changed firmware change(s)," \
           "sysfs driver $(driver_of "$uas"): $(tr '\n' '|' < /tmp/reconnect.err) $(tr -d '\n ' < /tmp/reconnect.json | tail -c 700)"
    fi
  done
fi

# A bridge in use (its disk a swap area, which /proc/swaps names) is refused
# before anything is written or reset: no MODE SELECT reaches the server, the
# kernel logs no reset.
if [ -n "$uas" ]; then
  disk=/dev/$(ls "/sys/class/scsi_generic/${uas#/dev/}/device/block" 2>/dev/null)
  if mkswap "$disk" > /dev/null 2>&1 && swapon "$disk" 2> /tmp/swapon.err; then
    mark=$(log_lines)
    resets_before=$(dmesg | grep -c 'reset .*USB device')
    qxbridge --json set "$uas_serial" uasp=on --reconnect > /tmp/inuse.json 2> /tmp/inuse.err
    status=$?
    selects=$(log_after 1-2 "$mark" | grep -c '^\[15 ')
    resets=$(($(dmesg | grep -c 'reset .*USB device') - resets_before))
    if [ $status -eq 2 ] && grep -q '"error_kind": "refused_in_use"' /tmp/inuse.json && [ "$selects" -eq 0 ] &&
       [ "$resets" -eq 0 ]; then
      ok "in use: set --reconnect on a bridge whose disk is swap is refused before any write or reset"
    else
      fail "in use: exit status $status, $selects MODE SELECT(s), $resets reset(s): $(tr '\n' '|' < /tmp/inuse.err)"
    fi
    swapoff "$disk"
  else
    fail "in use: swap on $disk: $(cat /tmp/swapon.err)"
  fi
fi

# Firmware that takes its saved page only at power-on: the reset goes out,
# the descriptors the kernel reads again are unchanged, so it keeps the
# device and its driver; the tool says the bridge keeps its old state until
# it is powered off and on, exit status 1.
if poweron_port=$(attach 1-7) && poweron=$(wait_node "POWER ON BRIDGE" vhci); then
  changed_before=$(dmesg | grep -c 'device firmware changed')
  resets_before=$(dmesg | grep -c 'reset .*USB device')
  qxbridge --json set 7d7d7d7d7d7d uasp=off --reconnect > /tmp/poweron.json 2> /tmp/poweron.err
  status=$?
  changed=$(($(dmesg | grep -c 'device firmware changed') - changed_before))
  resets=$(($(dmesg | grep -c 'reset .*USB device') - resets_before))
  sed -n '/^ *"reconnect": {/,$p' /tmp/poweron.json > /tmp/poweron-reconnect.json
  if [ $status -eq 1 ] && [ "$resets" -ge 1 ] && [ "$changed" -eq 0 ] && [ "$(driver_of "$poweron")" = uas ] &&
     [ "$(json_value descriptors_changed /tmp/poweron-reconnect.json)" = false ] &&
     grep -q 'powered off and on' /tmp/poweron.json; then
    ok "power-on only: one reset, descriptors unchanged, uas kept, exit status 1 with the advice"
  else
    fail "power-on only: exit status $status, $resets reset(s), $changed firmware change(s), driver $(driver_of "$poweron"):" \
         "$(tr '\n' '|' < /tmp/poweron.err) $(tr -d '\n ' < /tmp/poweron.json | tail -c 700)"
  fi
  echo "$poweron_port" > "$vhci/detach"
else
  fail "no sg node for the bridge that takes its page only at power-on"
fi

# A bridge that never answers one command: at most two time-outs in a row,
# each with the kernel's reset, then nothing more sent to it in that run, exit
# status 1 with the time-out in words; the next run reaches it again.
if [ -n "$stall" ] && grep -q "\\\\$stall_serial<<" /tmp/list.txt; then
  resets_before=$(dmesg | grep -c 'reset .*USB device')
  start=$(now_cs)
  qxbridge --trace /tmp/stall-trace.txt status "$stall_serial" > /tmp/stall.txt 2>&1
  status=$?
  took=$(($(now_cs) - start))
  resets=$(($(dmesg | grep -c 'reset .*USB device') - resets_before))
  sed 's/^/TRACE stall: /' /tmp/stall-trace.txt
  # The stalling bridge answers every other command, so each failed command
  # in the trace is a time-out; after two in a row only skipped ones follow.
  timeouts=$(grep -c ' fail ' /tmp/stall-trace.txt)
  after_two=$(awk '/ skipped /{next} / fail /{row++; if (row > 2) bad++; next} {if (row >= 2) bad++; row = 0}
                   END {print bad + 0}' /tmp/stall-trace.txt)
  echo "GUEST measure: a bridge that never answers MODE SENSE: run $((took * 10)) ms, exit status $status," \
       "$timeouts time-out(s), $resets USB reset(s), $after_two command(s) sent after two time-outs in a row"
  if [ $status -eq 1 ] && grep -q "timed out" /tmp/stall.txt && grep -q '^in \[1A 08 20 .* fail ' /tmp/stall-trace.txt &&
     [ "$timeouts" -le 2 ] && [ "$after_two" -eq 0 ]; then
    ok "a bridge that never answers costs at most two time-outs: exit status 1: $(tail -n1 /tmp/stall.txt)"
  else
    fail "never-answering bridge: exit status $status: $(tr '\n' '|' < /tmp/stall.txt)"
  fi
  start=$(now_cs)
  qxbridge --trace /tmp/stall-next.txt status "$stall_serial" > /dev/null 2>&1
  took=$(($(now_cs) - start))
  echo "GUEST measure: the next run on that bridge: $((took * 10)) ms"
  if grep -q "^in \\[12 .* ok $stall\$" /tmp/stall-next.txt; then
    ok "the next run reaches the bridge again"
  else
    fail "the next run does not reach the bridge: $(tr '\n' '|' < /tmp/stall-next.txt)"
  fi
fi

# A device unplugged while a command waits on it: the run ends with an error.
if [ -n "$stall" ] && grep -q "\\\\$stall_serial<<" /tmp/list.txt; then
  mark=$(log_lines)
  qxbridge status "$stall_serial" > /tmp/stall.txt 2>&1 &
  runner=$!
  i=0
  while [ $i -lt 50 ] && ! log_after 1-4 "$mark" | grep -q '^\[1A 08 20'; do sleep 0.1; i=$((i + 1)); done
  echo "$stall_port" > "$vhci/detach"
  wait $runner
  status=$?
  if [ $status -ne 0 ] && [ $status -lt 128 ]; then
    ok "an unplugged device ends the run with exit status $status: $(tail -n1 /tmp/stall.txt)"
  else
    fail "unplugged mid-run: exit status $status: $(tr '\n' '|' < /tmp/stall.txt)"
  fi
else
  fail "the stalling bridge is not listed"
fi

# A node another process holds open is reported busy, not waited on.
if [ -n "$bot" ]; then
  sleep 30 <> "$bot" &
  holder=$!
  start=$(now_cs)
  qxbridge status "$bot_serial" > /tmp/busy.txt 2>&1
  status=$?
  waited=$(($(now_cs) - start))
  kill $holder
  if [ $status -ne 0 ] && grep -qi busy /tmp/busy.txt && [ $waited -lt 500 ]; then
    ok "a node held by another process is reported busy: $(grep -i busy /tmp/busy.txt | head -n1)"
  else
    fail "busy node: exit status $status after $((waited * 10)) ms: $(tr '\n' '|' < /tmp/busy.txt)"
  fi
fi

# A stale /dev node: the bulk-only bridge's node made a node of the
# virtio-scsi disk's device number. The tool sends nothing through it (the
# disk's request count is checked below).
if [ -n "$bot" ]; then
  mv "$bot" /tmp/bot-node
  # shellcheck disable=SC2046 # major and minor, two words
  mknod "$bot" c $(tr ':' ' ' < "/sys/class/scsi_generic/${scsidisk#/dev/}/dev")
  qxbridge --trace /tmp/stale-trace.txt list > /tmp/stale.txt 2>&1
  status=$?
  rm -f "$bot"
  mv /tmp/bot-node "$bot"
  sent=$(grep " $bot\$" /tmp/stale-trace.txt | grep -vc ' wrong-device ')
  if [ $status -eq 0 ] && [ "$sent" -eq 0 ] && grep -q "$bot no longer leads to the device found there" /tmp/stale.txt &&
     ! grep -q "\\\\$bot_serial<<" /tmp/stale.txt; then
    ok "a stale node is sent nothing: $(grep 'no longer' /tmp/stale.txt | head -n1)"
  else
    fail "stale node: exit status $status, $sent commands sent through it: $(tr '\n' '|' < /tmp/stale.txt)"
  fi
fi

# SIGTERM while the bridge takes two seconds over a MODE SELECT: the command
# ends as the bridge answers it, the page is read back, the run exits 143,
# and the server received the MODE SELECT once (never sent again after the
# signal). Not SIGINT: a non-interactive shell starts its background jobs
# with SIGINT ignored, and the tool keeps a signal ignored at its start.
slow_serial=5b5b5b5b5b5b
if slow_port=$(attach 1-5) && slow=$(wait_node "SLOW BRIDGE" vhci); then
  mark=$(log_lines)
  qxbridge --trace /tmp/slow-trace.txt set "$slow_serial" uasp=off > /tmp/slow.txt 2>&1 &
  runner=$!
  i=0
  while ! log_after 1-5 "$mark" | grep -q '^\[15 ' && [ $i -lt 100 ]; do sleep 0.05; i=$((i + 1)); done
  kill -TERM $runner
  wait $runner
  status=$?
  selects=$(log_after 1-5 "$mark" | grep -c '^\[15 ')
  sed 's/^/TRACE slow set: /' /tmp/slow-trace.txt
  if [ $status -eq 143 ] && [ "$selects" -eq 1 ] && grep -q 'interrupted by SIGTERM' /tmp/slow.txt &&
     sed -n '/^out \[15 .* ok /,$p' /tmp/slow-trace.txt | grep -q '^in \[1A 08 20 .* ok '; then
    ok "SIGTERM during a slow MODE SELECT: it finished, was read back, sent once; exit 143: $(tail -n1 /tmp/slow.txt)"
  else
    fail "SIGTERM during a slow MODE SELECT: exit status $status, $selects sent: $(tr '\n' '|' < /tmp/slow.txt)"
  fi
  echo "$slow_port" > "$vhci/detach"
else
  fail "no sg node for the slow bridge"
fi

# A bridge that offers UAS, kept on usb-storage by a u quirk for its IDs
# written to usb-storage's parameter before it is attached.
quirk_serial=6c6c6c6c6c6c
echo "2f1a:0756:u" > /sys/module/usb_storage/parameters/quirks
if quirk_port=$(attach 1-6) && quirk=$(wait_node "QUIRK BRIDGE" vhci); then
  host_view quirk "$quirk_serial" usb-storage without_effect
  case "$(why_of uasp /tmp/host.json)" in
    *"u quirk for 2f1a:0756 in /sys/module/usb_storage/parameters/quirks"*) ok "quirk: the reason names the parameter" ;;
    *) fail "quirk: uasp: $(why_of uasp /tmp/host.json)" ;;
  esac
  echo "$quirk_port" > "$vhci/detach"
else
  fail "no sg node for the bridge kept off uas by a quirk"
fi
echo "" > /sys/module/usb_storage/parameters/quirks

expect "no command reached the virtio-scsi disk" "$virtio_before" "$(iorequests "$scsidisk")"
