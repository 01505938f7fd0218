// A year's period totals as the ledger's reports read them: a row of `GLActual` (or of
// `GLBudget`, which has the same layout) holds the opening balance and the twelve period amounts
// of one account and year.
//
// An empty amount is 0: untouched periods are empty, and a report that read them as blanks would
// drop the row or print nothing where the balance is plain. Every sum is exact (1/10,000 units,
// checked additions: MoneyOverflow rather than a wrapped amount).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/dataset/dataset.h"
#include "platform/locale/number_text.h"

namespace kestal {

struct YearAmounts {
  // Index 0 the opening balance (`OpeningBal`), 1 to 12 the periods (`Amount1` .. `Amount12`).
  std::array<platform::Currency, 13> amounts{};

  // The amounts of the row `row` is on; empty fields read 0.
  static YearAmounts Of(const platform::TDataSet& row);

  // The amount of period p (1 to 12).
  platform::Currency Change(int32_t period) const;
  // The balance at the end of period p: the opening balance and periods 1 to p.
  platform::Currency Balance(int32_t period) const;
  // The balance at the start of period p: the opening balance and periods 1 to p - 1.
  platform::Currency OpeningOf(int32_t period) const;
  // The sum of periods 1 to p, without the opening balance.
  platform::Currency YearToDate(int32_t period) const;
};

// A ledger period outside 1 to 12 is a program error (std::out_of_range).
void CheckLedgerPeriod(int32_t period);

// The caption of a period's totals: "Period 03 Totals:".
std::string PeriodTotalsCaption(int32_t period);

}  // namespace kestal
