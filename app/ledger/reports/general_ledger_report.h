// The general ledger ("General Ledger") of one period: for each account with period totals in the
// report year, in account-number order, its balance at the start of the period, the period's
// history lines, their totals and the closing balance.
//
// The accounts come from `GLActual` joined with `GLAccnt` for the year (the query takes the year
// as its parameter `SelectedGLYear`); an account without a `GLActual` row for the year is not
// printed. Under each account the history (`GLHist`, in the order of account, year, period,
// source, transaction type and voucher number) of that account and period prints one line per
// row: source and type, voucher number, date, the description (with " for <name> (<no>)" of the
// vendor or customer for payables and receivables; the plain description when that one is gone or
// unnamed), the debit (a positive amount) and the credit (the negated amount when it is 0 or
// below: an amount of 0 prints an empty debit and a credit of 0.00). A description longer than
// its column goes on in lines below, and a line is never split across two pages. The account's
// footer adds its lines' debits, credits and amounts and shows the closing balance; an account
// without lines in the period prints only its opening balance. Sums are exact.
#pragma once

#include <cstdint>
#include <string>

#include "app/kit/core/application_context.h"
#include "app/kit/core/report_definition.h"
#include "app/ledger/statements/ledger_period_report.h"

namespace kestal {

struct GeneralLedgerOptions {
  int32_t period = 1;  // 1 to 12
  int32_t year = 0;
  std::string period_caption = {};  // under the title ("Period: 03/2024")
  std::string totals_caption = {};  // before the lines' totals ("Period 03 Totals:")
};

// The report of `options` over the company of `context` (whose vendors and customers the
// descriptions name). Its accounts carry "GLAccountID", "GLAccount", "AccountName",
// "PeriodOpeningBal" and "PeriodClosingBal"; their lines "JVNumber", "TransDate", "Amount",
// "SourceType", "Debit", "Credit" and "TransDescriptionPlus".
ReportDefinition GeneralLedgerDefinition(ApplicationContext& context, const GeneralLedgerOptions& options);

class TrptGeneralLedger : public LedgerPeriodReport<GeneralLedgerOptions> {
 public:
  explicit TrptGeneralLedger(ApplicationContext& context) : LedgerPeriodReport(context, GeneralLedgerDefinition) {}

  void SetPeriodCaption(const std::string& caption) { options_.period_caption = caption; }
  void SetPeriodTotalsCaption(const std::string& caption) { options_.totals_caption = caption; }
};

}  // namespace kestal
