#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs one of them.
# Usage: scripts/fuzz.sh <target> [seconds]   (targets are the *_fuzz.cpp files)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh clang libclang-rt-dev

target=${1:?name a fuzz target, for example expression_parser_fuzz}
seconds=${2:-300}
build=build/fuzz
CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DKESTAL_SANITIZE=ON -DKESTAL_TESTS=OFF -DKESTAL_FUZZ=ON
cmake --build "$build" --target "$target" -j "${JOBS:-$(nproc)}"
corpus=$(find . -path "./build" -prune -o -type d -path "*/corpus/$target" -print | head -n 1)
work=$(mktemp -d)
"$(find "$build" -type f -name "$target" | head -n 1)" -max_total_time="$seconds" "$work" ${corpus:+"$corpus"}
echo "New inputs are in $work; copy the interesting ones into $corpus."
