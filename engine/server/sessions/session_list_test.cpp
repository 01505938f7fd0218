// Session ids: drawn from the system's random source, positive, never handed out twice.
#include "engine/server/sessions/session_list.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace cairn {
namespace {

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

}  // namespace
}  // namespace cairn
