#!/usr/bin/env bash
# Builds qxbridge natively and shows its main job on the built-in demo PC:
# the device list, the first device's features, turning its UASP off, and
# its features again.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${QX_BUILD_DIR:-$top/build}/demo

"$top/scripts/install-deps.sh" native
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQX_TESTS=OFF -DQX_BENCHMARKS=OFF >/dev/null
cmake --build "$build" --target qxbridge -j "$(nproc)" >/dev/null
tool=$build/cli/qxbridge
# The demo PC keeps its bridges' pages here between the runs below.
state=$(mktemp)
rm -f "$state"
trap 'rm -f "$state"' EXIT

step() {
    echo
    echo "== $1"
    shift
    echo "\$ qxbridge $*"
    local status=0
    "$tool" "$@" || status=$?
    echo "(exit status $status)"
}

step "The devices behind bridges of the family (the system disk and the network drive are left out)" \
    --simulate list
step "Device 0, a bridge in UASP mode: its chip and its five features" \
    --simulate --state "$state" status
step "Turn UASP off: the page is written with the save-pages bit, read back and checked" \
    --simulate --state "$state" set uasp=off
step "Device 0 again, in a new run on the same simulated PC" \
    --simulate --state "$state" status
step "The same change as a dry run, with every command on the wire (trace on standard error)" \
    --simulate --trace - set --dry-run uasp=off
