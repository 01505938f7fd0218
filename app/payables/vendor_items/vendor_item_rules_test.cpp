// The cost per stock unit and the preference steps of a vendor item, as tables.
#include "app/payables/vendor_items/vendor_item_rules.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

namespace kestal {
namespace {

// The cost is a whole number of 1/10,000 units, so each expected value can be worked by hand:
// 20'000 over 3 is 6'666.67 and gives 6'667. The three halves tell rounding to even from rounding
// away from zero: 2.5 gives 2, 7.5 gives 8 and -2.5 gives -2. The last case divides the largest
// amount by a millionth, which no amount can hold.
TEST(VendorItemRulesTest, TheCostPerStockUnitIsConvertedDividedAndRoundedHalfToEven) {
  struct Case {
    const char* what;
    platform::Currency cost;  // 1/10,000
    double rate;
    double quantity;
    // Empty means no cost at all, which is not the same as a cost of 0.
    std::optional<platform::Currency> expected;
  };
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"10.00 at 1.5 per 8", 100'000, 1.5, 8, 18'750},
      {"1.00 per 3, home currency", 10'000, 1, 3, 3'333},
      {"rate 0 converts nothing", 10'000, 0, 3, 3'333},
      {"rate 1 converts nothing", 10'000, 1, 1, 10'000},
      {"2.00 per 3 rounds up", 20'000, 1, 3, 6'667},
      {"a half goes down to even", 5, 1, 2, 2},
      {"a half goes up to even", 15, 1, 2, 8},
      {"a negative half to even", -5, 1, 2, -2},
      {"a rate below 1", 100'000, 0.8, 1, 80'000},
      {"quantity 0: no cost", 10'000, 1, 0, std::nullopt},
      {"a negative quantity: no cost", 10'000, 1, -2, std::nullopt},
      {"no quantity at all: no cost", 10'000, 1, kNaN, std::nullopt},
      {"no cost: 0 per unit", 0, 1.5, 4, 0},
      {"a cost no amount holds", std::numeric_limits<platform::Currency>::max(), 1, 1e-6, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(VendorItemCost(c.cost, c.rate, c.quantity), c.expected);
  }
}

// A text that is not wholly a number counts as rank 4 going down and 2 going up, so "7a" with "-"
// gives 3 and not 6. Ranks 99 and 1 stay where they are.
TEST(VendorItemRulesTest, PreferenceStepsStayWithinOneToNinetyNine) {
  struct Case {
    const char* shown;
    bool up;
    int expected;
  };
  const Case cases[] = {
      {"3", true, 4}, {"3", false, 2}, {"98", true, 99}, {"99", true, 99}, {"2", false, 1},   {"1", false, 1},
      {"", true, 3},  {"", false, 3},  {"x", true, 3},   {"7a", false, 3}, {"99", false, 98}, {"1", true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.shown) + (c.up ? " +" : " -"));
    EXPECT_EQ(SteppedPreference(c.shown, c.up), c.expected);
  }
}

}  // namespace
}  // namespace kestal
