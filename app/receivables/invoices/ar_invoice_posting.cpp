/*
 * Ties the invoice poster to the kit's posting dialog and registers the pair.
 */
#include "app/receivables/invoices/ar_invoice_posting.h"

#include "app/receivables/ar_invoice_poster.h"

namespace kestal {

void RegisterARInvoicePosting(WindowRegistry& windows) {
  RegisterPostingDialog<ARInvoicePoster>(windows, kARInvoicePosting);
}

}  // namespace kestal
