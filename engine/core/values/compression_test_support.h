// Test inputs for compression: text that packs well and noise that does not, shared by the
// codec's tests and the engine's compression services tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace cairn::compression_testing {

// An inflate limit no test input reaches.
constexpr size_t kNoLimit = 1 << 24;

// `length` bytes of repeated English words.
inline std::vector<uint8_t> Text(size_t length) {
  std::vector<uint8_t> data(length);
  const std::string_view words = "the quick brown fox jumps over the lazy dog ";
  for (size_t i = 0; i < length; ++i) data[i] = static_cast<uint8_t>(words[i % words.size()]);
  return data;
}

// `length` bytes of a fixed xorshift sequence.
inline std::vector<uint8_t> Noise(size_t length) {
  std::vector<uint8_t> data(length);
  uint32_t x = 2463534242u;
  for (auto& byte : data) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    byte = static_cast<uint8_t>(x);
  }
  return data;
}

}  // namespace cairn::compression_testing
