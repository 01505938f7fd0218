// The twelve period columns of an account's year in the ledger totals: each period's net change
// as posted, or the running balance from the year's opening balance.
//
//   net change  each column is its period's stored amount, an empty amount a blank column;
//   balance     the opening balance (empty counts as 0) plus each period's amount in turn (empty
//               counts as 0); a period whose amount is empty and whose balance is 0 is blank, so
//               an account without totals shows blanks while a balance of 0 after a posting
//               shows 0.00.
// "Auto" shows revenue and expense accounts (types 3 and 4) by net change and every other
// account (a row without a type too) by balance. Sums are exact (1/10,000 units); a balance that
// leaves the currency's range is blank from that period on rather than a wrong figure.
#pragma once

#include <array>
#include <optional>

#include "platform/locale/number_text.h"

namespace kestal {

enum class PeriodMode { kAuto = 0, kBalance = 1, kNetChange = 2 };

// One row of the totals: the account's type and the year's stored amounts (empty: null).
struct AccountYearAmounts {
  std::optional<int> account_type = {};
  std::optional<platform::Currency> opening = {};
  std::array<std::optional<platform::Currency>, 12> amounts = {};
};

using PeriodColumns = std::array<std::optional<platform::Currency>, 12>;

// Whether `mode` shows an account of `account_type` by net change.
bool ShowsNetChange(PeriodMode mode, std::optional<int> account_type);

PeriodColumns ComputePeriodColumns(PeriodMode mode, const AccountYearAmounts& row);

}  // namespace kestal
