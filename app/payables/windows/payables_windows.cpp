#include "app/payables/windows/payables_windows.h"

#include "app/payables/invoices/ap_invoice_posting.h"

namespace kestal {

void RegisterPayables(WindowRegistry& windows) { RegisterAPInvoicePostingDialog(windows); }

}  // namespace kestal
