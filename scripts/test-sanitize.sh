#!/usr/bin/env bash
# Builds the test suite with the address and undefined-behaviour sanitizers
# (-DTESSALIN_SANITIZE=ON) in build-sanitize/ and runs it. Undefined
# behaviour stops a test there, and the leak checker runs at every exit.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${SANITIZE_BUILD_DIR:-build-sanitize}
launcher=()
if command -v ccache >/dev/null 2>&1; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSALIN_SANITIZE=ON \
  -DTESSALIN_BUILD_BENCH=OFF "${launcher[@]}"
cmake --build "$BUILD" -j "$(nproc)"
export QT_QPA_PLATFORM=offscreen
# The engine's own SIGFPE handler reports floating-point traps; the
# sanitizer must leave that signal to it.
export ASAN_OPTIONS=${ASAN_OPTIONS:-handle_sigfpe=0:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$BUILD" --output-on-failure -j "$(nproc)" --timeout 900
