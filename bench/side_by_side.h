// Our code and a reference (SQLite, or plain C++) timed in turn over the same work in one run, so
// that the machine's state at the moment weighs on both alike. The side that runs first changes
// with every call on the same totals (ours first on the first call), so neither side always finds
// the caches, the page cache and the processor's clock as the other one left them.
#pragma once

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace side_by_side {

struct Totals {
  double ours = 0;       // seconds on the clock both sides are timed on (Now)
  double reference = 0;  // seconds
  double ours_cpu = 0;   // seconds of the process's processor time, whichever clock Now reads
  double reference_cpu = 0;
  int64_t rows = 0;
  int64_t turns = 0;  // calls so far: even, ours runs first; odd, the reference
};

// Seconds on the clock both sides are timed on: the wall clock, or with SIDE_BY_SIDE_CLOCK=cpu the
// processor time of the process, which other work on a loaded machine does not inflate (it leaves
// out waits for the disk, so a comparison whose sides sync their files is read on the wall clock).
// The process's, not the calling thread's: writes handed to the kernel's submission ring are done
// by the process's kernel worker threads, and that work is the side's too.
inline bool OnProcessorClock() {
  static const bool cpu = [] {
    const char* clock = std::getenv("SIDE_BY_SIDE_CLOCK");
    return clock != nullptr && std::string_view(clock) == "cpu";
  }();
  return cpu;
}

inline double ProcessorNow() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

inline double Now() {
  if (OnProcessorClock()) return ProcessorNow();
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Runs ours() and reference() once each, in the order the totals' turn gives, and adds their times
// and the rows they went over. Each returns what it found (a count or a checksum); a difference
// marks the benchmark as failed.
template <class Ours, class Reference>
void TimeBoth(benchmark::State& state, Totals& totals, int64_t rows, Ours&& ours, Reference&& reference) {
  // Both clocks: the one the report is on, and the processor's for the report's cpu ratios.
  const auto timed = [](auto& side, double& seconds, double& cpu_seconds) {
    const double start = Now();
    const double cpu_start = ProcessorNow();
    auto result = side();
    cpu_seconds += ProcessorNow() - cpu_start;
    seconds += Now() - start;
    return result;
  };
  double our_seconds = 0;
  double reference_seconds = 0;
  bool same = false;
  if (totals.turns++ % 2 == 0) {
    const auto our_result = timed(ours, our_seconds, totals.ours_cpu);
    same = our_result == timed(reference, reference_seconds, totals.reference_cpu);
  } else {
    const auto reference_result = timed(reference, reference_seconds, totals.reference_cpu);
    same = timed(ours, our_seconds, totals.ours_cpu) == reference_result;
  }
  if (!same) state.SkipWithError("the two sides found different rows");
  // The report says which clock its times are on.
  state.SetLabel(OnProcessorClock() ? "processor clock" : "wall clock");
  totals.ours += our_seconds;
  totals.reference += reference_seconds;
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
// faster), and cpu_speed_ratio the same on the processor clock.
inline void Report(benchmark::State& state, const Totals& totals, const std::string& reference = "sqlite") {
  const double per = 1e9 / static_cast<double>(totals.rows);
  state.counters["ours_ns_per_row"] = totals.ours * per;
  state.counters[reference + "_ns_per_row"] = totals.reference * per;
  state.counters["speed_ratio"] = totals.reference / totals.ours;
  state.counters["cpu_speed_ratio"] = totals.reference_cpu / totals.ours_cpu;
}

// SQLite's text column copied into a zeroed buffer of the column's size (at most size - 1 bytes and a
// terminating zero), as the cursor hands a text field over: what both sides of a read do with a text.
inline void CopySqliteText(sqlite3_stmt* statement, int column, char* destination, size_t size) {
  const unsigned char* text = sqlite3_column_text(statement, column);
  const size_t length = std::min(static_cast<size_t>(sqlite3_column_bytes(statement, column)), size - 1);
  if (text != nullptr) std::memcpy(destination, text, length);
  destination[length] = 0;
}

}  // namespace side_by_side
