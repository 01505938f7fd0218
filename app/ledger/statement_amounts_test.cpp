// The amounts of a statement line from its gathered totals, worked out by hand: the ten amounts
// for a period, the variances of each column format, last period of period 1, the captions, and
// an accumulation that would not fit.
#include "app/ledger/statement_amounts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/kit/core/money.h"

namespace kestal {
namespace {

using A = StatementAmount;

// This year: opening 1000, period p p × 10; last year: opening 500, period p −p; budget: 7 a
// period, no opening.
LineAccum Accum() {
  LineAccum accum;
  accum.this_year.amounts[0] = 1000;
  accum.last_year.amounts[0] = 500;
  for (size_t p = 1; p <= 12; ++p) {
    accum.this_year.amounts[p] = static_cast<platform::Currency>(p) * 10;
    accum.last_year.amounts[p] = -static_cast<platform::Currency>(p);
    accum.budget.amounts[p] = 7;
  }
  return accum;
}

TEST(StatementAmounts, ThePeriodsAmountsAndEachFormatsVariances) {
  struct Case {
    ColumnFormat format;
    int32_t period;
    LineAmounts expected;  // in the order of StatementAmount
  };
  const Case cases[] = {
      {ColumnFormat::kNetChangeSimple, 3, {30, 20, -3, 60, -6, 1060, 494, 7, 21, 21, 0, 0}},
      {ColumnFormat::kNetChangeCompareMonth, 3, {30, 20, -3, 60, -6, 1060, 494, 7, 21, 21, 10, 0}},
      // Last period of period 1 is December of the year before.
      {ColumnFormat::kNetChangeCompareMonth, 1, {10, -12, -1, 10, -1, 1010, 499, 7, 7, 7, 22, 0}},
      {ColumnFormat::kNetChangeCompareYear, 3, {30, 20, -3, 60, -6, 1060, 494, 7, 21, 21, 33, 66}},
      {ColumnFormat::kNetChangeCompareBudget, 3, {30, 20, -3, 60, -6, 1060, 494, 7, 21, 21, 23, 39}},
      {ColumnFormat::kBalanceSimple, 12, {120, 110, -12, 780, -78, 1780, 422, 7, 84, 84, 0, 0}},
      {ColumnFormat::kBalanceCompareYear, 3, {30, 20, -3, 60, -6, 1060, 494, 7, 21, 21, 566, 0}},
      {ColumnFormat::kBalanceCompareBudget, 3, {30, 20, -3, 60, -6, 1060, 494, 7, 21, 21, 1039, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ColumnFormatNames()[static_cast<size_t>(c.format)] + " period " + std::to_string(c.period));
    EXPECT_EQ(AmountsOf(Accum(), c.period, c.format), c.expected);
  }
}

TEST(StatementAmounts, FormatsAreNamedAndCaptionedAsStored) {
  for (const std::string& name : ColumnFormatNames()) {
    const std::optional<ColumnFormat> format = ColumnFormatOf(name);
    ASSERT_TRUE(format.has_value()) << name;
    EXPECT_EQ(ColumnFormatNames()[static_cast<size_t>(*format)], name);
  }
  EXPECT_FALSE(ColumnFormatOf("Balance: simple").has_value());
  EXPECT_EQ(ColumnsOf(ColumnFormat::kNetChangeCompareYear).size(), 6u);
  EXPECT_STREQ(ColumnsOf(ColumnFormat::kBalanceCompareBudget)[1].caption, "Budget");
  EXPECT_EQ(ColumnsOf(ColumnFormat::kBalanceCompareBudget)[1].amount, A::kBudBalThisMon);
  EXPECT_TRUE(UsesBudget(ColumnFormat::kNetChangeCompareBudget));
  EXPECT_FALSE(UsesBudget(ColumnFormat::kNetChangeCompareYear));
}

TEST(StatementAmounts, AnAccumulationThatWouldNotFitIsRefused) {
  YearAmounts big;
  big.amounts[5] = INT64_MAX - 1;
  YearAmounts into;
  LineAccum::Add(into, big);
  EXPECT_THROW(LineAccum::Add(into, big), MoneyOverflow);
  EXPECT_EQ(into.amounts[5], INT64_MAX - 1) << "the refused addition changes nothing it reached";
  into.amounts[6] = 5;
  EXPECT_THROW(into.Balance(12), MoneyOverflow);
}

}  // namespace
}  // namespace kestal
