/*
 * Turns one account's year row into thirteen amounts and derives balances from them. `Of` fills
 * the array, and the other methods only read it, each checking its period, directly or through the
 * method it calls, before using it as an index.
 */
#include "app/ledger/period_amounts.h"

#include <stdexcept>
#include <string>

#include "app/kit/core/money.h"
#include "app/ledger/ledger_tables.h"

namespace kestal {

void CheckLedgerPeriod(int32_t period) {
  if (period < 1 || period > 12) throw std::out_of_range("no ledger period " + std::to_string(period));
}

namespace {

std::string TwoDigits(int32_t period) { return (period < 10 ? "0" : "") + std::to_string(period); }

}  // namespace

std::string PeriodTotalsCaption(int32_t period) { return "Period " + TwoDigits(period) + " Totals:"; }

YearAmounts YearAmounts::Of(const platform::TDataSet& row) {
  YearAmounts year;
  year.amounts[0] = AmountOf(row.FieldByName("OpeningBal"));
  for (int32_t period = 1; period <= 12; ++period) {
    year.amounts[static_cast<size_t>(period)] = AmountOf(row.FieldByName(PeriodAmountField(period)));
  }
  return year;
}

platform::Currency YearAmounts::Change(int32_t period) const {
  CheckLedgerPeriod(period);
  return amounts[static_cast<size_t>(period)];
}

platform::Currency YearAmounts::YearToDate(int32_t period) const {
  CheckLedgerPeriod(period);
  MoneySum sum;
  for (int32_t p = 1; p <= period; ++p) sum += amounts[static_cast<size_t>(p)];
  return sum.Total();
}

platform::Currency YearAmounts::Balance(int32_t period) const { return AddMoney(amounts[0], YearToDate(period)); }

// Period 1 starts from the opening balance itself, since `Balance(0)` would throw. With an opening
// balance of 100 and periods of 10, 20 and 30, `OpeningOf(3)` is `Balance(2)`, which is 130.
platform::Currency YearAmounts::OpeningOf(int32_t period) const {
  CheckLedgerPeriod(period);
  return period == 1 ? amounts[0] : Balance(period - 1);
}

}  // namespace kestal
