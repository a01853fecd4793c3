#!/usr/bin/env bash
# End-to-end test of the window: qxpatch-sim.exe of the x86_64 cross build
# runs under Wine on a virtual X display of its own and is worked from
# outside, through window messages, by window_driver.exe; a screenshot shows
# the status colours. The executables' resources are read the same way.
#   scripts/test-window-e2e.sh <build-root>
# Needs <build-root>/win64 built (and <build-root>/win32 for the 32-bit
# executable's resources); uses the Wine prefix <build-root>/wineprefix.
# Asks nothing and needs no display; ends every program it started. The
# screenshots it judged stay in <build-root>/window-e2e.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
[ $# -eq 1 ] || { echo "usage: $0 <build-root>" >&2; exit 2; }
root=$(cd "$1" && pwd)
# shellcheck source=scripts/stage-times.sh
. "$top/scripts/stage-times.sh"
sim=$root/win64/app/qxpatch-sim.exe
real=$root/win64/app/qxpatch.exe
driver=$root/win64/tests/app/window_driver.exe
cases=$top/tests/app/e2e
for file in "$sim" "$real" "$driver"; do
  [ -f "$file" ] || { echo "window e2e: $file is missing; build $root/win64 first" >&2; exit 1; }
done

export WINEPREFIX=$root/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
unset WAYLAND_DISPLAY
work=$(mktemp -d)
passed=0 failed=0 xvfb_pid="" app_pid=""

finish() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  # Ends the programs of this prefix, every one of them started here.
  wineserver -k 2>/dev/null
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; fi
  rm -rf "$work"
}
trap finish EXIT

ok() { passed=$((passed + 1)); echo "ok   $1"; }
bad() { failed=$((failed + 1)); echo "FAIL $1"; shift; for line in "$@"; do echo "     $line"; done; }
check() {  # name expected actual
  if [ "$2" == "$3" ]; then ok "$1"; else bad "$1" "expected: $2" "actual:   $3"; fi
}
check_match() {  # name pattern actual
  # shellcheck disable=SC2053
  if [[ $3 == $2 ]]; then ok "$1"; else bad "$1" "expected: $2" "actual:   $3"; fi
}
check_at_least() {  # name minimum actual
  if [ "$3" -ge "$2" ] 2>/dev/null; then ok "$1 ($3)"; else bad "$1" "expected at least $2, got $3"; fi
}

