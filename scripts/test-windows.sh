#!/usr/bin/env bash
# The Windows cross builds: x86_64 as Debug, whose tests run under Wine, and
# the release builds of both architectures, whose programs are shipped: i686
# (32-bit programs cannot run on the build machines) and x86_64, compiled and
# linked only. Then the programs of the release builds are checked for the
# DLLs they import and the loader protections they ask for.
#   scripts/test-windows.sh <build-root>
# Build trees go to <build-root>/win64 (Debug, tests), <build-root>/win32 and
# <build-root>/win64-release; the Wine prefix the tests run in to
# <build-root>/wineprefix.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
[ $# -eq 1 ] || { echo "usage: $0 <build-root>" >&2; exit 2; }
mkdir -p "$1"
root=$(cd "$1" && pwd)
jobs=$(nproc)
prefix=$root/wineprefix

cross_build() {
  local dir=$1 arch=$2; shift 2
  cmake -S "$top" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchain-mingw-$arch.cmake" \
    -DQX_WINEPREFIX="$prefix" "$@"
  cmake --build "$dir" -j "$jobs"
}

echo "== Windows x86_64"
cross_build "$root/win64" x86_64 -DCMAKE_BUILD_TYPE=Debug

# No display, no input: Wine must neither ask to install its .NET and HTML
# engines nor wait for anyone.
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
# A server kept alive for the whole run lets Wine's services start once, here,
# with no pipe attached, instead of once per test program; started from a
# test they would inherit CTest's output pipe and hold it open.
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
# Wine.
ctest --test-dir "$root/win64" --output-on-failure --timeout 900 </dev/null

# The release builds: the programs the zip ships, optimised, without tests.
echo "== Windows i686, Release (built, not run)"
cross_build "$root/win32" i686 -DCMAKE_BUILD_TYPE=Release -DQX_TESTS=OFF
echo "== Windows x86_64, Release (built; its code is what the Debug tests ran)"
cross_build "$root/win64-release" x86_64 -DCMAKE_BUILD_TYPE=Release -DQX_TESTS=OFF

echo "== Release executables: imports and loader protections"
check=$top/scripts/check-windows-executables.sh
"$check" "$root/win32/app/qxpatch.exe" "$root/win32/cli/qxbridge.exe" \
  "$root/win64-release/app/qxpatch.exe" "$root/win64-release/cli/qxbridge.exe" \
  "$root/win64/app/qxpatch-sim.exe"
# The check must be able to fail: the window's test driver imports VERSION.dll.
if "$check" "$root/win64/tests/app/window_driver.exe" >/dev/null; then
  echo "the executable check passed window_driver.exe, which imports VERSION.dll" >&2
  exit 1
fi
