// The trial balance ("Trial Balance"): every account in account-number order with the actual and
// the budget change of one period and the balance at its end, then the report's totals.
//
// An account's four amounts come from its `GLActual` and `GLBudget` rows of the report year
// (period_amounts.h: empty amounts are 0, and an account without a row has 0 there); an account
// whose four amounts are all 0 is not printed, one with any amount is (an account with only a
// budget included). The totals under "Report Totals:" add every account's amounts exactly.
// Amounts keep the ledger's signs and print as "#,###,##0.00#;(#,###,##0.00#)".
#pragma once

#include <cstdint>
#include <string>

#include "app/kit/core/application_context.h"
#include "app/kit/core/report_definition.h"
#include "app/ledger/statements/ledger_period_report.h"

namespace kestal {

struct TrialBalanceOptions {
  int32_t period = 1;  // 1 to 12
  int32_t year = 0;
  std::string period_caption = {};  // under the title ("Period: 03/2024")
};

// The report of `options` over the company of `context` (whose tables its amounts read).
ReportDefinition TrialBalanceDefinition(ApplicationContext& context, const TrialBalanceOptions& options);

class TrptTrialBalance : public LedgerPeriodReport<TrialBalanceOptions> {
 public:
  explicit TrptTrialBalance(ApplicationContext& context) : LedgerPeriodReport(context, TrialBalanceDefinition) {}

  void SetPeriodCaption(const std::string& caption) { options_.period_caption = caption; }
};

}  // namespace kestal
