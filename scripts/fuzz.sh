#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs them.
# Usage: scripts/fuzz.sh <target> [seconds]  one target (the *_fuzz.cpp files name them), 300 s by default;
#                                            new inputs go to a scratch folder whose name it prints
#        scripts/fuzz.sh --all [seconds]     every target, each on its seed corpus for a few seconds
#                                            (5 by default): a target that cannot run, or finds a
#                                            fault, fails the script with its name
#        scripts/fuzz.sh --soak [statements] the long run of the SQL statement maker that the tests keep
#                                            short: its seeded runs in the sanitizer test program, each
#                                            seed making so many statements (10,000 by default) on seeds
#                                            that start at SEED (the clock by default), which it prints
# The SQL statement target checks that the join order its planner chooses gives the rows of the
# order written, as in the tests (KESTAL_SQL_FUZZ_COMPARE=0 turns that off for a faster run).
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" = "--soak" ]; then
  statements=${2:-10000}
  seed=${SEED:-$(date +%s)}
  source scripts/build_env.sh
  build=build/asan
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" \
        -DKESTAL_SANITIZE=ON -DKESTAL_TESTS=ON -DKESTAL_BENCH=ON "${kestal_cmake_tools[@]}" >/dev/null
  cmake --build "$build" --target cairn_sql_tests -j "${JOBS:-$(nproc)}"
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  echo "Seeds from $seed, $statements statements each"
  # One program per seed of the test's set, side by side; each prints its seed and what it ran.
  mapfile -t seeded < <("$build/engine/sql/cairn_sql_tests" --gtest_list_tests \
    --gtest_filter='Seeds/SqlStatementFuzzSeeds.*' | sed -n 's|^  GeneratedStatementsRunWithoutFaults/\([0-9]*\).*|\1|p')
  pids=()
  for name in "${seeded[@]}"; do
    KESTAL_SQL_FUZZ_STATEMENTS=$statements KESTAL_SQL_FUZZ_SEED=$seed "$build/engine/sql/cairn_sql_tests" \
      --gtest_filter="Seeds/SqlStatementFuzzSeeds.GeneratedStatementsRunWithoutFaults/$name" &
    pids+=($!)
  done
  status=0
  for pid in "${pids[@]}"; do wait "$pid" || status=1; done
  exit $status
fi

export KESTAL_SQL_FUZZ_COMPARE=${KESTAL_SQL_FUZZ_COMPARE:-1}
scripts/deps.sh clang libclang-rt-dev
source scripts/build_env.sh

build=build/fuzz
CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DKESTAL_SANITIZE=ON -DKESTAL_TESTS=OFF -DKESTAL_FUZZ=ON "${kestal_cmake_tools[@]}" >/dev/null

# Every target by name, from the sources outside the build folders.
all_targets() {
  find . -path ./build -prune -o -name '*_fuzz.cpp' -print | sed 's|.*/||; s|\.cpp$||' | sort
}

corpus_of() {
  find . -path ./build -prune -o -type d -path "*/corpus/$1" -print | head -n 1
}

# Runs one target for so many seconds on a scratch folder and its seed corpus.
run_target() {
  local target=$1 seconds=$2 work=$3
  local program corpus
  program=$(find "$build" -type f -name "$target" -perm -u+x | head -n 1)
  corpus=$(corpus_of "$target")
  "$program" -max_total_time="$seconds" -print_final_stats=0 "$work" ${corpus:+"$corpus"}
}

if [ "${1:-}" = "--all" ]; then
  seconds=${2:-5}
  mapfile -t targets < <(all_targets)
  cmake --build "$build" --target "${targets[@]}" -j "${JOBS:-$(nproc)}"
  failed=()
  for target in "${targets[@]}"; do
    work=$(mktemp -d)
    echo "== $target"
    if ! run_target "$target" "$seconds" "$work" >"$work.log" 2>&1; then
      tail -n 30 "$work.log"
      failed+=("$target")
    fi
    rm -rf "$work" "$work.log"
  done
  if [ ${#failed[@]} -gt 0 ]; then
    echo "Failed: ${failed[*]}"
    exit 1
  fi
  echo "Every target ran: ${targets[*]}"
  exit 0
fi

target=${1:?name a fuzz target, for example expression_parser_fuzz, or --all}
seconds=${2:-300}
cmake --build "$build" --target "$target" -j "${JOBS:-$(nproc)}"
work=$(mktemp -d)
run_target "$target" "$seconds" "$work"
echo "New inputs are in $work; copy the interesting ones into $(corpus_of "$target")."
