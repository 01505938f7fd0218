// "Print AR Invoices" ("frmARInvoicesPrint"): the kit's document print dialog over the printed
// invoice (ar_invoice_report.h). Made for the batch of unprinted invoices; opened with an
// `ARInvoiceID` it prints that one invoice, captioned "Print AR Invoice <no.>", or "Reprint AR
// Invoice <no.>" when it was printed before (a reprint marks nothing). The dialog starts with the
// company's number of copies, collated; the invoices table is locked while the invoices print
// and are marked, and released however the run ends.
//
// What must stay true: the invoices marked printed are exactly those whose pages printed, each
// marked only after the user said they printed; an invoice that was not taken (its customer gone)
// is neither printed nor marked.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/kit/core/application_context.h"
#include "app/kit/core/form_names.h"
#include "app/kit/core/posting_rows.h"
#include "app/kit/documents/document_print_dialog.h"
#include "app/kit/registry/window_opener.h"
#include "app/kit/reports/marked_documents.h"
#include "app/receivables/invoices/ar_invoice_report.h"
#include "platform/dataset/dataset.h"

namespace kestal {

// The invoices' side of the print run: what to print, their pages and their marks.
class ARInvoicePrinter : public DocumentPrinter {
 public:
  explicit ARInvoicePrinter(ApplicationContext& context);

  // The dialog's `ARInv` table, which MarkPrinted writes while it is locked.
  cairn::TCairnTable& Table() const { return invoices_.Table(); }

  const ARInvoicePrintSettings& Settings() const { return settings_; }
  // The one invoice `invoice` is on in place of the batch.
  void Select(const platform::TDataSet& invoice) {
    condition_ = OneInvoice(IntegerIn(invoice.FieldByName("ARInvoiceID")));
  }
  int CountToPrint() const { return CountARInvoicesToPrint(context_, condition_); }
  // The invoices the last Print printed, in their order.
  const std::vector<int32_t>& Printed() const { return invoices_.Printed(); }

  std::shared_ptr<const platform::ReportPages> Print() override;
  void MarkPrinted() override { invoices_.MarkPrinted(); }

 private:
  ApplicationContext& context_;
  MarkedDocuments invoices_;
  ARInvoicePrintSettings settings_;
  std::string condition_ = kUnprintedInvoices;
};

// Opened with an "ARInvoiceID": that invoice alone (see the file comment).
class ARInvoicesPrint : public OwnedPrinterDialog<ARInvoicePrinter> {
  Q_OBJECT

 public:
  explicit ARInvoicesPrint(ApplicationContext& context);
};

// Registers the dialog under kARInvoicesPrintForm.
void RegisterARInvoicesPrint(WindowRegistry& windows);

}  // namespace kestal
