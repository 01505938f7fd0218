// The budget list ("GL Budget", form "frmGLBudget"): every account once per budget year, or once
// with an empty year when it has no budget, with the budget's opening balance and twelve period
// amounts as stored. Its filter, sorts, find, history and printed list are those of the
// accounts-by-year lists (account_year_list.h); the printed list ("GL Budget") has no totals.
//
// New and Edit open the budget editor, by its form name "frmGLBudgetAccount" (another part of the
// ledger registers it): New on a new budget, which takes the account of the row the list stands
// on; Edit on the row's budget (New on a row without one; Enter and a double-click run Edit).
// The editor reads that account from this list, and when it saves it has the list read its rows
// again and stand on the saved budget (DataListWindow::ShowRecord). Delete asks
// "Delete <year> budget for '<account no.>: <name>'?" and deletes the row's budget (a row without
// one has nothing to delete). "&Totals" opens the ledger totals on the current account.
#pragma once

#include "app/kit/registry/window_opener.h"
#include "app/ledger/totals/account_year_list.h"

namespace kestal {

// The budget query's fields.
const FieldList& BudgetQueryFields();

class BudgetList : public AccountYearList {
  Q_OBJECT

 public:
  explicit BudgetList(ApplicationContext& context);

  // ---- Commands.
  void New();
  void Edit();
  void Delete();
  void ShowTotals() { OpenOnAccount(kTotalsForm); }

  platform::MenuItem* mnuNew = nullptr;
  platform::MenuItem* mnuEdit = nullptr;
  platform::MenuItem* mnuDelete = nullptr;
  platform::MenuItem* mnuTotals = nullptr;

 private:
  // The editor; nullptr while nobody registered it.
  EntryWindow* MakeEditor();
};

// Registers the list as "frmGLBudget".
void RegisterBudgetWindows(WindowRegistry& windows);

}  // namespace kestal
