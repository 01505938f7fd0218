/*
 * Checks LargeBlock's size, alignment, zeroed start and full writability around the granule
 * boundary, and the requests it must refuse.
 */
#include "platform/os/large_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <new>

namespace platform {
namespace {

TEST(LargeBlock, AlignedZeroedWritableAndRoundedToTheGranule) {
  // The first three sizes round to one granule, 2097152 bytes; the last, 2097153, needs two.
  for (const size_t bytes : {size_t{1}, LargeBlock::kGranule - 1, LargeBlock::kGranule, LargeBlock::kGranule + 1}) {
    LargeBlock block(bytes);
    ASSERT_GE(block.Size(), bytes);
    EXPECT_EQ(block.Size() % LargeBlock::kGranule, 0u) << bytes;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block.Data()) % LargeBlock::kGranule, 0u) << bytes;
    EXPECT_TRUE(std::all_of(block.Data(), block.Data() + block.Size(), [](uint8_t b) { return b == 0; })) << bytes;
    std::fill(block.Data(), block.Data() + block.Size(), uint8_t{0xA5});
    EXPECT_EQ(block.Data()[block.Size() - 1], 0xA5);
  }
}

TEST(LargeBlock, RefusesNothingAndTheImpossible) {
  EXPECT_THROW(LargeBlock(0), std::bad_alloc);
  // Refused by the limit check before rounding, where adding the granule would wrap around.
  EXPECT_THROW(LargeBlock(SIZE_MAX), std::bad_alloc);
}

}  // namespace
}  // namespace platform
