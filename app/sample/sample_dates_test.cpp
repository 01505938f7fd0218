// The date parts of the sample company, and its exact money.
#include "app/sample/sample_dates.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/sample/sample_documents.h"
#include "app/sample/sample_value.h"

namespace kestal {
namespace {

// Pins down the two kinds of arithmetic the sample data rests on: stepping back over month and
// year ends from a given today, and decimal money that is rounded to cents only when multiplied.
// Both tests run tables of cases and label a failure with its input. No case reads the system
// clock, so results do not depend on the day of the run.
TEST(SampleDatesTest, MonthsBeforeTodayWrapTheYear) {
  struct Case {
    int year, month, day;
    SamplePeriod last, two_ago;
    int last_day_of_last_month;  // of last month
    int last_day_of_two_ago;
  };
  // The cases cover both year wraps, a leap and a common February, and a today on the 31st, which
  // the limit of 28 must not reject because it applies only to days asked for by number.
  const std::vector<Case> cases = {
      {2027, 1, 15, {2026, 12}, {2026, 11}, 31, 30}, {2027, 2, 1, {2027, 1}, {2026, 12}, 31, 31},
      {2024, 3, 31, {2024, 2}, {2024, 1}, 29, 31},   {2026, 12, 13, {2026, 11}, {2026, 10}, 30, 31},
      {2025, 3, 1, {2025, 2}, {2025, 1}, 28, 31},    {2026, 5, 28, {2026, 4}, {2026, 3}, 30, 31},
  };
  for (const Case& c : cases) {
    const SampleDates dates(DayOf(c.year, c.month, c.day));
    const std::string label = std::to_string(c.year) + "-" + std::to_string(c.month) + "-" + std::to_string(c.day);
    EXPECT_EQ(dates.ThisMonth().year, c.year) << label;
    EXPECT_EQ(dates.ThisMonth().month, c.month) << label;
    EXPECT_EQ(dates.LastMonth().year, c.last.year) << label;
    EXPECT_EQ(dates.LastMonth().month, c.last.month) << label;
    EXPECT_EQ(dates.TwoMonthsAgo().year, c.two_ago.year) << label;
    EXPECT_EQ(dates.TwoMonthsAgo().month, c.two_ago.month) << label;
    EXPECT_EQ(dates.LastDayOfLastMonth(), DayOf(c.last.year, c.last.month, c.last_day_of_last_month)) << label;
    EXPECT_EQ(dates.LastDayOfTwoMonthsAgo(), DayOf(c.two_ago.year, c.two_ago.month, c.last_day_of_two_ago)) << label;
    EXPECT_EQ(dates.DayOfLastMonth(28), DayOf(c.last.year, c.last.month, 28)) << label;
    EXPECT_EQ(dates.TodayPlus(20).number, DayOf(c.year, c.month, c.day).number + 20) << label;
  }
  const SampleDates dates(DayOf(2026, 12, 13));
  EXPECT_THROW(dates.DayOfThisMonth(29), std::out_of_range);
  EXPECT_THROW(dates.DayOfLastMonth(0), std::out_of_range);
}

TEST(SampleMoneyTest, LiteralsAreExactAndProductsRoundHalfAwayFromZeroToCents) {
  EXPECT_EQ((1500.00_money).units, 15000000);
  EXPECT_EQ((0.43_money).units, 4300);
  // The minus is applied to the finished literal, since a C++ literal carries no sign.
  EXPECT_EQ((-122.20_money).units, -1222000);
  EXPECT_EQ((1'500.5_money).units, 15005000);
  struct Case {
    Money amount;
    int64_t factor;  // in 1/10,000
    Money expected;
  };
  // A factor of 10000 is one, so the last case shows the rounding alone: 5.985 becomes 5.99. The
  // negative case mirrors the first, which rules out rounding halves toward plus infinity.
  const std::vector<Case> cases = {
      // Invoice "10254": 7 % of 53,607.50 and of 41,607.50 lie on the half cent and round up,
      // where a double product (3,752.5249...) would round down.
      {53607.50_money, 700, 3752.53_money},   {41607.50_money, 700, 2912.53_money},
      {-53607.50_money, 700, -3752.53_money}, {6737.50_money, 14700, 9904.13_money},  // 1.47 times, "10252"
      {0.29_money, 15000, 0.44_money},     // the rule; the listed receipt cost keeps 0.43
      {80.00_money, 13300, 106.40_money},  // 1.33 hours of labor
      {5.985_money, 10000, 5.99_money},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MultiplyToCents(c.amount, c.factor), c.expected) << c.amount.units << " x " << c.factor;
  }
}

}  // namespace
}  // namespace kestal
