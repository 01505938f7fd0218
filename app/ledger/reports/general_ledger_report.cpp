#include "app/ledger/reports/general_ledger_report.h"

#include <functional>
#include <utility>
#include <vector>

#include "app/kit/core/money.h"
#include "app/kit/report_parts.h"
#include "app/ledger/ledger_tables.h"
#include "platform/report/report_band.h"

namespace kestal {

namespace {

using platform::ReportAlignment;
using platform::ReportBox;

constexpr double kWidth = 746;  // fits letter and A4 paper alike
// Columns: account (source under it), voucher number, date, description, debit, credit, balance.
constexpr double kJV = 62, kDate = 114, kDescription = 182, kDebit = 474, kCredit = 564, kBalance = 654;
constexpr double kAmountWidth = 88;

constexpr char kAccountsSql[] =
    "SELECT g.GLAccount, g.AccountName, g.AccountType, a.* FROM GLActual a\n"
    "INNER JOIN GLAccnt g on a.GLAccountID = g.GLAccountID WHERE a.GLYear=:SelectedGLYear\n"
    "ORDER BY g.GLAccount";

FieldFormat MoneyCalculated(std::string name, std::function<void(platform::TDataSet&, platform::TField&)> calculate) {
  FieldFormat format = Calculated(name, name, 0, std::move(calculate));
  format.type = platform::ftCurrency;
  format.display_format = kMoneyFormat;
  return format;
}

platform::ReportDataText& Amount(platform::ReportBand& band, double left, double top, platform::TDataSet& data,
                                 const char* field) {
  auto& text = band.Add<platform::ReportDataText>(ReportBox{left, top, kAmountWidth, 14}, data, field);
  text.SetAlignment(ReportAlignment::kRight);
  return text;
}

platform::ReportSum& Sum(platform::ReportBand& band, double left, double top, const char* field) {
  auto& sum = band.Add<platform::ReportSum>(ReportBox{left, top, kAmountWidth, 14}, field);
  sum.SetDisplayFormat(kMoneyFormat);
  sum.SetAlignment(ReportAlignment::kRight);
  return sum;
}

void Rule(platform::ReportBand& band, double left, double top) {
  band.Add<platform::ReportShape>(ReportBox{left + 18, top, kAmountWidth - 18, 2},
                                  platform::ReportShape::Kind::kHorizontalLine);
}

}  // namespace

GeneralLedgerLayout LayGeneralLedger(platform::Report& report, platform::TDataSet& accounts,
                                     platform::TDataSet& history, std::function<void()> range_history) {
  GeneralLedgerLayout layout;
  platform::ReportBand& title = report.AddBand(platform::ReportBandKind::kTitle);
  title.SetHeight(48);
  auto& name =
      title.Add<platform::ReportSystemData>(ReportBox{0, 2, kWidth, 24}, platform::ReportSystemData::Kind::kTitle);
  name.SetFont({.size = 14, .bold = true});
  name.SetAlignment(ReportAlignment::kCenter);
  layout.period = &title.Add<platform::ReportLabel>(ReportBox{0, 28, kWidth, 16}, "");
  layout.period->SetAlignment(ReportAlignment::kCenter);
  layout.period->SetFont({.bold = true});

  platform::ReportBand& header = report.AddBand(platform::ReportBandKind::kColumnHeader);
  header.SetHeight(22);
  struct Caption {
    const char* text;
    double left, width;
    ReportAlignment alignment;
  };
  for (const Caption& caption :
       {Caption{"Account", 0, kJV, ReportAlignment::kLeft}, Caption{"JV no.", kJV, 46, ReportAlignment::kRight},
        Caption{"Date", kDate + 4, 64, ReportAlignment::kLeft},
        Caption{"Description", kDescription, 290, ReportAlignment::kLeft},
        Caption{"Debit", kDebit, kAmountWidth, ReportAlignment::kRight},
        Caption{"Credit", kCredit, kAmountWidth, ReportAlignment::kRight},
        Caption{"Balance", kBalance, kAmountWidth, ReportAlignment::kRight}}) {
    auto& label = header.Add<platform::ReportLabel>(ReportBox{caption.left, 2, caption.width, 16}, caption.text);
    label.SetFont({.bold = true});
    label.SetAlignment(caption.alignment);
  }
  header.Add<platform::ReportShape>(ReportBox{0, 19, kWidth, 2}, platform::ReportShape::Kind::kHorizontalLine);

  // The account band: its number and name, and the balance the period starts from.
  platform::ReportBand& account = report.AddBand(platform::ReportBandKind::kDetail);
  account.SetHeight(20);
  account.Add<platform::ReportDataText>(ReportBox{0, 4, kJV, 14}, accounts, "GLAccount").SetFont({.bold = true});
  account.Add<platform::ReportDataText>(ReportBox{kJV + 4, 4, kDebit - kJV - 8, 14}, accounts, "AccountName")
      .SetFont({.bold = true});
  account.Add<platform::ReportLabel>(ReportBox{kCredit - 40, 4, kAmountWidth + 40, 14}, "Opening Balance:")
      .SetAlignment(ReportAlignment::kRight);
  Amount(account, kBalance, 4, accounts, "PeriodOpeningBal");
  account.BeforePrint = [range_history = std::move(range_history)](platform::ReportBand&, bool&) { range_history(); };

  // The period's lines of the account, then their totals and the closing balance.
  platform::ReportSubDetail& lines = report.AddSubDetail(history);
  lines.SetPrintIfEmpty(false);
  platform::ReportBand& line = lines.Detail();
  line.SetHeight(15);
  line.Add<platform::ReportDataText>(ReportBox{10, 0, kJV - 10, 14}, history, "SourceType");
  line.Add<platform::ReportDataText>(ReportBox{kJV, 0, 46, 14}, history, "JVNumber")
      .SetAlignment(ReportAlignment::kRight);
  line.Add<platform::ReportDataText>(ReportBox{kDate + 4, 0, 64, 14}, history, "TransDate");
  // A description with a vendor's or customer's name can be longer than its column: it goes on
  // below rather than being cut.
  auto& description = line.Add<platform::ReportDataText>(ReportBox{kDescription, 0, kDebit - kDescription - 4, 14},
                                                         history, "TransDescriptionPlus");
  description.SetWordWrap(true);
  description.SetStretch(true);
  // ... and a line whose description wraps is never split across two pages.
  line.SetKeepTogether(true);
  Amount(line, kDebit, 0, history, "Debit");
  Amount(line, kCredit, 0, history, "Credit");

  platform::ReportBand& footer = lines.AddFooter();
  footer.SetHeight(42);
  for (double left : {kDebit, kCredit, kBalance}) Rule(footer, left, 1);
  layout.period_totals =
      &footer.Add<platform::ReportLabel>(ReportBox{kDescription, 5, kDebit - kDescription - 4, 14}, "");
  layout.period_totals->SetAlignment(ReportAlignment::kRight);
  Sum(footer, kDebit, 5, "Debit");
  Sum(footer, kCredit, 5, "Credit");
  Sum(footer, kBalance, 5, "Amount");
  Rule(footer, kBalance, 21);
  footer.Add<platform::ReportLabel>(ReportBox{kCredit - 40, 25, kAmountWidth + 40, 14}, "Closing Balance:")
      .SetAlignment(ReportAlignment::kRight);
  Amount(footer, kBalance, 25, accounts, "PeriodClosingBal");

  AddPageFooter(report, kWidth);
  return layout;
}

TrptGeneralLedger::TrptGeneralLedger(ApplicationContext& context)
    : context_(context), read_(context), accounts_(std::make_unique<cairn::TCairnQuery>()) {
  accounts_->SetSessionName(context_.Session().SessionName());
  accounts_->SetDatabaseName(context_.Database().DatabaseName());
  accounts_->SetSQL(kAccountsSql);
  accounts_->ParamByName("SelectedGLYear").SetValue(platform::Variant(year_));
  account_fields_.table = "GLActual";
  account_fields_.fields = {
      MoneyCalculated("PeriodOpeningBal",
                      [this](platform::TDataSet& row, platform::TField& field) {
                        field.SetAsCurrency(YearAmounts::Of(row).OpeningOf(period_));
                      }),
      MoneyCalculated("PeriodClosingBal", [this](platform::TDataSet& row, platform::TField& field) {
        field.SetAsCurrency(YearAmounts::Of(row).Balance(period_));
      })};
  ApplyQueryFieldList(*accounts_, &account_fields_, context_, read_);

  history_fields_.table = "GLHist";
  history_fields_.fields = {
      TypedDate("TransDate", "Date"),
      MoneyField("Amount", "Amount"),
      Calculated("SourceType", "Source", 6,
                 [](platform::TDataSet& row, platform::TField& field) {
                   field.SetAsString(row.FieldByName("Source").AsString() + " " +
                                     row.FieldByName("TransType").AsString());
                 }),
      MoneyCalculated("Debit",
                      [](platform::TDataSet& row, platform::TField& field) {
                        const platform::Currency amount = AmountOf(row.FieldByName("Amount"));
                        if (amount > 0) field.SetAsCurrency(amount);
                      }),
      MoneyCalculated("Credit",
                      [](platform::TDataSet& row, platform::TField& field) {
                        const platform::Currency amount = AmountOf(row.FieldByName("Amount"));
                        if (amount <= 0) field.SetAsCurrency(NegateMoney(amount));
                      }),
      Calculated("TransDescriptionPlus", "Description", 100, [this](platform::TDataSet& row, platform::TField& field) {
        field.SetAsString(DescriptionPlus(row));
      })};
  history_ = context_.NewTable("GLHist");
  ApplyFieldList(*history_, &history_fields_, context_, read_);
  history_->SetReadOnly(true);
  history_->SetIndexName("GLAccountIDPeriodSourceJV");

  report_.SetTitle("General Ledger");
  report_.SetDataSet(accounts_.get());
  report_.SetPaper(PaperOf(context_));
  layout_ = LayGeneralLedger(report_, *accounts_, *history_, [this] { RangeHistory(); });
}

TrptGeneralLedger::~TrptGeneralLedger() {
  accounts_->Close();
  history_->Close();
}

void TrptGeneralLedger::SetGLPeriod(int32_t period) {
  CheckLedgerPeriod(period);
  period_ = period;
}

void TrptGeneralLedger::Open() {
  accounts_->Close();
  accounts_->ParamByName("SelectedGLYear").SetValue(platform::Variant(year_));
  accounts_->Open();
  if (!history_->Active()) history_->Open();
  if (!context_.Session().StrictChangeDetection()) history_->Refresh();
}

void TrptGeneralLedger::RangeHistory() {
  const platform::Variant account(IntegerOf(accounts_->FieldByName("GLAccountID")));
  const std::vector<platform::Variant> key = {account, platform::Variant(year_), platform::Variant(period_)};
  history_->CancelRange();
  history_->SetRange(key, key);
}

std::string TrptGeneralLedger::DescriptionPlus(platform::TDataSet& line) {
  const std::string description = line.FieldByName("TransDescription").AsString();
  const std::string source = line.FieldByName("Source").AsString();
  if (source != "AP" && source != "AR") return description;
  const bool payables = source == "AP";
  const char* key = payables ? "VendorID" : "CustomerID";
  const platform::TField& id = line.FieldByName(key);
  if (id.IsNull()) return description;
  const platform::Variant found =
      read_.Get(payables ? "Vendor" : "Customer")
          .Lookup(key, platform::Variant(id.AsInteger()), payables ? "VendorName;VendorNo" : "CustomerName;CustomerNo");
  if (!found.IsArray() || found.Items().size() != 2 || found.Items()[0].IsNullOrEmpty()) return description;
  return description + " for " + found.Items()[0].AsString() + " (" + found.Items()[1].AsString() + ")";
}

std::shared_ptr<const platform::ReportPages> TrptGeneralLedger::Prepare() {
  Open();
  return report_.Prepare();
}

void TrptGeneralLedger::Preview() {
  Open();
  context_.PreviewReport(report_);
}

}  // namespace kestal
