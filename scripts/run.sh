#!/usr/bin/env bash
# Builds the program and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTAL_TESTS=OFF
cmake --build "$build" -j "$(nproc)"

if [ -x "$build/app/kestal" ]; then
  exec "$build/app/kestal" "$@"
fi
cat <<'MSG'
Built the libraries of the storage engine. The KESTAL ERP program itself (its
main window) does not exist yet, so there is nothing to start. What runs today
is the test suite: scripts/test.sh
MSG
