/*
 * Gathers the registrations of the receivables lists, entry windows, posting and reports into one
 * call, so that a caller fills a registry with all of them at once.
 */
#include "app/receivables/windows/receivables_windows.h"

#include "app/receivables/ar_payment_poster.h"
#include "app/receivables/codes/customer_type_windows.h"
#include "app/receivables/codes/salesman_windows.h"
#include "app/receivables/customers/customers_list.h"
#include "app/receivables/invoices/ar_invoice_windows.h"
#include "app/receivables/payments/ar_payment_windows.h"
#include "app/receivables/payments/ar_payments_list.h"
#include "app/receivables/reports/ar_reports_window.h"
#include "app/receivables/sales_analysis/sales_history_filter.h"
#include "app/receivables/sales_analysis/sales_reports_window.h"

namespace kestal {

// This only fills the registry; a context must still be pointed at it, as the end-to-end test does
// through its windows member.
void RegisterReceivables(WindowRegistry& windows) {
  RegisterSalesmanWindows(windows);
  RegisterCustomerTypeWindows(windows);
  RegisterCustomerWindows(windows);
  RegisterARPaymentWindows(windows);
  RegisterPostingDialog<ARPaymentPoster>(windows, kARPaymentPosting);
  RegisterARInvoiceWindows(windows);
  RegisterARReports(windows);
  RegisterSalesReports(windows);
  RegisterSalesHistory(windows);
}

}  // namespace kestal
