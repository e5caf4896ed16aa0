#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang-14 (address and undefined
# behaviour sanitizers) and runs each for a short while, starting from its
# committed seeds. Skipped, successfully, when clang-14 is not installed.
#
#   scripts/fuzz-smoke.sh               every target, FUZZ_SECONDS (30) each
#   FUZZ_SECONDS=600 scripts/fuzz-smoke.sh conditions
#   FUZZ_RUNS=1000000 scripts/fuzz-smoke.sh      a number of executions instead
#
# New inputs that widen coverage go to build-fuzz/fuzz-work/NAME, never into
# the committed corpus. A crash, leak or timeout leaves its input in
# build-fuzz/fuzz-artifacts/ and makes the script fail; keep such an input in
# fuzz/regressions/NAME once it is fixed, so that CTest replays it.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v clang++-14 >/dev/null 2>&1; then
  echo "fuzz-smoke: clang++-14 is not installed; fuzzing skipped"
  exit 0
fi

SECONDS_EACH=${FUZZ_SECONDS:-30}
RUNS=${FUZZ_RUNS:-}
BUILD=${FUZZ_BUILD_DIR:-build-fuzz}
ALL_TARGETS=$(sed -n '/^set(FUZZ_TARGETS/,/)/p' fuzz/CMakeLists.txt | tr -d '()' | tail -n +2)
TARGETS=("$@")
if ((${#TARGETS[@]} == 0)); then read -r -a TARGETS <<<"$(echo $ALL_TARGETS)"; fi

launcher=()
if command -v ccache >/dev/null 2>&1; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 \
  -DTESSALIN_FUZZ=ON -DTESSALIN_BUILD_FRONTEND=OFF -DTESSALIN_BUILD_TOOLS=OFF \
  -DTESSALIN_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build "$BUILD" -j "$(nproc)" --target "${TARGETS[@]/%/_fuzzer}"

mkdir -p "$BUILD/fuzz-artifacts"
failed=()
for name in "${TARGETS[@]}"; do
  work="$BUILD/fuzz-work/$name"
  mkdir -p "$work"
  limit=(-max_total_time="$SECONDS_EACH")
  if [[ -n "$RUNS" ]]; then limit=(-runs="$RUNS"); fi
  echo "== $name"
  log="$BUILD/fuzz-artifacts/$name.log"
  # -timeout: a single input running this long is a hang; -rss_limit_mb
  # leaves room for the engine's 51 MB tally.
  if "$BUILD/fuzz/${name}_fuzzer" "${limit[@]}" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$BUILD/fuzz-artifacts/$name-" \
      "$work" "fuzz/corpus/$name" >"$log" 2>&1; then
    grep -E "^stat::(number_of_executed_units|average_exec_per_sec)|^Done" "$log" || true
  else
    echo "fuzz-smoke: $name FAILED; see $log"
    grep -E "ERROR|SUMMARY|Test unit written" "$log" | head -5 || true
    failed+=("$name")
  fi
done

if ((${#failed[@]})); then
  echo "fuzz-smoke: failures in ${failed[*]}"
  exit 1
fi
echo "fuzz-smoke: every target ran clean"
