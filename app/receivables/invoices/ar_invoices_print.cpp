/*
 * Joins the kit's document print dialog to the AR invoices: one function gives the dialog its
 * texts and copies, and a printer object owned by the dialog gives it pages and marks. The printer
 * starts on the unprinted invoices unless one is selected; Print builds the report from that
 * condition and passes it to the marked documents, which also do the marking after the run.
 */
#include "app/receivables/invoices/ar_invoices_print.h"

#include <utility>

#include "app/kit/core/posting_rows.h"
#include "app/receivables/invoices/ar_invoice_window.h"

namespace kestal {

namespace {

// The company's number of copies, as the printer read it.
DocumentPrintSetup PrintSetup(const ARInvoicePrinter& printer) {
  return DocumentPrintSetup{.form_name = kARInvoicesPrintForm,
                            .caption = "Print AR Invoices",
                            .documents = "invoice(s)",
                            .entry_form = kARInvoiceForm,
                            .entry_caption = "AR Invoice",
                            .table_prompt_name = "Invoices",
                            .updated = "invoice(s)",
                            .copies = printer.Settings().copies,
                            .collate = true,
                            .single_copy_message = {}};
}

}  // namespace

// The settings are copied here, so a change saved in the setup later does not reach a dialog that
// is already made.
ARInvoicePrinter::ARInvoicePrinter(ApplicationContext& context)
    : context_(context),
      invoices_(context, "ARInv", "ARInvoiceID", "Printed"),
      settings_(ARInvoicePrintSettings::Of(context)) {}

std::shared_ptr<const platform::ReportPages> ARInvoicePrinter::Print() {
  // The key is the query's first value (ar_invoice_report.cpp).
  return invoices_.Print(ARInvoiceReport(context_, settings_, condition_));
}

ARInvoicesPrint::ARInvoicesPrint(ApplicationContext& context)
    : OwnedPrinterDialog(PrintSetup,
                         {.key_field = "ARInvoiceID", .document = "AR Invoice", .number_field = "InvoiceNo"},
                         std::make_unique<ARInvoicePrinter>(context)) {}

void RegisterARInvoicesPrint(WindowRegistry& windows) { windows.AddDialog<ARInvoicesPrint>(kARInvoicesPrintForm); }

}  // namespace kestal
