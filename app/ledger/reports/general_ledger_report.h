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
// below: an amount of 0 prints an empty debit and a credit of 0.00). The account's footer adds
// its lines' debits, credits and amounts and shows the closing balance; an account without lines
// in the period prints only its opening balance. Sums are exact.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/kit/core/application_context.h"
#include "app/kit/core/field_formats.h"
#include "app/kit/report_selection.h"
#include "app/ledger/period_amounts.h"
#include "engine/components/cairn_query.h"
#include "engine/components/cairn_table.h"
#include "platform/dataset/dataset.h"
#include "platform/report/report.h"
#include "platform/report/report_element.h"

namespace kestal {

// The report's layout over an account dataset and a history dataset, shared with the benchmark's
// reference, which feeds the same layout from other rows. The accounts carry "GLAccount",
// "AccountName", "PeriodOpeningBal" and "PeriodClosingBal"; the history "SourceType", "JVNumber",
// "TransDate", "TransDescriptionPlus", "Debit", "Credit" and "Amount". `range_history` puts the
// history on the lines of the account the accounts are on.
struct GeneralLedgerLayout {
  platform::ReportLabel* period = nullptr;
  platform::ReportLabel* period_totals = nullptr;
};
GeneralLedgerLayout LayGeneralLedger(platform::Report& report, platform::TDataSet& accounts,
                                     platform::TDataSet& history, std::function<void()> range_history);

class TrptGeneralLedger : public PreviewableReport {
 public:
  explicit TrptGeneralLedger(ApplicationContext& context);
  ~TrptGeneralLedger() override;

  void SetGLPeriod(int32_t period);
  void SetGLYear(int32_t year) { year_ = year; }
  // The period caption ("Period: 03/2024") and the totals' caption ("Period 03 Totals:").
  void SetPeriodCaption(const std::string& caption) { layout_.period->SetCaption(caption); }
  void SetPeriodTotalsCaption(const std::string& caption) { layout_.period_totals->SetCaption(caption); }
  // Opens the accounts of the year and the history (read afresh unless the session detects
  // changes strictly).
  void Open();

  platform::Report& Report() { return report_; }
  std::shared_ptr<const platform::ReportPages> Prepare();
  void Preview() override;

 private:
  void RangeHistory();
  std::string DescriptionPlus(platform::TDataSet& line);

  ApplicationContext& context_;
  FieldList account_fields_, history_fields_;
  ReadTables read_;
  std::unique_ptr<cairn::TCairnQuery> accounts_;
  std::unique_ptr<cairn::TCairnTable> history_;
  platform::Report report_;
  GeneralLedgerLayout layout_;
  int32_t period_ = 1;
  int32_t year_ = 0;
};

}  // namespace kestal
