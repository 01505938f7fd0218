#include "app/receivables/invoices/ar_invoices_print.h"

#include <utility>

#include "app/kit/core/posting_rows.h"
#include "app/kit/core/report_rows.h"
#include "app/kit/core/report_source.h"
#include "app/kit/reports/defined_report.h"
#include "app/receivables/invoices/ar_invoice_window.h"

namespace kestal {

namespace {

DocumentPrintSetup PrintSetup(int copies) {
  return DocumentPrintSetup{.form_name = kARInvoicesPrintForm,
                            .caption = "Print AR Invoices",
                            .count_suffix = " invoice(s) to be printed",
                            .entry_form = kARInvoiceForm,
                            .entry_caption = "AR Invoice",
                            .table_prompt_name = "Invoices",
                            .printed_question = "Did invoice(s) print OK?",
                            .updated_suffix = " invoice(s) to be updated",
                            .updating_text = "Updating invoice(s)",
                            .copies = copies,
                            .collate = true,
                            .single_copy_message = {}};
}

}  // namespace

ARInvoicePrinter::ARInvoicePrinter(ApplicationContext& context, cairn::TCairnTable& invoices)
    : context_(context), invoices_(invoices), settings_(ARInvoicePrintSettings::Of(context)) {}

std::shared_ptr<const platform::ReportPages> ARInvoicePrinter::Print() {
  const ReportDefinition report = ARInvoiceReport(context_, settings_, condition_);
  const std::vector<ReportRecord> records = ReadRecords(context_, report);
  printed_.clear();
  // The key is the query's first value (ar_invoice_report.cpp).
  for (const ReportRecord& record : records) printed_.push_back(record.values.front().AsInteger());
  RowsLayout layout(report, RowsOf(report, records), PaperOf(context_));
  return layout.Report().Prepare();
}

void ARInvoicePrinter::MarkPrinted() {
  invoices_.Refresh();
  for (const int32_t invoice_id : printed_) {
    if (!invoices_.Locate("ARInvoiceID", platform::Variant(invoice_id), {})) continue;
    invoices_.Edit();
    invoices_.FieldByName("Printed").SetAsBoolean(true);
    invoices_.Post();
  }
}

ARInvoicesPrint::Parts::Parts(ApplicationContext& context)
    : invoices([&context] {
        std::unique_ptr<cairn::TCairnTable> table = context.NewTable("ARInv");
        context.AttachEditError(*table);
        table->Open();
        return table;
      }()),
      printer(context, *invoices) {}

ARInvoicesPrint::ARInvoicesPrint(ApplicationContext& context) : ARInvoicesPrint(std::make_unique<Parts>(context)) {}

ARInvoicesPrint::ARInvoicesPrint(std::unique_ptr<Parts> parts)
    : DocumentPrintDialog(PrintSetup(parts->printer.Settings().copies), parts->printer, *parts->invoices,
                          parts->printer.CountToPrint()),
      parts_(std::move(parts)) {}

ARInvoicesPrint::~ARInvoicesPrint() = default;

void ARInvoicesPrint::TakeArguments(const WindowArguments& arguments) {
  const platform::Variant key = arguments.Get("ARInvoiceID");
  if (key.IsNullOrEmpty()) return;
  const int32_t invoice_id = key.AsInteger();
  cairn::TCairnTable& invoices = *parts_->invoices;
  invoices.Refresh();
  if (!invoices.Locate("ARInvoiceID", key, {})) return;
  parts_->printer.Select(invoice_id);
  SelectOne("AR Invoice", invoices.FieldByName("InvoiceNo").AsString(), BooleanIn(invoices.FieldByName("Printed")),
            parts_->printer.CountToPrint());
}

void RegisterARInvoicesPrint(WindowRegistry& windows) { windows.AddDialog<ARInvoicesPrint>(kARInvoicesPrintForm); }

}  // namespace kestal
