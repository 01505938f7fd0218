/*
 * Fills the caller's window registry with the general ledger's windows by passing it to the
 * register function of each ledger module in turn.
 */
#include "app/ledger/windows/ledger_windows.h"

#include "app/ledger/accounts/account_windows.h"
#include "app/ledger/banks/bank_commands.h"
#include "app/ledger/budget_editor/budget_editor.h"
#include "app/ledger/budgets/budget_list.h"
#include "app/ledger/currencies_taxes/currency_and_tax_commands.h"
#include "app/ledger/history/history_list.h"
#include "app/ledger/reports/gl_reports_window.h"
#include "app/ledger/statements/statement_designer.h"
#include "app/ledger/totals/totals_list.h"
#include "app/ledger/vouchers/voucher_list.h"
#include "app/ledger/vouchers/voucher_window.h"
#include "app/ledger/year_end/year_end_window.h"

namespace kestal {

// The registry is passed on by reference, so the twelve calls add to the caller's own object and
// nothing is returned. A module added to the ledger needs its header included above and its call
// here.
void RegisterLedger(WindowRegistry& windows) {
  RegisterAccountWindows(windows);
  RegisterCurrencyAndTaxWindows(windows);
  RegisterVoucherListWindows(windows);
  RegisterVoucherWindow(windows);
  RegisterYearEndWindow(windows);
  RegisterBankWindows(windows);
  RegisterTotalsWindows(windows);
  RegisterHistoryWindows(windows);
  RegisterBudgetWindows(windows);
  RegisterBudgetEditor(windows);
  RegisterStatementWindows(windows);
  RegisterGLReports(windows);
}

}  // namespace kestal
