// The amounts a financial statement prints for one of its lines.
//
// A line that is not a heading gathers, in `LineAccum`, the period totals of the accounts it
// covers: this year's actual totals, last year's, and this year's budget, each as the opening
// balance (slot 0) and the twelve period amounts (slots 1 to 12). From those the ten amounts of
// the line follow for the report's period P (this period, last period, the same period last
// year, the years to date, the balances, the budget's), and the statement's column format picks
// up to six of them, with one or two variances (actual minus comparison), under its captions.
//
// What must stay true:
//   - Signs are the ledger's: debits positive, credits negative; nothing is reversed for show.
//   - Every sum is exact, in 1/10,000 units, and an amount that would not fit is refused
//     (MoneyOverflow) rather than wrapped.
//   - "Last period" of period 1 is period 12 of the year before.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ledger/period_amounts.h"
#include "platform/locale/number_text.h"

namespace kestal {

// The seven column formats, in the order the designer offers them.
enum class ColumnFormat {
  kNetChangeSimple,
  kNetChangeCompareMonth,
  kNetChangeCompareYear,
  kNetChangeCompareBudget,
  kBalanceSimple,
  kBalanceCompareYear,
  kBalanceCompareBudget
};

// "Net Change: Simple" ... "Balance: Compare budget", in the order above.
const std::vector<std::string>& ColumnFormatNames();
// The format a stored text names; nothing for another text.
std::optional<ColumnFormat> ColumnFormatOf(std::string_view text);
// The budget formats read `GLBudget` too.
bool UsesBudget(ColumnFormat format);

// The amounts of a line, named as the report's fields are.
enum class StatementAmount {
  kActChgThisMon,
  kActChgLastMon,
  kActChgThisMonLastYr,
  kActChgYTD,
  kActChgYTDLastYr,
  kActBalThisMon,
  kActBalThisMonLastYr,
  kBudChgThisMon,
  kBudChgYTD,
  kBudBalThisMon,
  kVariance1,
  kVariance2
};
inline constexpr int kStatementAmountCount = 12;
// "ActChgThisMon" ... "Variance2".
const char* StatementAmountName(StatementAmount amount);

// One printed column of a format: its caption and the amount under it.
struct StatementColumn {
  const char* caption;
  StatementAmount amount;
};
// The columns of a format, left to right (one to six of them).
const std::vector<StatementColumn>& ColumnsOf(ColumnFormat format);

// The period totals one line gathers.
struct LineAccum {
  YearAmounts this_year;
  YearAmounts last_year;
  YearAmounts budget;
  // Adds a row's amounts into one of the three (checked).
  static void Add(YearAmounts& into, const YearAmounts& row);
};

// The twelve amounts of a line for period `period` (1 to 12) under `format` (the variances as
// the format defines them; a format without a variance leaves it 0).
using LineAmounts = std::array<platform::Currency, kStatementAmountCount>;
LineAmounts AmountsOf(const LineAccum& accum, int32_t period, ColumnFormat format);

}  // namespace kestal
