#!/usr/bin/env bash
# Builds the benchmarks with optimisation and runs them; each prints ratios
# against a reference measured in the same run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
source scripts/build_env.sh

build=build/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTAL_TESTS=OFF -DKESTAL_BENCH=ON "${kestal_cmake_tools[@]}"
cmake --build "$build" -j "$(nproc)"
for b in "$build"/bench/*_bench; do
  [ -x "$b" ] && "$b" "$@"
done
