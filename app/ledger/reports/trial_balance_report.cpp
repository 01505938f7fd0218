#include "app/ledger/reports/trial_balance_report.h"

#include <functional>
#include <utility>
#include <vector>

#include "app/kit/report_parts.h"
#include "app/ledger/ledger_fields.h"
#include "app/ledger/ledger_tables.h"
#include "platform/report/report_band.h"

namespace kestal {

namespace {

using platform::ReportAlignment;
using platform::ReportBox;

constexpr double kTrialWidth = 746;  // fits letter and A4 paper alike
constexpr double kTrialAmountWidth = 85;
constexpr double kFirstAmount = kTrialWidth - 4 * kTrialAmountWidth;
constexpr const char* kAmountFields[] = {"ActualChange", "ActualBalance", "BudgetChange", "BudgetBalance"};

double AmountLeft(int column) { return kFirstAmount + column * kTrialAmountWidth; }

FieldFormat AmountField(std::string name, std::function<void(platform::TDataSet&, platform::TField&)> calculate) {
  FieldFormat format = Calculated(name, name, 0, std::move(calculate));
  format.type = platform::ftCurrency;
  format.display_format = kMoneyFormat;
  return format;
}

std::unique_ptr<cairn::TCairnTable> ReadOnlyTable(ApplicationContext& context, std::string_view name) {
  auto table = context.NewTable(name);
  table->SetReadOnly(true);
  return table;
}

}  // namespace

TrptTrialBalance::TrptTrialBalance(ApplicationContext& context)
    : context_(context),
      read_(context),
      accounts_(ReadOnlyTable(context, "GLAccnt")),
      actual_(ReadOnlyTable(context, "GLActual")),
      budget_(ReadOnlyTable(context, "GLBudget")) {
  fields_ = AccountFields();
  fields_.fields.push_back(AmountField("ActualChange", [this](platform::TDataSet& account, platform::TField& field) {
    Calculate(account);
    field.SetAsCurrency(actual_row_.Change(period_));
  }));
  fields_.fields.push_back(AmountField("ActualBalance", [this](platform::TDataSet&, platform::TField& field) {
    field.SetAsCurrency(actual_row_.Balance(period_));
  }));
  fields_.fields.push_back(AmountField("BudgetChange", [this](platform::TDataSet&, platform::TField& field) {
    field.SetAsCurrency(budget_row_.Change(period_));
  }));
  fields_.fields.push_back(AmountField("BudgetBalance", [this](platform::TDataSet&, platform::TField& field) {
    field.SetAsCurrency(budget_row_.Balance(period_));
  }));
  ApplyFieldList(*accounts_, &fields_, context_, read_);
  accounts_->SetIndexName("GLAccount");
  for (cairn::TCairnTable* table : {actual_.get(), budget_.get(), accounts_.get()}) {
    table->Open();
    if (!context_.Session().StrictChangeDetection()) table->Refresh();
  }
  report_.SetTitle("Trial Balance");
  report_.SetDataSet(accounts_.get());
  report_.SetPaper(PaperOf(context_));
  Lay();
}

TrptTrialBalance::~TrptTrialBalance() {
  accounts_->Close();
  actual_->Close();
  budget_->Close();
}

void TrptTrialBalance::SetGLPeriod(int32_t period) {
  CheckLedgerPeriod(period);
  period_ = period;
}

void TrptTrialBalance::Calculate(platform::TDataSet& account) {
  const platform::Variant key = platform::VarArrayOf(
      {platform::Variant(IntegerOf(account.FieldByName("GLAccountID"))), platform::Variant(year_)});
  actual_row_ = actual_->Locate("GLAccountID;GLYear", key, {}) ? YearAmounts::Of(*actual_) : YearAmounts{};
  budget_row_ = budget_->Locate("GLAccountID;GLYear", key, {}) ? YearAmounts::Of(*budget_) : YearAmounts{};
}

void TrptTrialBalance::Lay() {
  platform::ReportBand& title = report_.AddBand(platform::ReportBandKind::kTitle);
  title.SetHeight(48);
  auto& name =
      title.Add<platform::ReportSystemData>(ReportBox{0, 2, kTrialWidth, 24}, platform::ReportSystemData::Kind::kTitle);
  name.SetFont({.size = 14, .bold = true});
  name.SetAlignment(ReportAlignment::kCenter);
  lblPeriod = &title.Add<platform::ReportLabel>(ReportBox{0, 28, kTrialWidth, 16}, "");
  lblPeriod->SetAlignment(ReportAlignment::kCenter);

  platform::ReportBand& header = report_.AddBand(platform::ReportBandKind::kColumnHeader);
  header.SetHeight(40);
  auto bold = [&header](ReportBox box, const char* caption, ReportAlignment alignment) {
    auto& label = header.Add<platform::ReportLabel>(box, caption);
    label.SetFont({.bold = true});
    label.SetAlignment(alignment);
  };
  bold({AmountLeft(0), 2, 2 * kTrialAmountWidth, 16}, "----------- Actual -----------", ReportAlignment::kCenter);
  bold({AmountLeft(2), 2, 2 * kTrialAmountWidth, 16}, "---------- Budget -----------", ReportAlignment::kCenter);
  bold({0, 20, 72, 16}, "Account no.", ReportAlignment::kLeft);
  bold({74, 20, 282, 16}, "Name", ReportAlignment::kLeft);
  bold({358, 20, 48, 16}, "Type", ReportAlignment::kLeft);
  for (int column = 0; column < 4; ++column) {
    bold({AmountLeft(column), 20, kTrialAmountWidth - 3, 16}, column % 2 == 0 ? "Change" : "Balance",
         ReportAlignment::kRight);
  }
  header.Add<platform::ReportShape>(ReportBox{0, 37, kTrialWidth, 2}, platform::ReportShape::Kind::kHorizontalLine);

  platform::ReportBand& detail = report_.AddBand(platform::ReportBandKind::kDetail);
  detail.SetHeight(16);
  detail.Add<platform::ReportDataText>(ReportBox{0, 1, 72, 14}, *accounts_, "GLAccount");
  detail.Add<platform::ReportDataText>(ReportBox{74, 1, 282, 14}, *accounts_, "AccountName");
  detail.Add<platform::ReportDataText>(ReportBox{358, 1, 48, 14}, *accounts_, "AccountTypeName");
  for (int column = 0; column < 4; ++column) {
    detail
        .Add<platform::ReportDataText>(ReportBox{AmountLeft(column), 1, kTrialAmountWidth - 3, 14}, *accounts_,
                                       kAmountFields[column])
        .SetAlignment(ReportAlignment::kRight);
  }
  detail.BeforePrint = [this](platform::ReportBand&, bool& print) {
    print = false;
    for (const char* field : kAmountFields) print = print || AmountOf(accounts_->FieldByName(field)) != 0;
  };

  platform::ReportBand& summary = report_.AddBand(platform::ReportBandKind::kSummary);
  summary.SetHeight(24);
  for (int column = 0; column < 4; ++column) {
    summary.Add<platform::ReportShape>(ReportBox{AmountLeft(column) + 10, 1, kTrialAmountWidth - 13, 2},
                                       platform::ReportShape::Kind::kHorizontalLine);
    auto& sum = summary.Add<platform::ReportSum>(ReportBox{AmountLeft(column), 6, kTrialAmountWidth - 3, 14},
                                                 kAmountFields[column]);
    sum.SetDisplayFormat(kMoneyFormat);
    sum.SetAlignment(ReportAlignment::kRight);
  }
  summary.Add<platform::ReportLabel>(ReportBox{74, 6, 282, 14}, "Report Totals:").SetFont({.bold = true});
  AddPageFooter(report_, kTrialWidth);
}

std::shared_ptr<const platform::ReportPages> TrptTrialBalance::Prepare() { return report_.Prepare(); }

void TrptTrialBalance::Preview() { context_.PreviewReport(report_); }

}  // namespace kestal
