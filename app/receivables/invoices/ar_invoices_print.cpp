#include "app/receivables/invoices/ar_invoices_print.h"

#include <utility>

#include "app/kit/core/posting_rows.h"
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

ARInvoicePrinter::ARInvoicePrinter(ApplicationContext& context)
    : context_(context),
      invoices_(context, "ARInv", "ARInvoiceID", "Printed"),
      settings_(ARInvoicePrintSettings::Of(context)) {}

std::shared_ptr<const platform::ReportPages> ARInvoicePrinter::Print() {
  // The key is the query's first value (ar_invoice_report.cpp).
  return invoices_.Print(ARInvoiceReport(context_, settings_, condition_));
}

ARInvoicesPrint::ARInvoicesPrint(ApplicationContext& context)
    : ARInvoicesPrint(std::make_unique<ARInvoicePrinter>(context)) {}

ARInvoicesPrint::ARInvoicesPrint(std::unique_ptr<ARInvoicePrinter> printer)
    : DocumentPrintDialog(PrintSetup(printer->Settings().copies), *printer, printer->Invoices(),
                          printer->CountToPrint()),
      printer_(std::move(printer)) {}

ARInvoicesPrint::~ARInvoicesPrint() = default;

void ARInvoicesPrint::TakeArguments(const WindowArguments& arguments) {
  const platform::Variant key = arguments.Get("ARInvoiceID");
  if (key.IsNullOrEmpty()) return;
  const int32_t invoice_id = key.AsInteger();
  cairn::TCairnTable& invoices = printer_->Invoices();
  invoices.Refresh();
  if (!invoices.Locate("ARInvoiceID", key, {})) return;
  printer_->Select(invoice_id);
  SelectOne("AR Invoice", invoices.FieldByName("InvoiceNo").AsString(), BooleanIn(invoices.FieldByName("Printed")),
            printer_->CountToPrint());
}

void RegisterARInvoicesPrint(WindowRegistry& windows) { windows.AddDialog<ARInvoicesPrint>(kARInvoicesPrintForm); }

}  // namespace kestal
