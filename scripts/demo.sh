#!/usr/bin/env bash
# Builds qxbridge natively and shows its main job. On Linux, first on the
# built-in Linux desk (the kind of machine the user is on), by Linux device
# names: the list, a bridge's features by its block device, turning its UASP
# off, its features again by a udev link. Then on the built-in Windows demo
# PC: the device list, what the two-bay bridge says about itself, a bridge's
# features, turning its UASP off, and its features again.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${QX_BUILD_DIR:-$top/build}/demo

"$top/scripts/install-deps.sh" native
# The compiler's output would bury the demo: it goes to a log, shown only
# when the build fails.
mkdir -p "$build"
log=$build/build.log
echo "Building qxbridge (the compiler's output goes to $log)..."
if ! { cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQX_TESTS=OFF -DQX_BENCHMARKS=OFF &&
       cmake --build "$build" --target qxbridge -j "$(nproc)"; } >"$log" 2>&1; then
    cat "$log" >&2
    echo "demo: the build failed; its output is above and in $log" >&2
    exit 1
fi
tool=$build/cli/qxbridge
# The demo machines keep their bridges' pages here between the runs below.
state=$(mktemp)
desk_state=$(mktemp)
rm -f "$state" "$desk_state"
trap 'rm -f "$state" "$desk_state"' EXIT

step() {
    echo
    echo "== $1"
    shift
    echo "\$ qxbridge $*"
    local status=0
    "$tool" "$@" || status=$?
    echo "(exit status $status)"
}

if [ "$(uname -s)" = Linux ]; then
    echo
    echo "#### A Linux desk: a SATA system disk, three bridges of the family (one in UASP mode, one in bulk-only"
    echo "#### mode with its virtual CD-ROM on, one the host keeps bulk-only by a quirk) and another maker's USB"
    echo "#### stick, reached through sysfs and SG_IO; beside each feature, what the host does with it"
    step "The devices behind bridges of the family, with their block devices (the system disk and the stick are left out)" \
        --simulate=linux list
    step "The bridge in UASP mode, named by its block device: its chip and its five features" \
        --simulate=linux --state "$desk_state" status /dev/sdb
    step "Turn UASP off on sdb: written with the save-pages bit, read back, saved values checked" \
        --simulate=linux --state "$desk_state" set sdb uasp=off
    step "The same bridge again, named by udev's link to its partition: uas still has it, so UASP off waits for the next plug-in" \
        --simulate=linux --state "$desk_state" status /dev/disk/by-id/usb-QX_2A0B1C0D0E10-0:0-part1
    step "The bulk-only bridge: its disk's partition is mounted, which status says, and its host gives it no U1/U2" \
        --simulate=linux --state "$desk_state" status sdc
    step "The bridge the host keeps on usb-storage by a quirk, at 480 Mbit/s: the host view in full (info only reads)" \
        --simulate=linux --state "$desk_state" info sde
    echo
    echo "#### A Windows PC: drive letters and device paths as Windows names them"
fi
step "The devices behind bridges of the family (the system disk and the network drive are left out)" \
    --simulate list
step "Everything the two-bay bridge says about itself: chip, revision, flash, drives, the page four ways (info only reads)" \
    --simulate info 00a1b2c3d4e5
# Scripts name a bridge by the serial its list line shows: indexes move when
# devices come and go, the serial stays.
bridge=2a0b1c0d0e10
step "The bridge in UASP mode, named by its serial: its chip and its five features (status only reads)" \
    --simulate --state "$state" status "$bridge"
step "Turn UASP off: written on top of the current values with the save-pages bit, read back, saved values checked" \
    --simulate --state "$state" set "$bridge" uasp=off
step "The same bridge again, in a new run on the same simulated PC" \
    --simulate --state "$state" status "$bridge"
step "The same change as a dry run, with every command on the wire (trace on standard error)" \
    --simulate --trace - set --dry-run "$bridge" uasp=off
