// Printing an invoice from the AR invoices list as a user does, for tests of the roads through
// receivables: the list's print dialog run as shown, its options accepted, the printing confirmed.
#pragma once

#include <gtest/gtest.h>

#include <QDialog>
#include <cstdint>
#include <optional>
#include <string>

#include "app/kit/registry/window_opener.h"
#include "app/receivables/invoices/ar_invoices_list.h"
#include "app/receivables/invoices/ar_invoices_print.h"
#include "platform/dataset/variant.h"
#include "platform/report/printer.h"
#include "platform/ui/modal.h"

namespace kestal::ar_invoices_testing {

// Prints invoice `invoice_id` to PDF files in `folder`; the PDF printer is the system's again after.
inline void PrintFromInvoicesList(ApplicationContext& context, int32_t invoice_id, const std::string& folder) {
  platform::SetPdfPrinter(platform::PdfPrinterSettings{.output_folder = folder});
  auto& list = dynamic_cast<ARInvoicesList&>(*RegisteredList(context, "frmARInvoices"));
  list.Refresh();
  ASSERT_TRUE(list.Table().Locate("ARInvoiceID", platform::Variant(invoice_id), {}));
  platform::ModalScript script;
  script.Respond([](QDialog& dialog) {
    auto& print = dynamic_cast<ARInvoicesPrint&>(dialog);
    platform::RunHandler([&print] { print.Run(); });
    return print.GetModalResult();
  });
  script.Answer(platform::mrOk);
  script.Answer(platform::mrYes);
  list.PrintSelected();
  platform::SetPdfPrinter(std::nullopt);
}

}  // namespace kestal::ar_invoices_testing
