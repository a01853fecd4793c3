# shellcheck shell=bash disable=SC2154 # the variables are wine-checks.sh's
# qxbridge.exe on the guest's kernel (sourced by wine-checks.sh, whose
# bridges, paths and helpers it uses): status, set, reset, backup and restore
# on the bulk-only and the UAS bridge, status, set and reset with the flash
# prepared and put back on a code-4 bridge through its CD-ROM, each run's
# trace against what the device server received, a refused MODE SENSE in
# words beside the Linux tool's words, and a MODE SENSE slower than the
# tool's time-out.

# Runs the tool under Wine with a trace; $status, $took (ms) and /tmp/out.txt
# hold the outcome.
run_tool() {  # trace-file arguments...
  local trace=$1 start
  shift
  start=$(now_ms)
  timeout 120 wine "$tool" --trace "$trace" "$@" > /tmp/out.txt 2>&1 </dev/null
  status=$?
  took=$(($(now_ms) - start))
  tr -d '\r' < /tmp/out.txt > /tmp/out.lf && mv /tmp/out.lf /tmp/out.txt
  measure "qxbridge.exe $*: $took ms, exit status $status, $(grep -c . "$trace") commands traced"
}

log_lines() { wc -l < "$cdblog"; }

# The CDBs the server received for bus ID $1 after line $2, one per line,
# without what the kernel's drivers send of their own accord: TEST UNIT
# READY, usb-storage's REQUEST SENSE after a failure, the disk driver's
# capacity, read and mode-sense probes, and the CD-ROM driver's media and
# capability questions at each open (the tool sends none of these while the
# bridge answers its ATA pass-through probe).
server_cdbs() {  # busid mark [more-of-the-kernel's]
  tail -n +"$(($2 + 1))" "$cdblog" | grep "^$1 " | sed 's/^[^[]*\[//; s/\]$//' |
    grep -v -E "^(${3:-none})\$" |
    grep -v -E '^(00( 00)*|03 00 00 00 60 00|25( 00)*|9E 10 .*|28 .*|1A 00 3F .*|1A 00 08 00 04 .*|A0 .*|12 01 00 00 0[45] .*|A3 .*|4A .*|46 .*|5A .*|43 .*|51 .*|1E .*|BD .*)$'
}

