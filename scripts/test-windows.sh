#!/usr/bin/env bash
# The Windows cross builds, both as released: x86_64, whose tests run under
# Wine on the very code the zip ships, and i686 (32-bit programs cannot run
# on the build machines), compiled and linked only. Then the shipped
# programs are checked for the DLLs they import and the loader protections
# they ask for.
#   scripts/test-windows.sh <build-root>
# Build trees go to <build-root>/win64 (Release, with the tests) and
# <build-root>/win32 (Release, programs only); the Wine prefix the tests run
# in to <build-root>/wineprefix.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
[ $# -eq 1 ] || { echo "usage: $0 <build-root>" >&2; exit 2; }
mkdir -p "$1"
root=$(cd "$1" && pwd)
jobs=$(nproc)
prefix=$root/wineprefix
# shellcheck source=scripts/stage-times.sh
. "$top/scripts/stage-times.sh"

cross_build() {
  local dir=$1 arch=$2; shift 2
  cmake -S "$top" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchain-mingw-$arch.cmake" \
    -DQX_WINEPREFIX="$prefix" "$@"
  cmake --build "$dir" -j "$jobs"
}

stage "Windows x86_64, Release with the tests: build"
cross_build "$root/win64" x86_64 -DCMAKE_BUILD_TYPE=Release

# No display, no input: Wine must neither ask to install its .NET and HTML
# engines nor wait for anyone.
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
# A server kept alive for the whole run lets Wine's services start once, here,
# with no pipe attached, instead of once per test program; started from a
# test they would inherit CTest's output pipe and hold it open.
stage "Windows x86_64: tests under Wine"
mkdir -p "$prefix"
wineserver -k 2>/dev/null || true  # a server left from an earlier run of this prefix
wineserver -w
wineserver -p </dev/null >/dev/null 2>&1
trap 'wineserver -k 2>/dev/null || true' EXIT
if ! wineboot -i </dev/null >"$root/wineboot.log" 2>&1; then
  cat "$root/wineboot.log" >&2
  echo "could not prepare the Wine prefix $prefix" >&2
  exit 1
fi
# The tool tests start the tool a few hundred times, each start slow under
# Wine. The test programs run two at a time: only the win32 one takes the
# system's named mutex, and the tool tests write in scratch folders of their
# own.
ctest --test-dir "$root/win64" --output-on-failure --timeout 1200 -j "$jobs" </dev/null

# The 32-bit programs the zip ships, without tests.
stage "Windows i686, Release: build (not run)"
cross_build "$root/win32" i686 -DCMAKE_BUILD_TYPE=Release -DQX_TESTS=OFF

stage "Windows executables: imports and loader protections"
check=$top/scripts/check-windows-executables.sh
"$check" "$root/win32/app/qxpatch.exe" "$root/win32/cli/qxbridge.exe" \
  "$root/win64/app/qxpatch.exe" "$root/win64/cli/qxbridge.exe" \
  "$root/win64/app/qxpatch-sim.exe"
# The check must be able to fail: the window's test driver imports VERSION.dll.
if "$check" "$root/win64/tests/app/window_driver.exe" >/dev/null; then
  echo "the executable check passed window_driver.exe, which imports VERSION.dll" >&2
  exit 1
fi
