#include "app/receivables/sales_analysis/sales_reports.h"

#include <memory>
#include <stdexcept>
#include <utility>

#include "app/kit/core/company_table.h"
#include "app/kit/core/field_formats.h"
#include "app/kit/core/money.h"
#include "app/kit/core/posting_rows.h"
#include "app/kit/core/rounding.h"
#include "platform/locale/number_format.h"
#include "platform/locale/number_text.h"

namespace kestal {

namespace {

constexpr char kGap[] = "     ";

platform::Currency MoneyIn(const platform::TDataSet& row, const std::string& name) {
  const platform::TField& field = row.FieldByName(name);
  return field.IsNull() ? 0 : field.AsCurrency();
}

double FloatIn(const platform::TDataSet& row, const std::string& name) {
  const platform::TField& field = row.FieldByName(name);
  return field.IsNull() ? 0 : field.AsFloat();
}

void AddHeading(std::string& heading, const std::string& text) {
  if (!heading.empty()) heading += kGap;
  heading += text;
}

// The names of a table's rows by key.
std::map<int32_t, std::string> NamesOf(ApplicationContext& context, const char* table, const char* key,
                                       const char* name) {
  std::map<int32_t, std::string> names;
  auto rows = OpenCompanyTable(context.Database(), table);
  for (rows->First(); !rows->Eof(); rows->Next()) {
    names[IntegerIn(rows->FieldByName(key))] = rows->FieldByName(name).AsString();
  }
  return names;
}

}  // namespace

const std::vector<SalesReportEntry>& SalesReportEntries() {
  using H = SalesHeading;
  static const std::vector<SalesReportEntry> entries = {
      {SalesReport::kInvoiceRegister, "Sales Invoice Register"},
      {SalesReport::kByType, "Sales by Type", H::kFirst, H::kSecond},
      {SalesReport::kByTypeItem, "Sales by Type /Item", H::kFirst, H::kFirst, H::kSecond},
      {SalesReport::kByTypeItemCustomer, "Sales by Type /Item /Customer", H::kFirst, H::kNone, H::kSecond, H::kSecond},
      {SalesReport::kByCustomer, "Sales by Customer", H::kFirst, H::kNone, H::kSecond, H::kSecond},
      {SalesReport::kByCustomerTypeItem, "Sales by Customer /Type /Item", H::kFirst, H::kFirst, H::kSecond},
      {SalesReport::kBySalesman, "Sales by Salesman", H::kNone, H::kNone, H::kFirst, H::kSecond},
      {SalesReport::kByCustomerType, "Sales by Customer Type", H::kFirst, H::kNone, H::kSecond, H::kSecond},
      {SalesReport::kByCustomerTypeCustomer, "Sales by Customer Type /Customer", H::kFirst, H::kNone, H::kSecond,
       H::kSecond},
  };
  return entries;
}

const SalesReportEntry& SalesReportEntryOf(SalesReport report) {
  for (const SalesReportEntry& entry : SalesReportEntries()) {
    if (entry.report == report) return entry;
  }
  throw std::logic_error("no such sales report");
}

SalesSelection SalesSelectionOf(SalesReport report, const SalesReportOptions& options) {
  const std::string y = std::to_string(options.year);
  const std::string p = std::to_string(options.period);
  const std::string two_digit = (options.period > 9 ? "" : "0") + p + "/" + y;
  SalesSelection selection{.period_label = "Period: " + two_digit,
                           .period_column = "------- Period " + two_digit + " ------"};
  if (report == SalesReport::kInvoiceRegister) {
    selection.where = "WHERE (I.Posted = true) AND (I.GLYear = " + y + ") AND (I.GLPeriod = " + p + ")";
    return selection;
  }
  selection.where = "WHERE (I.Posted = true) AND (I.GLYear = " + y + ") AND (I.GLPeriod <= " + p + ")";
  const SalesReportEntry& entry = SalesReportEntryOf(report);
  const struct {
    SalesHeading heading;
    const SalesChoice& choice;
    const char* column;
    const char* label;
  } offered[] = {{entry.salesman, options.salesman, "SalesmanID", "Salesman: "},
                 {entry.customer, options.customer, "CustomerID", "Customer: "},
                 {entry.item_type, options.item_type, "ItemTypeID", "Type: "},
                 {entry.item, options.item, "ItemID", "Item: "}};
  for (const auto& selection_of : offered) {
    if (selection_of.heading == SalesHeading::kNone || selection_of.choice.id <= 0) continue;
    selection.where +=
        "AND (" + std::string(selection_of.column) + " = " + std::to_string(selection_of.choice.id) + ")";
    AddHeading(selection_of.heading == SalesHeading::kFirst ? selection.heading1 : selection.heading2,
               selection_of.label + selection_of.choice.name);
  }
  return selection;
}

platform::Currency TaxOfBuckets(const std::string& code, double rate, const std::vector<SalesTaxBucket>& buckets) {
  for (const SalesTaxBucket& bucket : buckets) {
    if (bucket.code != code) continue;
    // The rate in percent of the bucket in 1/10,000 units, to the cent: rate × amount / 100.
    const long double cents = RoundToInteger(static_cast<long double>(rate) * bucket.amount / 10000.0L);
    return ToMoney(cents / 100);
  }
  return 0;
}

std::string RateText(double rate) { return platform::FloatToStr(rate); }

void RegisterTaxTotals::Add(int32_t tax_id, double rate, int32_t currency_id, platform::Currency amount) {
  for (Total& total : totals_) {
    if (total.tax_id == tax_id && total.rate == rate && total.currency_id == currency_id) {
      total.amount = AddMoney(total.amount, amount);
      return;
    }
  }
  totals_.push_back({tax_id, rate, currency_id, amount});
}

std::vector<std::string> RegisterTaxTotals::Lines(const std::map<int32_t, std::string>& tax_descriptions,
                                                  const std::map<int32_t, std::string>& currency_names) const {
  bool currencies = false;
  for (const Total& total : totals_) currencies = currencies || total.currency_id != totals_.front().currency_id;
  std::vector<std::string> lines;
  for (const Total& total : totals_) {
    const auto description = tax_descriptions.find(total.tax_id);
    std::string line = description == tax_descriptions.end() ? "" : description->second;
    if (total.rate > 0) line += " @ " + RateText(total.rate) + "%   ";
    line += platform::FormatCurr(kMoneyFormat, total.amount);
    if (currencies) {
      const auto currency = currency_names.find(total.currency_id);
      line += "   " + (currency == currency_names.end() ? std::string() : currency->second);
    }
    lines.push_back(line);
  }
  return lines;
}

std::string SalesInvoiceRegisterSql(const SalesReportOptions& options) {
  return "SELECT I.InvoiceNo, I.InvoiceDate, I.InvoiceAmount, I.Tax1ID, I.Tax2ID, I.Tax1Code, I.Tax2Code, I.Tax1Rate, "
         "I.Tax2Rate, I.TaxableAmount1, I.TaxableAmount2, I.TaxableAmount3, I.TaxableAmtCode1, I.TaxableAmtCode2, "
         "I.TaxableAmtCode3, I.ExchangeRate, I.CurrencyID, C.CustomerNo, C.CustomerName\n"
         "From ARInv I LEFT OUTER JOIN Customer C on I.CustomerID = C.CustomerID\n" +
         SalesSelectionOf(SalesReport::kInvoiceRegister, options).where + "\nORDER BY I.InvoiceNo";
}

ReportDefinition SalesInvoiceRegisterDefinition(ApplicationContext& context, const SalesReportOptions& options) {
  const SalesSelection selection = SalesSelectionOf(SalesReport::kInvoiceRegister, options);
  ReportDefinition report{.title = "Sales Invoice Register", .subtitles = {{selection.period_label}}};
  report.columns = {TextColumn("InvoiceNo", "Invoice no.", 0, 62),
                    TextColumn("InvoiceDate", "Date", 64, 52),
                    TextColumn("CustomerName", "Customer", 118, 170),
                    MoneyColumn("Subtotal", "Subtotal", 290, 80),
                    MoneyColumn("SubDomestic", "Domestic", 372, 80),
                    MoneyColumn("Tax1Amount", "Tax 1", 454, 72),
                    TextColumn("Tax1Code", "", 528, 10),
                    MoneyColumn("Tax2Amount", "Tax 2", 540, 72),
                    TextColumn("Tax2Code", "", 614, 10),
                    MoneyColumn("InvoiceAmount", "Total", 650, 90)};
  report.columns[1].format = kDateFormat;

  auto totals = std::make_shared<RegisterTaxTotals>();
  auto taxes = std::make_shared<std::map<int32_t, std::string>>(NamesOf(context, "Tax", "TaxID", "TaxDescription"));
  auto currencies =
      std::make_shared<std::map<int32_t, std::string>>(NamesOf(context, "Currency", "CurrencyID", "CurrencyName"));
  report.source = {
      .sql = SalesInvoiceRegisterSql(options),
      .fields = {"InvoiceNo", "InvoiceDate", "InvoiceAmount", "Tax1Code", "Tax2Code", "CustomerName"},
      .calculated = {"Tax1Amount", "Tax2Amount", "Subtotal", "SubDomestic", "TotalsCaption", "TaxTotalLines"},
      .calculate = [totals, taxes, currencies](const platform::TDataSet& row, CalculatedValues& values) {
        std::vector<SalesTaxBucket> buckets;
        for (int k = 1; k <= 3; ++k) {
          const std::string n = std::to_string(k);
          buckets.push_back({row.FieldByName(std::string("TaxableAmtCode") + n).AsString(),
                             MoneyIn(row, std::string("TaxableAmount") + n)});
        }
        const platform::Currency amount = MoneyIn(row, "InvoiceAmount");
        platform::Currency subtotal = amount;
        const int32_t currency = IntegerIn(row.FieldByName("CurrencyID"));
        for (int k = 1; k <= 2; ++k) {
          const std::string n = std::to_string(k);
          const double rate = FloatIn(row, "Tax" + n + "Rate");
          const platform::Currency tax = TaxOfBuckets(row.FieldByName("Tax" + n + "Code").AsString(), rate, buckets);
          values.Set("Tax" + n + "Amount", platform::Variant::FromCurrency(tax));
          subtotal = AddMoney(subtotal, NegateMoney(tax));
          const int32_t tax_id = IntegerIn(row.FieldByName("Tax" + n + "ID"));
          if (tax_id > 0) totals->Add(tax_id, rate, currency, tax);
        }
        values.Set("Subtotal", platform::Variant::FromCurrency(subtotal));
        values.Set("SubDomestic",
                   platform::Variant::FromCurrency(ConvertedAtRate(subtotal, FloatIn(row, "ExchangeRate"))));
        // The summary reads the last invoice's values: the totals of every invoice up to it.
        std::string lines;
        for (const std::string& line : totals->Lines(*taxes, *currencies)) lines += (lines.empty() ? "" : "\n") + line;
        values.Set("TaxTotalLines", platform::Variant(lines));
        values.Set("TotalsCaption", platform::Variant(totals->Empty() ? "Report Total:" : "Report Totals:"));
      }};
  RowBand line{.name = "Invoice", .height = 15};
  for (const PageColumn& column : report.columns) line.cells.push_back(ValueIn(column, 0));
  report.detail = {line};
  const PageColumn& domestic = report.Column("SubDomestic");
  ReportCell caption{.name = "TotalsCaption", .box = {118, 6, 170}, .alignment = CellAlignment::kRight};
  ReportCell tax_lines{.name = "TaxTotalLines", .box = {454, 6, 292}, .alignment = CellAlignment::kRight, .wrap = true};
  report.summary = {
      RowBand{.name = "Report Totals",
              .height = 24,
              .cells = {RuleOver(domestic, 1, domestic.width - 10), caption.Bold(), SumIn(domestic, 6), tax_lines},
              .condition = {.min_lines = 1}}};
  return report;
}

}  // namespace kestal
