#!/usr/bin/env bash
# Builds everything with AddressSanitizer + UndefinedBehaviorSanitizer, the benchmarks included
# (built, not run, so a change cannot break them unseen), and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
# poppler-utils: the report tests read their PDFs back with a real text extractor.
scripts/deps.sh poppler-utils

build=build/asan
jobs=$(nproc)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
      -DKESTAL_SANITIZE=ON -DKESTAL_TESTS=ON -DKESTAL_BENCH=ON
cmake --build "$build" -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 600
