// The main of the benchmarks that lay out reports or windows: an offscreen Qt application around
// the benchmark run.
#pragma once

#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>

namespace bench_support {

inline int RunOffscreen(int argc, char** argv, const char* name) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int qt_argc = 1;
  char* qt_argv[] = {const_cast<char*>(name), nullptr};
  QApplication application(qt_argc, qt_argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace bench_support
