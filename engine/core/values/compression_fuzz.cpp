// Fuzz target: arbitrary bytes as a zlib stream. Inflating must either succeed within the
// cap or fail with the compression error, and whatever inflates must survive a round trip.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "engine/core/values/compression.h"

namespace {
constexpr size_t kMaxInflated = 1 << 20;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> inflated;
  try {
    inflated = cairn::DecompressBuffer(std::span<const uint8_t>(data, size), kMaxInflated);
  } catch (const cairn::ECompressionError&) {
    return 0;
  }
  if (inflated.size() > kMaxInflated) std::abort();
  if (cairn::DecompressBuffer(cairn::CompressBuffer(inflated, 1), kMaxInflated) != inflated) std::abort();
  return 0;
}
