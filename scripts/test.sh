#!/usr/bin/env bash
# Builds every target and runs every test: native, native under the
# sanitizers, the fuzz targets for a bounded time each, the Windows builds
# (x86_64 tests under Wine; i686 built only), and the packages made of them.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${QX_BUILD_DIR:-$top/build}
jobs=$(nproc)

"$top/scripts/install-deps.sh"

run_native() {
  local dir=$1; shift
  cmake -S "$top" -B "$dir" "$@"
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure
}

echo "== native"
# Release, as the demo and the benchmark build it. The Linux guest below runs
# its programs with the libraries they name.
run_native "$build/native" -DCMAKE_BUILD_TYPE=Release
echo "== Linux guest: the kernel's usb-storage and uas drivers between the tools and the bridges"
"$top/scripts/test-linux-guest.sh" "$build"
echo "== native, AddressSanitizer + UndefinedBehaviorSanitizer"
run_native "$build/sanitize" -DCMAKE_BUILD_TYPE=Debug -DQX_SANITIZE=ON -DQX_BENCHMARKS=OFF

"$top/scripts/test-fuzz.sh" "$build"

if [ -f "$top/scripts/test-windows.sh" ]; then
  "$top/scripts/test-windows.sh" "$build"
fi
if [ -f "$top/scripts/test-window-e2e.sh" ]; then
  "$top/scripts/test-window-e2e.sh" "$build"
fi
"$top/scripts/test-packages.sh" "$build"
echo "all builds and tests passed"