# Whether the commands trace $1 sent to path $2 arrived at bus ID $3 after
# line $4, each once, in order, with nothing of the tool's between; a UAS
# CDB arrives zero-padded to 16 bytes. $6 names more of the kernel's own
# commands to set aside for this bridge.
compare_trace() {  # label trace path busid mark [more-of-the-kernel's]
  grep -F " $3" "$2" | grep -E ' (ok|fail) ' | sed 's/^[a-z]* \[\([^]]*\)\].*/\1/' > /tmp/want.txt
  server_cdbs "$4" "$5" "${6:-}" > /tmp/have.txt
  # An unset awk counter is "" as a subscript, not 0: both start explicitly.
  if why=$(awk 'BEGIN { n = 0; m = 0 } FNR == NR && FILENAME == ARGV[1] { want[n++] = $0; next }
               { w = want[m]; if (m >= n || !($0 == w || (index($0, w) == 1 && substr($0, length(w) + 1) ~ /^( 00)*$/))) {
                   print "server line " FNR ": [" $0 "], trace " (m < n ? "[" w "]" : "has no more"); bad = 1; exit }
                 m++ }
               END { if (!bad && m < n) { print "trace [" want[m] "] never arrived"; bad = 1 } exit bad }' \
             /tmp/want.txt /tmp/have.txt) && [ -s /tmp/want.txt ]; then
    ok "$1: the $(wc -l < /tmp/want.txt) traced commands arrived once each, in order, CDB for CDB"
  else
    fail "$1: trace against the server: ${why:-nothing traced}"
    sed "s/^/TRACE $1: /" "$2"
    sed "s/^/SERVER $1: /" /tmp/have.txt
  fi
}

# The saved page's flag byte as the bridge holds it, read with sg_raw (MODE
# SENSE of the saved values) beside the tool.
saved_flags() {  # block-device
  sg_raw -b -r 64 "$1" 1a 08 e0 00 40 00 2>/dev/null | od -An -tx1 -j8 -N1 | tr -d ' \n'
}

# The serial flash's status register as the bridge holds it, read with
# sg_raw in the bridge's vendor mode, which it leaves again.
flash_status() {  # block-device
  sg_raw "$1" ff 04 51 58 55 00 00 00 00 00 00 00 >/dev/null 2>&1
  sg_raw -b -r 1 "$1" ff 04 12 00 00 00 00 00 00 00 00 00 2>/dev/null | od -An -tx1 -N1 | tr -d ' \n'
  sg_raw "$1" ff 04 51 58 aa 00 00 00 00 00 00 00 >/dev/null 2>&1
}

# ---- Wine's start
wineserver -p </dev/null >/dev/null 2>&1
start=$(now_ms)
timeout 300 wine "$tool" --version >/tmp/version.txt 2>&1 </dev/null
version_status=$?
measure "Wine's cold start with qxbridge.exe --version: $(($(now_ms) - start)) ms, exit status $version_status ($(tr -d '\r' < /tmp/version.txt | head -n1))"

# ---- list: the disk interfaces are found through the real discovery
mark=$(log_lines)
run_tool /tmp/list-trace.txt list
sed 's/^/GUEST list: /' /tmp/out.txt
for name in massStorage uasp virtualCdrom; do
  [ -n "${path_of[$name]:-}" ] || continue
  if grep -qF "${path_of[$name]#\\\\?\\}" /tmp/list-trace.txt; then ok "list: $name is reached"; else fail "list: $name is not reached"; fi
done

# ---- status, set, reset, backup and restore on each bridge, named by path
for name in massStorage uasp; do
  path=${path_of[$name]:-}
  busid=${busid_of[$name]:-}
  block=${block_of[$name]:-}
  [ -n "$path" ] || { fail "$name: no interface"; continue; }

  mark=$(log_lines)
  run_tool /tmp/trace.txt status "$path"
  if [ $status -eq 0 ] && grep -q '^uasp: on' /tmp/out.txt; then ok "$name: status"; else fail "$name: status: $(tr '\n' '|' < /tmp/out.txt)"; fi
  compare_trace "$name status" /tmp/trace.txt "$path" "$busid" "$mark"

  mark=$(log_lines)
  run_tool /tmp/trace.txt set "$path" uasp=off
  if [ $status -eq 0 ] && grep -q '^uasp: off' /tmp/out.txt; then ok "$name: set uasp=off"; else fail "$name: set uasp=off: $(tr '\n' '|' < /tmp/out.txt)"; fi
  compare_trace "$name set" /tmp/trace.txt "$path" "$busid" "$mark"
  # The write goes with the save-pages bit and is read back.
  if grep -q '^out \[15 11 .* ok ' /tmp/trace.txt && sed -n '/^out \[15 11 .* ok /,$p' /tmp/trace.txt | grep -q '^in \[1A 08 20 .* ok '; then
    ok "$name: MODE SELECT with the save-pages bit, then the page read back"
  else
    fail "$name: no saving MODE SELECT read back"
  fi
  expect "$name: the saved page's flag byte after set (sg_raw)" 10 "$(saved_flags "$block")"

  run_tool /tmp/backup-trace.txt backup "$path" 'C:\page-backup.json'
  if [ $status -eq 0 ] && [ -s "$WINEPREFIX/drive_c/page-backup.json" ]; then ok "$name: backup"; else fail "$name: backup: $(tr '\n' '|' < /tmp/out.txt)"; fi

  mark=$(log_lines)
  run_tool /tmp/trace.txt reset "$path"
  if [ $status -eq 0 ]; then ok "$name: reset"; else fail "$name: reset: $(tr '\n' '|' < /tmp/out.txt)"; fi
  compare_trace "$name reset" /tmp/trace.txt "$path" "$busid" "$mark"
  expect "$name: the saved page's flag byte after reset (sg_raw)" 00 "$(saved_flags "$block")"

  mark=$(log_lines)
  run_tool /tmp/trace.txt restore "$path" 'C:\page-backup.json'
  if [ $status -eq 0 ]; then ok "$name: restore"; else fail "$name: restore: $(tr '\n' '|' < /tmp/out.txt)"; fi
  compare_trace "$name restore" /tmp/trace.txt "$path" "$busid" "$mark"
  expect "$name: the saved page's flag byte after restore (sg_raw)" 10 "$(saved_flags "$block")"
  rm -f "$WINEPREFIX/drive_c/page-backup.json"
done

# ---- the code-4 bridge reached only through its virtual CD-ROM: its CD-ROM
# interface leads to the kernel's sr device; each write prepares the serial
# flash (its block protection released) and puts the protection back. At
# every open the CD-ROM driver asks whether a disc is in (TEST UNIT READY),
# the bridge says no, and usb-storage fetches that sense with an 18-byte
# REQUEST SENSE of its own: set aside here, so a REQUEST SENSE of the tool's
# would show as missing at the server, not pass unseen.
name=virtualCdrom
cd_sense='03 00 00 00 12 00'
if [ -n "${path_of[$name]:-}" ]; then
  path=${path_of[$name]} busid=${busid_of[$name]} block=${block_of[$name]}
  mark=$(log_lines)
  run_tool /tmp/trace.txt status "$path"
  if [ $status -eq 0 ] && grep -q '^chip: 4 ' /tmp/out.txt && grep -q '^cdrom: on' /tmp/out.txt; then
    ok "$name: status through the CD-ROM ($block)"
  else
    fail "$name: status: $(tr '\n' '|' < /tmp/out.txt)"
  fi
  compare_trace "$name status" /tmp/trace.txt "$path" "$busid" "$mark" "$cd_sense"

  for change in "set $path u1u2=off:20" "reset $path:00"; do
    words=${change%:*} want=${change##*:}
    mark=$(log_lines)
    # shellcheck disable=SC2086 # the command and its arguments
    run_tool /tmp/trace.txt $words
    if [ $status -eq 0 ] && grep -q '^flash protection: released, restored' /tmp/out.txt; then
      ok "$name: ${words%% *}, the flash's protection released and put back"
    else
      fail "$name: ${words%% *}: exit status $status: $(tr '\n' '|' < /tmp/out.txt)"
    fi
    compare_trace "$name ${words%% *}" /tmp/trace.txt "$path" "$busid" "$mark" "$cd_sense"
    expect "$name: the saved page's flag byte after ${words%% *} (sg_raw)" "$want" "$(saved_flags "$block")"
    expect "$name: the flash's status register after ${words%% *} is as found (sg_raw)" 9c "$(flash_status "$block")"
  done
fi

# ---- a refused MODE SENSE: the CHECK CONDITION in the tool's words, beside
# the Linux tool's words for the same bridge. The sense itself is not
# compared: the request asks for none, and the kernel's driver has fetched it
# before the tool's REQUEST SENSE comes (the script says so at the end).
name=zRefusesPage
if [ -n "${path_of[$name]:-}" ]; then
  mark=$(log_lines)
  run_tool /tmp/trace.txt status "${path_of[$name]}"
  compare_trace "refused page" /tmp/trace.txt "${path_of[$name]}" "${busid_of[$name]}" "$mark"
  windows_words=$(grep -m1 'CHECK CONDITION' /tmp/out.txt)
  "$linux_tool" status "${block_of[$name]}" > /tmp/linux.txt 2>&1
  echo "GUEST words: Windows tool: $windows_words"
  echo "GUEST words: Linux tool:   $(grep -m1 'CHECK CONDITION' /tmp/linux.txt)"
  if [ $status -eq 1 ] && grep -q '^qxbridge: reading the configuration page failed: MODE SENSE(6) ended with CHECK CONDITION' /tmp/out.txt &&
     grep -q '^in \[1A 08 20 .* fail ' /tmp/trace.txt; then
    ok "refused page: the CHECK CONDITION reaches the tool's words, exit status 1"
  else
    fail "refused page: exit status $status: $(tr '\n' '|' < /tmp/out.txt)"
  fi
fi

# ---- a MODE SENSE slower than the tool's time-out
name=zzSlowPage
if [ -n "${path_of[$name]:-}" ]; then
  mark=$(log_lines)
  run_tool /tmp/trace.txt status "${path_of[$name]}"
  sed 's/^/TRACE slow: /' /tmp/trace.txt
  sed 's/^/GUEST slow: /' /tmp/out.txt
  senses=$(server_cdbs "${busid_of[$name]}" "$mark" | grep -c '^1A 08 20')
  measure "a MODE SENSE beyond the time-out: $took ms, exit status $status, $senses MODE SENSE of page 0x20 received"
  compare_trace "slow page" /tmp/trace.txt "${path_of[$name]}" "${busid_of[$name]}" "$mark"
  if [ $status -eq 1 ] && grep -qi 'timed out' /tmp/out.txt && [ "$senses" -eq 1 ] && [ "$took" -lt 60000 ]; then
    ok "slow page: a time-out in words, sent once, within the bound: $(grep -i -m1 'timed out' /tmp/out.txt)"
  else
    fail "slow page: exit status $status after $took ms: $(tr '\n' '|' < /tmp/out.txt)"
  fi
fi

grep -c . "$cdblog" | sed 's/^/GUEST CDBs logged by the server: /'
sed 's/^/CDB /' "$cdblog"
