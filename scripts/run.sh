#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it. Arguments go to the program:
# the company folder to open, then the private folder for temporary tables.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
source scripts/build_env.sh

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTAL_TESTS=OFF "${kestal_cmake_tools[@]}"
cmake --build "$build" -j "$(nproc)" --target kestal

exec "$build/app/main/kestal" "$@"
