#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a bounded time, as many at
# once as there are cores, from its seed corpus and its kept regression
# inputs. A crash or a broken rule fails the run and names the input that
# reproduces it. Usage: test-fuzz.sh [BUILD_ROOT]; QX_FUZZ_SECONDS sets the
# time per target (default 60).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}/fuzz
seconds=${QX_FUZZ_SECONDS:-60}
jobs=$(nproc)
# shellcheck source=scripts/stage-times.sh
. "$top/scripts/stage-times.sh"
targets=(scenario_files random_reply_pc command_line window_events)

"$top/scripts/install-deps.sh"

stage "fuzz targets (clang, libFuzzer, AddressSanitizer + UndefinedBehaviorSanitizer): build"
CC=clang-14 CXX=clang++-14 cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQX_FUZZ=ON -DQX_TESTS=OFF \
  -DQX_BENCHMARKS=OFF
cmake --build "$build" -j "$jobs" --target "${targets[@]/#/fuzz_}"

# Each run grows a corpus of its own under the build folder; the committed
# seeds and regression inputs are only read.
run_target() {
  local target=$1 work=$build/runs/$1
  rm -rf "$work"
  mkdir -p "$work/corpus" "$work/artifacts"
  local dictionary=$top/fuzz/dictionaries/$target.dict
  [ -f "$dictionary" ] || dictionary=$top/fuzz/dictionaries/random_reply_pc.dict
  local seeds=("$top/fuzz/corpus/$target")
  [ -d "$top/fuzz/regressions/$target" ] && seeds+=("$top/fuzz/regressions/$target")
  "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
    -dict="$dictionary" -artifact_prefix="$work/artifacts/" "$work/corpus" "${seeds[@]}" >"$work/log" 2>&1
}

# One line per target from libFuzzer's closing statistics.
summarize() {
  local target=$1 log=$build/runs/$1/log
  local executions rate edges replies
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  edges=$(grep -E '^#[0-9]+' "$log" | tail -1 | sed -n 's/.* cov: \([0-9]*\).*/\1/p')
  replies=$(sed -n 's/^device replies given: *//p' "$log")
  echo "$target: ${executions:-?} executions, ${rate:-?}/s, ${edges:-?} edges${replies:+, $replies device replies}"
}

stage "fuzz targets: $seconds s each, $jobs at once"
failed=0
pids=()
names=()
finish_batch() {
  for i in "${!pids[@]}"; do
    if ! wait "${pids[$i]}"; then
      failed=1
      local target=${names[$i]} log=$build/runs/${names[$i]}/log
      echo "FUZZ FAILURE in $target:"
      grep -E 'broken rule|ERROR|runtime error|SUMMARY' "$log" | head -20 || true
      grep -h 'Test unit written to' "$log" | sed 's/.*Test unit written to /reproducing input: /' || true
      echo "(full log: $log; replay with $build/fuzz/fuzz_$target <input>)"
    fi
  done
  pids=()
  names=()
}
for target in "${targets[@]}"; do
  run_target "$target" &
  pids+=($!)
  names+=("$target")
  if ((${#pids[@]} >= jobs)); then finish_batch; fi
done
finish_batch

for target in "${targets[@]}"; do summarize "$target"; done
if ((failed)); then
  echo "fuzzing found faults"
  exit 1
fi
echo "fuzzing found nothing"
