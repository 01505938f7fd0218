// Session ids: positive, unpredictable, never handed out twice, and drawn without a record of the
// ones handed out before.
#include "engine/server/sessions/session_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <unordered_set>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's own count of what is allocated (its allocator replaces malloc's).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace cairn {
namespace {

// Bytes the process's allocator has handed out and not taken back.
size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

TEST(SessionIdsTest, IdsArePositiveAndNeverRepeat) {
  SessionIds ids;
  std::unordered_set<int32_t> seen;
  for (int i = 0; i < 20'000; ++i) {
    const int32_t id = ids.Next();
    EXPECT_GT(id, 0);
    EXPECT_TRUE(seen.insert(id).second);
  }
  // Not a counter: consecutive ids are far apart.
  SessionIds other;
  const int32_t a = other.Next();
  const int32_t b = other.Next();
  EXPECT_GT(std::abs(static_cast<int64_t>(a) - b), 1);
}

// Each round hands out every id of the range once, in an order of its own.
TEST(SessionIdsTest, ARoundHandsOutEveryIdOfTheRangeOnce) {
  for (const uint32_t range : {1u, 2u, 5u, 1'000u, 20'000u}) {
    SessionIds ids(range);
    std::vector<int32_t> rounds[2];
    for (std::vector<int32_t>& round : rounds) {
      for (uint32_t i = 0; i < range; ++i) round.push_back(ids.Next());
    }
    for (std::vector<int32_t> round : rounds) {
      std::sort(round.begin(), round.end());
      for (uint32_t i = 0; i < range; ++i) ASSERT_EQ(round[i], static_cast<int32_t>(i + 1)) << range;
    }
    if (range >= 1'000) {
      EXPECT_NE(rounds[0], rounds[1]) << range;
    }
  }
}

TEST(SessionIdsTest, DrawingIdsTakesNoMemory) {
  SessionIds ids;
  ids.Next();
  const size_t before = HeapInUse();
  for (int i = 0; i < 200'000; ++i) ids.Next();
  EXPECT_LT(HeapInUse(), before + (1u << 20));  // a record of them would take some 6 MiB
}

}  // namespace
}  // namespace cairn
