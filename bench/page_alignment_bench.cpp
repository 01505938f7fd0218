// What it costs that index pages do not start on a page of the system's file cache: the index file's
// header area ends 512 bytes past a 4 KiB boundary, so every 4 KiB index page spans two pages of the
// system's cache, and a synced write of one page writes two. A format with the pages aligned would
// spare that; this measures what it would gain, with nothing of the engine between.
//   Writes: 20,000 page writes of 4 KiB each to pages drawn at random (the same sequence on both
//           sides) from a file of 4,096 pages, one pwrite each. Aligned: page k at k x 4 KiB;
//           shifted: at 512 + k x 4 KiB, where the index file puts them. With sync = 1 a tenth of them
//           (2,000), and a commit (fdatasync) after each tenth write, as a transaction of ten
//           deletes writes about ten index pages; with sync = 0 the writes only reach the system's
//           cache.
// Both sides write the same bytes, the same number of times, to a file of the same length made
// before the clock starts. Reports ns per page for both and shifted_over_aligned (above 1: the
// shifted layout is slower by that factor).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bench_database.h"
#include "bench_size.h"

namespace {

constexpr int64_t kPage = 4096;
constexpr int64_t kPages = 4096;
const int32_t kWrites = bench_support::Sized<int32_t>(20'000, 500);
constexpr int32_t kPagesPerCommit = 10;

// One pass of the writes at offset shift + k x 4 KiB; its seconds.
double WritePages(int fd, int64_t shift, const std::vector<int64_t>& pages, bool sync) {
  std::vector<uint8_t> page(kPage, 0x5A);
  const auto start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < pages.size(); ++i) {
    page[0] = static_cast<uint8_t>(i);
    if (pwrite(fd, page.data(), kPage, shift + pages[i] * kPage) != kPage) return -1;
    if (sync && (i + 1) % kPagesPerCommit == 0) fdatasync(fd);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void PageWrites(benchmark::State& state) {
  const bool sync = state.range(0) != 0;
  bench_database::BenchDatabase scratch("page_alignment_bench");
  const std::string path = scratch.Path("pages");
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  const std::vector<uint8_t> zeros((kPages + 1) * kPage, 0);
  if (fd < 0 || pwrite(fd, zeros.data(), static_cast<size_t>(zeros.size()), 0) != static_cast<ssize_t>(zeros.size())) {
    state.SkipWithError("the scratch file could not be made");
    return;
  }
  fsync(fd);
  std::mt19937_64 random(62);
  std::vector<int64_t> pages(sync ? kWrites / 10 : kWrites);
  for (int64_t& page : pages) page = static_cast<int64_t>(random() % kPages);
  double aligned = 0;
  double shifted = 0;
  int64_t written = 0;
  int32_t pass = 0;
  for (auto _ : state) {
    // The side that runs first changes with every pass.
    if (pass++ % 2 == 0) {
      aligned += WritePages(fd, 0, pages, sync);
      shifted += WritePages(fd, 512, pages, sync);
    } else {
      shifted += WritePages(fd, 512, pages, sync);
      aligned += WritePages(fd, 0, pages, sync);
    }
    written += static_cast<int64_t>(pages.size());
  }
  ::close(fd);
  state.counters["aligned_ns_per_page"] = aligned * 1e9 / static_cast<double>(written);
  state.counters["shifted_ns_per_page"] = shifted * 1e9 / static_cast<double>(written);
  state.counters["shifted_over_aligned"] = shifted / aligned;
}

BENCHMARK(PageWrites)->ArgName("sync")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(4);

}  // namespace

BENCHMARK_MAIN();
