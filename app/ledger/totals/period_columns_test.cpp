// The period columns of the totals: net change, running balance, and which cells are blank.
#include "app/ledger/totals/period_columns.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "app/ledger/totals/totals_test_support.h"

namespace kestal::totals_testing {
namespace {

using Cells = std::vector<std::optional<double>>;
constexpr std::nullopt_t kBlank = std::nullopt;

// The first periods given, the others blank.
std::array<std::optional<platform::Currency>, 12> Periods(const Cells& cells) {
  // Every period starts out blank, so a case lists only its leading cells. The list must not hold
  // more than twelve, the size of the array.
  std::array<std::optional<platform::Currency>, 12> periods;
  for (size_t n = 0; n < cells.size(); ++n) {
    if (cells[n]) periods[n] = Money(*cells[n]);
  }
  return periods;
}

// Runs each mode against the account types and compares all twelve cells, blanks included. In the
// asset case 1000 + 100 gives 1100, the empty second period repeats 1100, and -1100 brings it to
// 0. That 0 is shown because something was posted; the nine periods after it have no amount and a
// zero balance, so they are expected blank and are not listed.
TEST(PeriodColumnsTest, EachModeShowsItsFiguresAndBlanksWhereNothingWasPosted) {
  struct Case {
    const char* what;
    PeriodMode mode;
    std::optional<int> type;
    std::optional<double> opening;
    Cells amounts;
    Cells shown;
  } const cases[] = {
      {"revenue in Auto: net change, a stored 0 shown",
       PeriodMode::kAuto,
       3,
       500,
       {-100, kBlank, 0},
       {-100, kBlank, 0}},
      {"expense in Auto: net change", PeriodMode::kAuto, 4, kBlank, {40, 60}, {40, 60}},
      {"asset in Auto: running balance from the opening",
       PeriodMode::kAuto,
       1,
       1000,
       {100, kBlank, -1100},
       {1100, 1100, 0}},
      {"liability in Auto, no opening",
       PeriodMode::kAuto,
       2,
       kBlank,
       {-50, kBlank, kBlank, -25},
       {-50, -50, -50, -75, -75, -75, -75, -75, -75, -75, -75, -75}},
      {"equity in Auto", PeriodMode::kAuto, 5, -10, {}, Cells(12, -10.0)},
      {"a row without a type in Auto: balance", PeriodMode::kAuto, kBlank, 0, {7}, Cells(12, 7.0)},
      {"revenue in Balance",
       PeriodMode::kBalance,
       3,
       kBlank,
       {-100, -20},
       {-100, -120, -120, -120, -120, -120, -120, -120, -120, -120, -120, -120}},
      {"asset in Net Change", PeriodMode::kNetChange, 1, 1000, {100, kBlank, -1100}, {100, kBlank, -1100}},
      {"a zero balance without a posting is blank", PeriodMode::kBalance, 1, 0, {kBlank, 5, -5}, {kBlank, 5, 0}},
      {"an account without totals is blank in every mode", PeriodMode::kBalance, 1, kBlank, {}, {}},
  };
  for (const Case& c : cases) {
    // Names the case in a failure message, since all cases share the same assertion.
    SCOPED_TRACE(c.what);
    AccountYearAmounts row{.account_type = c.type, .amounts = Periods(c.amounts)};
    // Without an opening in the case the field stays empty, which tests that an empty opening
    // counts as 0.
    if (c.opening) row.opening = Money(*c.opening);
    const PeriodColumns columns = ComputePeriodColumns(c.mode, row);
    const std::array<std::optional<platform::Currency>, 12> expected = Periods(c.shown);
    for (size_t n = 0; n < columns.size(); ++n) EXPECT_EQ(columns[n], expected[n]) << "period " << n + 1;
  }
}

// The opening is 5 below the largest value, so the first period lands exactly on the limit and
// still shows. The second adds 1 and passes it. The third period's -100 would bring a true sum
// back into range, yet its cell must stay blank because the running balance is already lost.
TEST(PeriodColumnsTest, ABalanceBeyondTheCurrencysRangeIsBlankFromThatPeriodOn) {
  AccountYearAmounts row{.account_type = 1, .opening = std::numeric_limits<platform::Currency>::max() - 5};
  row.amounts[0] = 5;
  row.amounts[1] = 1;
  row.amounts[2] = -100;
  const PeriodColumns columns = ComputePeriodColumns(PeriodMode::kAuto, row);
  EXPECT_EQ(columns[0], std::numeric_limits<platform::Currency>::max());
  for (size_t n = 1; n < columns.size(); ++n) EXPECT_FALSE(columns[n]) << "period " << n + 1;
}

}  // namespace
}  // namespace kestal::totals_testing
