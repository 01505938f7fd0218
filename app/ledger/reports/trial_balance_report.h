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
#include <memory>
#include <string>

#include "app/kit/core/application_context.h"
#include "app/kit/core/field_formats.h"
#include "app/kit/report_selection.h"
#include "app/ledger/period_amounts.h"
#include "engine/components/cairn_table.h"
#include "platform/report/report.h"
#include "platform/report/report_element.h"

namespace kestal {

class TrptTrialBalance : public PreviewableReport {
 public:
  explicit TrptTrialBalance(ApplicationContext& context);
  ~TrptTrialBalance() override;

  void SetGLPeriod(int32_t period);
  void SetGLYear(int32_t year) { year_ = year; }
  // The caption under the title ("Period: 03/2024").
  void SetPeriodCaption(const std::string& caption) { lblPeriod->SetCaption(caption); }

  platform::Report& Report() { return report_; }
  std::shared_ptr<const platform::ReportPages> Prepare();
  void Preview() override;

  platform::ReportLabel* lblPeriod = nullptr;

 private:
  void Lay();
  // The four amounts of the account the table is on, computed once per record.
  void Calculate(platform::TDataSet& account);

  ApplicationContext& context_;
  FieldList fields_;
  ReadTables read_;
  std::unique_ptr<cairn::TCairnTable> accounts_, actual_, budget_;
  platform::Report report_;
  int32_t period_ = 1;
  int32_t year_ = 0;
  YearAmounts actual_row_, budget_row_;
};

}  // namespace kestal