# The driver: one command per run, facts as key=value lines (Windows line ends dropped).
drive() { timeout 120 wine "$driver" "$@" </dev/null 2>>"$work/driver.log" | tr -d '\r'; }
dump() { drive dump >"$work/dump"; }
fact() { grep -m1 "^$1=" "$work/dump" | cut -d= -f2-; }
windows_path() { local path=${1//\//\\}; echo "Z:$path"; }

start_window() {  # scenario file, or nothing for the demo PC
  if [ -n "${1:-}" ]; then
    QXPATCH_SCENARIO=$(windows_path "$1") wine "$sim" </dev/null >>"$work/window.log" 2>&1 &
  else
    env -u QXPATCH_SCENARIO wine "$sim" </dev/null >>"$work/window.log" 2>&1 &
  fi
  app_pid=$!
}
wait_for_end() {  # name; checks that the program ended with code 0
  local waited=0
  while kill -0 "$app_pid" 2>/dev/null && [ $waited -lt 300 ]; do sleep 0.1; waited=$((waited + 1)); done
  if kill -0 "$app_pid" 2>/dev/null; then bad "$1" "the program did not end"; return; fi
  wait "$app_pid"; local code=$?
  app_pid=""
  check "$1" 0 "$code"
}

# Repeats a reading until it gives the expected text (painting and posted
# keys are handled by the window after the driver's message has returned).
eventually() {  # name expected command...
  local name=$1 expected=$2 actual=""
  shift 2
  for _ in $(seq 10); do
    actual=$("$@")
    [ "$actual" == "$expected" ] && { ok "$name"; return; }
    sleep 0.5
  done
  bad "$name" "expected: $expected" "actual:   $actual"
}

# The status colour a control shows on a fresh screenshot: red (255, 0, 0),
# green (0, 128, 0), none, or the counts of both when they are mixed.
colour_of() {  # control
  local x y w h red green
  import -display "$DISPLAY" -window root "$work/screen.png"
  read -r x y w h < <(drive screen-rect "$1")
  convert "$work/screen.png" -crop "${w}x${h}+${x}+${y}" +repage -depth 8 txt:- >"$work/pixels.txt"
  red=$(grep -ci '#FF0000\b' "$work/pixels.txt") green=$(grep -ci '#008000\b' "$work/pixels.txt")
  if [ "$red" -ge 20 ] && [ "$green" -eq 0 ]; then echo red
  elif [ "$green" -ge 20 ] && [ "$red" -eq 0 ]; then echo green
  elif [ "$red" -eq 0 ] && [ "$green" -eq 0 ]; then echo none
  else echo "red $red, green $green"; fi
}
state_of() { drive dump | grep -m1 "^$1=" | cut -d= -f2-; }
# Keeps the last screenshot for a look afterwards.
shots=$root/window-e2e
keep_screenshot() { mkdir -p "$shots" && cp "$work/screen.png" "$shots/$1.png"; }

# A display of our own: the first free number from 90 on.
for n in $(seq 90 189); do
  [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
  Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -e "/tmp/.X11-unix/X$n" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$xvfb_pid" 2>/dev/null && [ -e "/tmp/.X11-unix/X$n" ]; then export DISPLAY=:$n; break; fi
  xvfb_pid=""
done
[ -n "$xvfb_pid" ] || { echo "window e2e: no X display could be started" >&2; exit 1; }
stage "window end to end (Wine on display $DISPLAY)"

# A fresh server for the prefix, so Wine's desktop opens on this display.
mkdir -p "$WINEPREFIX"
wineserver -k 2>/dev/null
wineserver -w
if ! timeout 300 wineboot -i </dev/null >"$work/wineboot.log" 2>&1; then
  cat "$work/wineboot.log" >&2
  echo "window e2e: could not prepare the Wine prefix $WINEPREFIX" >&2
  exit 1
fi

# --- the executables' resources, read through Wine's own calls
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$root/win64/CMakeCache.txt")
resources() {  # executable, processor architecture of its build, execution level its manifest asks for
  drive version "$1" >"$work/dump"
  check "version resource of $2 ${1#"$root/"}" "$version" "$(fact version)"
  drive resources "$1" >"$work/dump"
  check "icon of $2 ${1#"$root/"}" "256x256x24,128x128x24,48x48x24,32x32x24,16x16x8" "$(fact icon)"
  check "manifest of $2 ${1#"$root/"}" "RunAsAdmin 1.0.0.0 $2 $3 false none" \
    "$(fact manifest.name) $(fact manifest.version) $(fact manifest.processorArchitecture) $(fact manifest.level) $(fact manifest.uiAccess) $(fact manifest.dependency)"
}
# The simulated PC touches no device: it runs with the caller's rights.
resources "$sim" amd64 asInvoker
resources "$real" amd64 requireAdministrator
# The 32-bit build's (the x86_64 one is the qxpatch.exe above).
if [ -f "$root/win32/app/qxpatch.exe" ]; then resources "$root/win32/app/qxpatch.exe" x86 requireAdministrator
else bad "32-bit build" "$root/win32/app/qxpatch.exe is missing"; fi

# --- a scenario that does not load: its error, and no window
start_window "$cases/bad-scenario.json"
drive error-box >"$work/dump"
check_match "bad scenario reported with its file and its fault" \
  "\"The simulated PC cannot be set up from QXPATCH_SCENARIO: $(windows_path "$cases/bad-scenario.json" | sed 's/[][\\*?]/\\&/g'): \$.devices\[0\].class*" \
  "$(fact errorbox.text)"
check "bad scenario opens no window" absent "$(fact errorbox.form)"
wait_for_end "bad scenario ends the program with 0"

# --- the window on a scenario
start_window "$cases/scenario.json"
drive wait >"$work/dump"
check "caption from the version resource" "\"QVA-M731Z8-RX__Firmware__Patch_ v$version\"" "$(fact Form.caption)"
dump
missing=$(grep -vxF -f "$work/dump" "$cases/expected-window.txt")
[ -s "$cases/expected-window.txt" ] || missing="(no expectations in $cases/expected-window.txt)"
if [ -z "$missing" ]; then ok "window, controls, texts and states after start-up"; else
  mapfile -t lines <<<"$missing"; bad "window, controls, texts and states after start-up" "missing or different:" "${lines[@]}"; fi
check "focus on the first control" "focus=DeviceList" "$(drive focus)"
eventually "\"Enabled!! \" in red" red colour_of UASStatusedt
eventually "Run outcome empty" none colour_of RunStatusedt
keep_screenshot start-up

# Another program's window naming itself in a control's messages: the form
# answers, acts on none of them (no Run, no selection) and runs on; its exit
# code is checked when it closes below. Wine carries no WM_CTLCOLOR* between
# processes, so only WM_COMMAND and WM_DRAWITEM can reach the form here.
drive pose-as-control >"$work/dump"
check "messages naming another program's window reach the form" "answered answered" \
  "$(fact foreign.WM_COMMAND) $(fact foreign.WM_DRAWITEM)"
dump
check "another program's window runs nothing" '""|0' "$(fact RunStatusedt.text)|$(fact DeviceList.index)"

drive select 1; dump
check "selection reads the second device" '"Disabled!"|visible,enabled,tabstop,unchecked' \
  "$(fact UASStatusedt.text)|$(fact DisUASPchk.state)"
eventually "\"Disabled!\" in green" green colour_of UASStatusedt
keep_screenshot selection

drive click DisUASPchk
drive click RunBtn; dump
check "Run writes the toggled flag and reads it back" '"Run done."|"Enabled!! "|visible,enabled,tabstop,checked' \
  "$(fact RunStatusedt.text)|$(fact UASStatusedt.text)|$(fact DisUASPchk.state)"
eventually "\"Run done.\" in green" green colour_of RunStatusedt
eventually "read-back \"Enabled!! \" in red" red colour_of UASStatusedt
keep_screenshot run-done

drive select 2
drive click RunBtn; dump
check "Run on a bridge refusing the write" '"Run Fail!!"' "$(fact RunStatusedt.text)"
eventually "\"Run Fail!!\" in red" red colour_of RunStatusedt
keep_screenshot run-fail

# The refresh runs from the window's timer, half a second after the last
# broadcast; a broadcast that runs none is judged after that time.
selected_and_outcome() { dump; echo "$(fact DeviceList.index)|$(fact RunStatusedt.text)"; }
for wparam in 0x0007 0x8001 0x8003 0x8000 0x8004; do
  drive select 2
  drive click RunBtn
  drive device-change "$wparam"
  case $wparam in
    0x8000 | 0x8004) eventually "device-change broadcast $wparam refreshes" '0|""' selected_and_outcome ;;
    *) sleep 1; check "device-change broadcast $wparam" '2|"Run Fail!!"' "$(selected_and_outcome)" ;;
  esac
done

drive click RefreshBtn
check "a click focuses Refresh" "focus=RefreshBtn" "$(drive focus)"
drive key RefreshBtn 0x09
eventually "Tab from Refresh reaches the hidden first option" "focus=DisAPchk" drive focus
drive key DisAPchk 0x20
eventually "Space toggles the hidden option" "visible,enabled,tabstop,checked" state_of DisAPchk.state

drive type PCfieldlbledt "7a3"; dump
check "page-control field takes only 0 to 3" '"3"' "$(fact PCfieldlbledt.text)"
drive set-text PCfieldlbledt "x"
drive post-click RunBtn
drive error-box >"$work/dump"
check "pasted text that is no number: conversion error" "\"'x' is not a valid integer value\"|present" \
  "$(fact errorbox.text)|$(fact errorbox.form)"
dump
check "nothing run after the conversion error" '""' "$(fact RunStatusedt.text)"
drive set-text PCfieldlbledt ""

check "closing the window" "closed=yes" "$(drive close)"
wait_for_end "the program ends with 0"

# --- the built-in demo PC
start_window ""
drive wait >/dev/null
dump
check_at_least "demo PC lists its devices" 1 "$(fact DeviceList.count)"
check "demo PC selects the first" 0 "$(fact DeviceList.index)"
drive close >/dev/null
wait_for_end "demo PC window ends with 0"

echo "window e2e: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
