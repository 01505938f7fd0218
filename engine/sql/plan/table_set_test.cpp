/*
 * Pairs slot 0 with a slot on either side of the 64-slot word boundary and checks that membership,
 * inclusion, overlap and equality agree.
 */
#include "engine/sql/plan/table_set.h"

#include <gtest/gtest.h>

namespace cairn {
namespace {

// Sets of queries with more than 64 tables keep working past the first word.
TEST(TableSetTest, SetsAcrossTheFirstWordCombineAndCompare) {
  // 200 lands in high_[2], as 200 / 64 - 1 = 2, so Add grows two empty words that First must skip.
  for (size_t far : {size_t{1}, size_t{63}, size_t{64}, size_t{200}}) {
    SCOPED_TRACE(far);
    const TableSet near = TableSet::Of(0);
    const TableSet both = near | TableSet::Of(far);
    EXPECT_TRUE(both.Contains(far));
    EXPECT_FALSE(near.Contains(far));
    EXPECT_EQ(both.Count(), 2u);
    EXPECT_TRUE(both.Includes(near));
    EXPECT_FALSE(near.Includes(both));
    EXPECT_TRUE(TableSet::Of(far).Single());
    EXPECT_EQ(TableSet::Of(far).First(), far);
    EXPECT_TRUE(both.Intersects(TableSet::Of(far)));
    EXPECT_FALSE(near.Intersects(TableSet::Of(far)));
    EXPECT_TRUE(both == (TableSet::Of(far) | near));
    EXPECT_FALSE(both == near);
  }
  EXPECT_TRUE(TableSet().Empty());
  EXPECT_TRUE(TableSet() == TableSet());
}

}  // namespace
}  // namespace cairn
