#!/usr/bin/env bash
# Builds every target and runs every test: native, native under the
# sanitizers, the fuzz targets for a bounded time each, the Linux guest, the
# Windows builds (x86_64 tests under Wine; i686 built only), the x86_64 tool
# under Wine in the Linux guest, the window end to end, and the packages made
# of them. Ends with the wall time of each stage, also when a stage fails.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${QX_BUILD_DIR:-$top/build}
jobs=$(nproc)

mkdir -p "$build"
export QX_STAGE_TIMES=$build/stage-times
: >"$QX_STAGE_TIMES"
# shellcheck source=scripts/stage-times.sh
. "$top/scripts/stage-times.sh"
trap 'if [ $? -eq 0 ]; then print_stage_times passed; else print_stage_times failed; fi' EXIT

stage "install what the builds need"
"$top/scripts/install-deps.sh"

# Release, as the demo, the benchmarks and the packages build it: the
# programs and the benchmarks. The Linux guest below runs its programs with
# the libraries they name. The native tests are built and run once, under
# the sanitizers below; optimised code meets the portable tests in the
# Windows Release build under Wine, and these programs the Linux guest's
# checks and the packages'.
stage "native, Release: programs and benchmarks"
cmake -S "$top" -B "$build/native" -DCMAKE_BUILD_TYPE=Release -DQX_TESTS=OFF
cmake --build "$build/native" -j "$jobs"

"$top/scripts/test-linux-guest.sh" "$build"

# The native tests: the sanitizer build makes what they run (the test
# programs and the tool they start), not the other programs. Line tables are
# all a sanitizer report needs of the debugging information.
stage "native, AddressSanitizer + UndefinedBehaviorSanitizer: build"
cmake -S "$top" -B "$build/sanitize" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DQX_SANITIZE=ON -DQX_BENCHMARKS=OFF
cmake --build "$build/sanitize" -j "$jobs" --target qx_tests
stage "native, AddressSanitizer + UndefinedBehaviorSanitizer: tests"
ctest --test-dir "$build/sanitize" --output-on-failure -j "$jobs"

"$top/scripts/test-fuzz.sh" "$build"
"$top/scripts/test-windows.sh" "$build"
"$top/scripts/test-windows-guest.sh" "$build"
"$top/scripts/test-window-e2e.sh" "$build"
"$top/scripts/test-packages.sh" "$build"
echo "all builds and tests passed"
