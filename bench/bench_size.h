// The size of a benchmark's run. CI runs every benchmark once (the `bench` tests, which set
// KESTAL_BENCH_CI) to see that it still runs to its end and its checks hold, not to measure it:
// there each takes a small size, so that a build with the sanitizers gets through it quickly.
#pragma once

#include <cstdlib>

namespace bench_support {

inline bool CiRun() {
  static const bool ci = std::getenv("KESTAL_BENCH_CI") != nullptr;
  return ci;
}

// `measured` in a measured run, `ci` in CI's.
template <class T>
T Sized(T measured, T ci) {
  return CiRun() ? ci : measured;
}

}  // namespace bench_support
