/*
 * Passes one registry to each window's own registration function in turn, so a single call makes
 * the list available together with the print and setup forms it opens by name.
 */
#include "app/receivables/invoices/ar_invoice_windows.h"

#include "app/receivables/invoices/ar_invoice_posting.h"
#include "app/receivables/invoices/ar_invoice_setup.h"
#include "app/receivables/invoices/ar_invoice_window.h"
#include "app/receivables/invoices/ar_invoices_list.h"
#include "app/receivables/invoices/ar_invoices_print.h"

namespace kestal {

void RegisterARInvoiceWindows(WindowRegistry& windows) {
  RegisterARInvoiceWindow(windows);
  RegisterARInvoicePosting(windows);
  RegisterARInvoicesList(windows);
  RegisterARInvoicesPrint(windows);
  RegisterARInvoiceSetup(windows);
}

}  // namespace kestal
