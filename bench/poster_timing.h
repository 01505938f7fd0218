// A poster against the same rows written straight through the cursor, timed in turn on the wall
// clock and on the processor clock: the side that runs first changes with every iteration, so
// neither always finds the disk and the caches as the other one left them.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "app/kit/core/posting_run.h"
#include "engine/components/cairn_engine.h"
#include "engine/components/cairn_session.h"
#include "engine/cursor/local/local_kinds.h"

namespace poster_timing {

// The tables a posting's transaction holds: those the poster writes, and those its checks only
// read, held for reading. The straight side holds the same, so that both sides take the same locks
// per document.
struct HeldTables {
  std::vector<std::string> written;
  std::vector<std::string> read;
};
template <class Poster>
HeldTables HeldBy(cairn::TCairnDatabase& database) {
  const Poster poster(database);
  HeldTables held{poster.TablesWritten(), {}};
  for (const std::string& table : poster.TablesRead()) {
    if (std::find(held.written.begin(), held.written.end(), table) == held.written.end()) held.read.push_back(table);
  }
  return held;
}

struct Times {
  double poster_seconds = 0;
  double straight_seconds = 0;
  double poster_cpu = 0;
  double straight_cpu = 0;
  int64_t turns = 0;  // iterations so far: even, the poster runs first; odd, the straight side
};

// Runs poster() and straight() once each in the turn's order, adds their times, and answers the
// iteration's wall time (for the benchmark's manual time).
template <class Poster, class Straight>
double TimeInTurn(Times& times, Poster&& poster, Straight&& straight) {
  const auto timed = [](auto& side, double& seconds, double& cpu) {
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t cpu_start = std::clock();
    side();
    cpu += static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    seconds += elapsed;
    return elapsed;
  };
  double elapsed = 0;
  if (times.turns++ % 2 == 0) {
    elapsed += timed(poster, times.poster_seconds, times.poster_cpu);
    elapsed += timed(straight, times.straight_seconds, times.straight_cpu);
  } else {
    elapsed += timed(straight, times.straight_seconds, times.straight_cpu);
    elapsed += timed(poster, times.poster_seconds, times.poster_cpu);
  }
  return elapsed;
}

// Microseconds per document of both sides on both clocks, and the poster's ratios to the straight
// side (below 1: the poster is faster).
inline void Report(benchmark::State& state, const Times& times, int64_t documents, const std::string& document) {
  const double per = 1e6 / (static_cast<double>(documents) * static_cast<double>(state.iterations()));
  state.counters["poster_us_per_" + document] = times.poster_seconds * per;
  state.counters["straight_us_per_" + document] = times.straight_seconds * per;
  state.counters["poster_ratio"] = times.poster_seconds / times.straight_seconds;
  state.counters["poster_cpu_us_per_" + document] = times.poster_cpu * per;
  state.counters["straight_cpu_us_per_" + document] = times.straight_cpu * per;
  state.counters["cpu_ratio"] = times.poster_cpu / times.straight_cpu;
}

// A posting benchmark's whole run: each iteration makes two fresh companies of the same documents
// (`make_company(session, name)` answers a pointer to one), posts one through the poster
// (`post(company)` answers its outcome) and the other straight (`post_straight(company)` answers
// how many it posted), in turn, and fails the run unless both posted all `count` documents and
// wrote the same rows (`Checksum()`; `what_differs` names them).
template <class MakeCompany, class Post, class PostStraight>
void CompareSides(benchmark::State& state, int64_t count, const std::string& document, const std::string& what_differs,
                  MakeCompany&& make_company, Post&& post, PostStraight&& post_straight) {
  cairn::RegisterLocalKinds();
  cairn::DatasetComponents components;
  cairn::TCairnSession session;
  session.SetSessionName("benchSession");
  session.Open();
  Times times;
  for (auto _ : state) {
    auto poster_company = make_company(session, "PosterCompany");
    auto straight_company = make_company(session, "StraightCompany");

    kestal::PostingOutcome outcome;
    int64_t straight = 0;
    const double elapsed = TimeInTurn(
        times, [&] { outcome = post(*poster_company); }, [&] { straight = post_straight(*straight_company); });

    if (outcome.posted != count || straight != count || !outcome.failures.empty()) {
      state.SkipWithError(("not every " + document + " was posted").c_str());
    } else if (poster_company->Checksum() != straight_company->Checksum()) {
      state.SkipWithError(("the two sides wrote different " + what_differs).c_str());
    }
    state.SetIterationTime(elapsed);
  }
  Report(state, times, count, document);
}

}  // namespace poster_timing
