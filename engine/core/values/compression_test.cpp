/*
 * Checks the zlib buffer routines from three sides: packed data comes back unchanged, damaged or
 * cut streams raise ECompressionError, and the caller's cap on the inflated size holds to the
 * byte. The inputs come from shared helpers, a text that packs well and a noise that does not, so
 * the output is seen both shrinking and growing.
 */
#include "engine/core/values/compression.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/values/compression_test_support.h"

namespace cairn {
namespace {

using compression_testing::kNoLimit;
using compression_testing::Noise;
using compression_testing::Text;

TEST(Compression, RoundTripsAcrossSizesAndLevels) {
  const struct {
    const char* name;
    std::vector<uint8_t> data;
  } inputs[] = {
      {"empty", {}},
      {"one byte", {42}},
      {"text 1000", Text(1000)},
      {"text 300000", Text(300'000)},  // inflates over several 64 KiB steps
      {"noise 70000", Noise(70'000)},
  };
  for (const auto& input : inputs) {
    for (int32_t level : {0, 1, 6, 9}) {
      const std::vector<uint8_t> packed = CompressBuffer(input.data, level);
      // An ASSERT, because the next line reads packed[0] and must not run on an empty buffer.
      ASSERT_GE(packed.size(), 2u);
      EXPECT_EQ(packed[0] & 0x0F, 8) << "zlib header, deflate method";
      EXPECT_EQ(DecompressBuffer(packed, kNoLimit), input.data) << input.name << " level " << level;
    }
  }
  // Level 0 stores: the output is longer than the input, which makes the buffer grow.
  const std::vector<uint8_t> noise = Noise(100'000);
  EXPECT_GT(CompressBuffer(noise, 0).size(), noise.size());
  // The text repeats one 44-byte phrase, so nearly all of it packs into back references.
  EXPECT_LT(CompressBuffer(Text(100'000), 9).size(), 1'000u);
}

TEST(Compression, DamagedOrTruncatedStreamsFail) {
  const std::vector<uint8_t> data = Text(20'000);
  const std::vector<uint8_t> packed = CompressBuffer(data, 6);

  std::vector<uint8_t> truncated(packed.begin(), packed.begin() + packed.size() / 2);
  // Dropping one byte cuts into the four-byte checksum at the end: the compressed data is whole,
  // yet the stream is incomplete.
  std::vector<uint8_t> no_checksum(packed.begin(), packed.end() - 1);
  std::vector<uint8_t> bad_checksum = packed;
  bad_checksum.back() ^= 0xFF;
  std::vector<uint8_t> bad_header = packed;
  // The low four bits of the first byte name the method; 0 instead of 8 makes the header invalid.
  bad_header[0] = 0x00;
  std::vector<uint8_t> flipped = packed;
  flipped[packed.size() / 3] ^= 0x55;

  for (const auto* input : {&truncated, &no_checksum, &bad_checksum, &bad_header, &flipped}) {
    EXPECT_THROW(DecompressBuffer(*input, kNoLimit), ECompressionError);
  }
  EXPECT_THROW(DecompressBuffer({}, kNoLimit), ECompressionError);

  try {
    DecompressBuffer(truncated, kNoLimit);
  } catch (const ECompressionError& error) {
    EXPECT_EQ(std::string(error.what()).rfind("Decompression error: ", 0), 0u);
    EXPECT_LE(std::string(error.what()).size(), 42u);
  }
  // Levels end at 9, so 10 is the first one above the range.
  EXPECT_THROW(CompressBuffer(data, 10), ECompressionError);
}

TEST(Compression, InflatedSizeIsCapped) {
  // A small stream that inflates to 8 MiB must not get past a 64 KiB cap.
  const std::vector<uint8_t> bomb = CompressBuffer(std::vector<uint8_t>(8 << 20, 0), 9);
  EXPECT_LT(bomb.size(), 10'000u);
  EXPECT_THROW(DecompressBuffer(bomb, 65'536), ECompressionError);

  const std::vector<uint8_t> data = Text(65'536);
  const std::vector<uint8_t> packed = CompressBuffer(data, 6);
  EXPECT_EQ(DecompressBuffer(packed, 65'536), data);  // exactly at the cap
  // One byte too few is an error, not a shortened result.
  EXPECT_THROW(DecompressBuffer(packed, 65'535), ECompressionError);
  // An empty input still packs into a stream with header and checksum, and its zero inflated bytes
  // fit a cap of 0.
  EXPECT_EQ(DecompressBuffer(CompressBuffer({}, 6), 0), std::vector<uint8_t>());
}

}  // namespace
}  // namespace cairn
