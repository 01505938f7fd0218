// The ledger totals ("GL Totals", form "frmGLBalances"): every account's period totals of each
// year as posting keeps them in `GLActual`, one row per account and year (an account without
// totals once, blank), shown by net change or running balance (period_columns.h) as the View menu's
// "&Data" items choose: "&Auto (Balance or Net Change)", "&Balance" or "&Net Change".
//
// The list only reads. Its filter (type and year), sorts, find and history are those of the
// accounts-by-year lists (account_year_list.h); "&Budget" opens the budget list on the current
// account, and Enter or a double-click opens the history. The printed list ("GL Totals", across
// the page in small type) shows the rows the list shows, in the chosen mode, with the report's
// totals of the opening balances and of each period column.
#pragma once

#include "app/kit/core/field_formats.h"
#include "app/kit/registry/window_opener.h"
#include "app/ledger/totals/account_year_list.h"
#include "app/ledger/totals/period_columns.h"

namespace kestal {

// The totals query's fields: the stored amounts and "Period1" to "Period12" calculated in the
// mode the row's "DataMode" column holds (a PeriodMode).
const FieldList& TotalsQueryFields();

class TotalsList : public AccountYearList {
  Q_OBJECT

 public:
  explicit TotalsList(ApplicationContext& context);

  PeriodMode Mode() const { return mode_; }
  // Checks the mode's item and reads the rows again in that mode, on the same row.
  void SetMode(PeriodMode mode);
  void ShowBudget() { OpenOnAccount(kBudgetForm); }

  platform::MenuItem* mnuAuto = nullptr;
  platform::MenuItem* mnuBalance = nullptr;
  platform::MenuItem* mnuNetChange = nullptr;
  platform::MenuItem* mnuBudget = nullptr;

 private:
  PeriodMode mode_ = PeriodMode::kAuto;
};

// Registers the list as "frmGLBalances".
void RegisterTotalsWindows(WindowRegistry& windows);

}  // namespace kestal
