/*
 * Fills a window registry with the payables windows in one call. Each part's own function adds its
 * windows, so what is kept here is just the list of parts.
 */
#include "app/payables/windows/payables_windows.h"

#include "app/payables/ap_invoice_poster.h"
#include "app/payables/cheques/ap_cheque_windows.h"
#include "app/payables/invoices/ap_invoice_window.h"
#include "app/payables/invoices/ap_invoices_list.h"
#include "app/payables/orders/purchase_order_window.h"
#include "app/payables/orders/purchase_orders_list.h"
#include "app/payables/reports/ap_reports_window.h"
#include "app/payables/reports/po_reports_window.h"
#include "app/payables/reports/purchase_orders_print.h"
#include "app/payables/vendor_items/vendor_items_list.h"
#include "app/payables/vendors/vendors_list.h"

namespace kestal {

void RegisterPayables(WindowRegistry& windows) {
  RegisterVendorWindows(windows);
  RegisterAPInvoiceWindow(windows);
  RegisterAPInvoicesList(windows);
  // Invoice posting is registered through the template, which ties the poster class to the form
  // name its dialog opens under.
  RegisterPostingDialog<APInvoicePoster>(windows, kAPInvoicePosting);
  RegisterAPChequeWindows(windows);
  RegisterPurchaseOrderWindow(windows);
  RegisterPurchaseOrdersList(windows);
  RegisterVendorItemWindows(windows);
  RegisterAPReports(windows);
  RegisterPOReports(windows);
  RegisterPurchaseOrdersPrint(windows);
}

}  // namespace kestal
