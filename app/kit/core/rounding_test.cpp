/*
 * Checks RoundToInteger against a table of values, then in the scaled form callers use for cents.
 */
#include "app/kit/core/rounding.h"

#include <gtest/gtest.h>

namespace kestal {
namespace {

TEST(RoundToIntegerTest, RoundsHalfAwayFromZeroAfterSevenDecimals) {
  struct Case {
    long double value;
    long double expected;
  };
  // The pairs near a half show the seventh decimal deciding: -0.49999999 first becomes -0.5 and so
  // -1, while -0.4999999 is unchanged by the first step and gives 0.
  const Case cases[] = {
      {2.5L, 3},        {-2.5L, -3},      {2.49999999996L, 3}, {0.4999999L, 0},
      {-0.5L, -1},      {0.5L, 1},        {-0.49999999L, -1},  {-0.4999999L, 0},
      {0, 0},           {1234.5L, 1235},  {-1234.4L, -1234},   {12345678.5L, 12345679},
      {1e300L, 1e300L}, {0.1L + 0.2L, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RoundToInteger(c.value), c.expected) << static_cast<double>(c.value);
  }
  // A line total: quantity x unit price x 100, rounded, / 100.
  EXPECT_EQ(RoundToInteger(3 * 1.115L * 100) / 100, 3.35L);
}

}  // namespace
}  // namespace kestal
