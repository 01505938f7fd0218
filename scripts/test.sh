#!/usr/bin/env bash
# Builds everything with AddressSanitizer + UndefinedBehaviorSanitizer, the benchmarks included,
# and runs every test, among them every benchmark once at its small size (the tests labelled
# "bench"), so a change cannot break one unseen. Prints how long each phase took.
set -euo pipefail
cd "$(dirname "$0")/.."
# poppler-utils: the report tests read their PDFs back with a real text extractor.
scripts/deps.sh poppler-utils
source scripts/build_env.sh

build=build/asan
jobs=$(nproc)
start=$(date +%s)
# Line tables are what a sanitizer's stack trace needs; full debug information doubles the
# compile and link time for nothing a test reads.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" \
      -DKESTAL_SANITIZE=ON -DKESTAL_TESTS=ON -DKESTAL_BENCH=ON "${kestal_cmake_tools[@]}"
kestal_phase configure "$start"
start=$(date +%s)
cmake --build "$build" -j "$jobs"
kestal_phase build "$start"
# Scratch folders in memory where the machine has a memory file system: the tests' files are
# thrown away, and on a disk every sync of the fault and kill tests waits for the device.
if [ -z "${TMPDIR:-}" ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
start=$(date +%s)
status=0
ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 600 || status=$?
kestal_phase test "$start"
exit $status
