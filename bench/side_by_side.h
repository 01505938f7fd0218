// Our code and a reference (SQLite, or plain C++) timed in turn over the same work in one run, so
// that the machine's state at the moment weighs on both alike.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace side_by_side {

struct Totals {
  double ours = 0;       // seconds
  double reference = 0;  // seconds
  int64_t rows = 0;
};

// Runs ours() and then reference() once and adds their times and the rows they went over. Each
// returns what it found (a count or a checksum); a difference marks the benchmark as failed.
template <class Ours, class Reference>
void TimeBoth(benchmark::State& state, Totals& totals, int64_t rows, Ours&& ours, Reference&& reference) {
  const auto start = std::chrono::steady_clock::now();
  const auto our_result = ours();
  const auto middle = std::chrono::steady_clock::now();
  const auto reference_result = reference();
  const auto end = std::chrono::steady_clock::now();
  if (our_result != reference_result) state.SkipWithError("the two sides found different rows");
  totals.ours += std::chrono::duration<double>(middle - start).count();
  totals.reference += std::chrono::duration<double>(end - middle).count();
  totals.rows += rows;
}

// Both sides look up every probe (a key or a row id) and return what they found for it; the sums
// must agree.
template <class Ours, class Reference>
void TimeProbes(benchmark::State& state, Totals& totals, const std::vector<int32_t>& probes, Ours&& ours,
                Reference&& reference) {
  const auto sum = [&](auto& lookup) {
    int64_t total = 0;
    for (int32_t probe : probes) total += lookup(probe);
    return total;
  };
  TimeBoth(
      state, totals, static_cast<int64_t>(probes.size()), [&] { return sum(ours); }, [&] { return sum(reference); });
}

// Nanoseconds per row of both sides and speed_ratio = the reference's time / ours (above 1: ours is
// faster).
inline void Report(benchmark::State& state, const Totals& totals, const std::string& reference = "sqlite") {
  const double per = 1e9 / static_cast<double>(totals.rows);
  state.counters["ours_ns_per_row"] = totals.ours * per;
  state.counters[reference + "_ns_per_row"] = totals.reference * per;
  state.counters["speed_ratio"] = totals.reference / totals.ours;
}

}  // namespace side_by_side
