#include "app/receivables/invoices/ar_invoice_windows.h"

#include "app/receivables/invoices/ar_invoice_posting.h"
#include "app/receivables/invoices/ar_invoice_window.h"
#include "app/receivables/invoices/ar_invoices_list.h"

namespace kestal {

void RegisterARInvoiceWindows(WindowRegistry& windows) {
  RegisterARInvoiceWindow(windows);
  RegisterARInvoicePosting(windows);
  RegisterARInvoicesList(windows);
}

}  // namespace kestal
