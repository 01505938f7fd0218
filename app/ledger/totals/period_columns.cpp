/*
 * Turns one year's stored amounts into twelve display cells, with ShowsNetChange deciding whether
 * they are copied or summed up.
 */
#include "app/ledger/totals/period_columns.h"

#include "app/kit/core/money.h"

namespace kestal {

namespace {

constexpr int kRevenue = 3;
constexpr int kExpense = 4;

}  // namespace

bool ShowsNetChange(PeriodMode mode, std::optional<int> account_type) {
  if (mode == PeriodMode::kNetChange) return true;
  return mode == PeriodMode::kAuto && account_type && (*account_type == kRevenue || *account_type == kExpense);
}

PeriodColumns ComputePeriodColumns(PeriodMode mode, const AccountYearAmounts& row) {
  if (ShowsNetChange(mode, row.account_type)) return row.amounts;
  PeriodColumns columns;
  std::optional<platform::Currency> balance = row.opening.value_or(0);
  for (size_t n = 0; n < columns.size(); ++n) {
    // Once a sum is out of range the balance stays empty, and later amounts cannot revive it.
    if (balance) balance = CheckedMoneySum(*balance, row.amounts[n].value_or(0));
    columns[n] = balance;
    // An empty balance does not equal 0, so this blanks real zeros only.
    if (!row.amounts[n] && columns[n] == 0) columns[n].reset();
  }
  return columns;
}

}  // namespace kestal
