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
#include "app/kit/documents/document_print_dialog.h"
#include "app/kit/registry/window_opener.h"
#include "app/receivables/invoices/ar_invoice_report.h"

namespace kestal {

inline constexpr char kARInvoicesPrintForm[] = "frmARInvoicesPrint";

// The invoices' side of the print run: what to print, their pages and their marks.
class ARInvoicePrinter : public DocumentPrinter {
 public:
  // `invoices` is the dialog's `ARInv` table, which MarkPrinted writes while it is locked.
  ARInvoicePrinter(ApplicationContext& context, cairn::TCairnTable& invoices);

  const ARInvoicePrintSettings& Settings() const { return settings_; }
  // The one invoice of that key in place of the batch.
  void Select(int32_t invoice_id) { condition_ = OneInvoice(invoice_id); }
  int CountToPrint() const { return CountARInvoicesToPrint(context_, condition_); }
  // The invoices the last Print printed, in their order.
  const std::vector<int32_t>& Printed() const { return printed_; }

  std::shared_ptr<const platform::ReportPages> Print() override;
  void MarkPrinted() override;

 private:
  ApplicationContext& context_;
  cairn::TCairnTable& invoices_;
  ARInvoicePrintSettings settings_;
  std::string condition_ = kUnprintedInvoices;
  std::vector<int32_t> printed_;
};

class ARInvoicesPrint : public DocumentPrintDialog, public TakesArguments {
  Q_OBJECT

 public:
  explicit ARInvoicesPrint(ApplicationContext& context);
  ~ARInvoicesPrint() override;

  ARInvoicePrinter& Printer() { return parts_->printer; }
  // "ARInvoiceID": that invoice alone (see the file comment).
  void TakeArguments(const WindowArguments& arguments) override;

 private:
  struct Parts {
    explicit Parts(ApplicationContext& context);
    std::unique_ptr<cairn::TCairnTable> invoices;
    ARInvoicePrinter printer;
  };
  ARInvoicesPrint(std::unique_ptr<Parts> parts);

  std::unique_ptr<Parts> parts_;
};

// Registers the dialog under kARInvoicesPrintForm.
void RegisterARInvoicesPrint(WindowRegistry& windows);

}  // namespace kestal
