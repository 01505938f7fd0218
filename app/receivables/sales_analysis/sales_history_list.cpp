/*
 * Shows the posted invoice lines as a read-only list and describes their printed report. The
 * query's columns pass through one shared set of fields, which adds the period text, the amount
 * and the domestic amount worked out row by row; grid and report both draw on it. A new list takes
 * its selection in the constructor, and an open one takes later selections through Select, which
 * swaps two lines of the query and runs it again.
 */
#include "app/receivables/sales_analysis/sales_history_list.h"

#include <utility>
#include <vector>

#include "app/kit/core/money.h"
#include "app/kit/lists/drill_down.h"
#include "app/kit/reports/report_design.h"
#include "app/receivables/sales_analysis/sales_history_filter.h"
#include "app/receivables/sales_analysis/sales_reports.h"

namespace kestal {
namespace {

// The line's amount by `amount`; a row without a line (an invoice that has none) shows none.
std::function<void(platform::TDataSet&, platform::TField&)> LineMoney(
    std::function<platform::Currency(platform::TDataSet&)> amount) {
  return [amount = std::move(amount)](platform::TDataSet& line, platform::TField& field) {
    // Both must be NULL for the row to count as having no line. A line with only one of them
    // missing still gets an amount.
    if (line.FieldByName("UnitPrice").IsNull() && line.FieldByName("Quantity").IsNull()) {
      field.Clear();
    } else {
      field.SetAsCurrency(amount(line));
    }
  };
}

platform::Currency HistoryLineAmount(platform::TDataSet& line) {
  const platform::TField& quantity = line.FieldByName("Quantity");
  // A missing quantity counts as 0.
  return LineExtension(MoneyOf(line.FieldByName("UnitPrice")), quantity.IsNull() ? 0.0 : quantity.AsFloat());
}

}  // namespace

const FieldList& SalesHistoryFields() {
  // Built once and kept for the life of the program, because the window and the report design hold
  // its address.
  static const FieldList fields = [] {
    FieldFormat price = MoneyField("UnitPrice", "Unit Price");
    FieldFormat date = Labelled("InvoiceDate", "Date");
    date.display_format = kDateFormat;
    return FieldList{
        "ARInvDet",
        {PeriodTextField(), date, Labelled("InvoiceNo", "Invoice no."), Labelled("CustomerName", "Customer"),
         Labelled("ItemNo", "Item no."), Labelled("ItemDescription", "Description"), Labelled("Quantity", "Quantity"),
         price, AsMoney(Calculated("ExtAmount", "Amount", 0, LineMoney(HistoryLineAmount))),
         AsMoney(Calculated("Domestic", "Domestic", 0, LineMoney([](platform::TDataSet& line) {
                              // The amount is first worked out as it is shown, then converted, so
                              // the domestic figure follows from the one beside it. A missing rate
                              // is passed as 0, which leaves the amount unchanged.
                              const platform::TField& rate = line.FieldByName("ExchangeRate");
                              return ConvertedAtRate(HistoryLineAmount(line), rate.IsNull() ? 0.0 : rate.AsFloat());
                            })))}};
  }();
  return fields;
}

// Across the page: the description takes what the others leave of letter paper's ten inches.
ReportDesign SalesHistoryReport() {
  using platform::ReportAlignment;
  // The widths add up to 956, so a wider column has to take its room from another. The unit price
  // has no sum, since a total of prices would mean nothing.
  return ReportDesign{
      .title = "Sales History",
      .fields = &SalesHistoryFields(),
      .columns = {{.field = "Periodppyyyy", .width = 56, .alignment = ReportAlignment::kRight},
                  {.field = "InvoiceDate", .width = 66},
                  {.field = "InvoiceNo", .width = 76},
                  {.field = "CustomerName", .width = 190},
                  {.field = "ItemDescription", .width = 230},
                  {.field = "Quantity", .width = 70, .alignment = ReportAlignment::kRight, .sum = true},
                  {.field = "UnitPrice", .width = 84, .alignment = ReportAlignment::kRight},
                  {.field = "ExtAmount", .width = 92, .alignment = ReportAlignment::kRight, .sum = true},
                  {.field = "Domestic", .width = 92, .alignment = ReportAlignment::kRight, .sum = true}},
      .totals = true,
      .totals_caption = "Report Totals:",
      .landscape = true};
}

TfrmSalesHistory::TfrmSalesHistory(ApplicationContext& context, const SalesHistorySelection& selection)
    : QueryListWindow(context, kSalesHistoryForm, "Sales History", SalesHistoryLines(selection),
                      &SalesHistoryFields()) {
  auto right = [](platform::GridColumn column) {
    column.alignment = platform::taRightJustify;
    return column;
  };
  SetColumns({right(Column("Periodppyyyy", 58)), Column("InvoiceDate", 70), Column("InvoiceNo", 75),
              Column("CustomerName", 150), Column("ItemNo", 80), Column("ItemDescription", 160),
              right(Column("Quantity", 60)), right(Column("UnitPrice", 75)), right(Column("ExtAmount", 80)),
              right(Column("Domestic", 80))});
  // Seq starts again on each invoice, so it takes both fields to tell one line from another.
  SetKeyFields("ARInvoiceID;Seq");
  SetVisibleRows(11);
  HideFind();
  // The dialog is looked up at each use rather than held, so the list needs no pointer to it. The
  // context is captured by reference and must outlive the window.
  UseSharedFilterDialog([&context]() -> FilterDialog& { return SalesHistoryFilterOf(context); });
  invoice = AddViewCommand(
      "&Invoice", [this] { OpenInvoice(); }, {}, true);
  SetDefaultAction([this] { OpenInvoice(); });
  SetReport(SalesHistoryReport);
  // Select is not called for a new list, so the tick is set here from the selection it was made
  // with.
  FilterItem()->setChecked(selection.filtered);
  // Closed, the list is freed: the next OK of its filter makes it anew.
  OnClose.Add([](platform::CloseAction& action) { action = platform::CloseAction::kFree; });
}

void TfrmSalesHistory::Select(const SalesHistorySelection& selection) {
  // The new lines must be in place before ApplyView, so that the query runs once, with both of
  // them changed.
  SetSqlLines({{kSalesHistoryFromLine, selection.from}, {kSalesHistoryWhereLine, selection.where}});
  ApplyView(ListView{.filter_on = selection.filtered});
}

void TfrmSalesHistory::OpenInvoice() {
  if (!Query().Active() || Query().IsEmpty()) return;
  const platform::TField& invoice_id = Query().FieldByName("ARInvoiceID");
  // The query takes this key from the invoice line, not from the invoice, so it is NULL on the row
  // of an invoice that has no lines, and nothing opens there.
  if (invoice_id.IsNull()) return;
  OpenSource(Context(), "frmARInvoice", SourceAccess{"ARInvoices", "AR Invoices"}, invoice_id.Value());
}

}  // namespace kestal
