// The AR invoice list ("frmARInvoices", "AR Invoices"), its filter ("AR Invoices Filter"), its
// find dialog ("Find Invoice"), the payments applied to the current invoice ("Payment(s)") and its
// report ("AR Invoices").
//
// The list shows every invoice, newest first, with its age in days and its period ("3/2024"); the
// menu opens it in its outstanding view ("&Outstanding", Ctrl+O: the invoices still owing). The
// filter text is rebuilt whole from the filter and the view: "(CustomerID = 10005) AND
// (CurrencyID = 2) AND (Posted <> true) AND (Owing <> 0)". New, Edit and Copy open the invoice
// window ("frmARInvoice"); a copy takes the items' current tax codes and asks, per line whose
// item's price changed, whether to use the latest price. Delete asks, refuses an invoice a
// shipment made and then a posted one (read again under its record lock), and removes the
// invoice with its lines in one transaction. "&Customer" opens the customer's window after the
// access check for customers; "&Payment(s)" opens the payments window after the access check for
// AR payments. The File menu prints the current invoice or every unprinted one ("Print AR
// Invoices", ar_invoices_print.h) and opens "Invoice Print Setup". "&Post..." and closing the list (while printed
// invoices wait) open the invoice posting; a posting that ended with OK is followed by the voucher posting
// ("frmJVsPost").
#pragma once

#include <string>

#include "app/kit/lists/invoice_list_window.h"
#include "app/kit/registry/window_opener.h"
#include "app/kit/reports/report_design.h"

namespace kestal {

class ARInvoicesList : public InvoiceListWindow {
  Q_OBJECT

 public:
  explicit ARInvoicesList(ApplicationContext& context);

  // "Print &Selected Invoice..." (the current invoice, reprinted when it was printed) and "Print
  // &All Unprinted Invoices...": refused without a default printer; the list is read again after a
  // run that ended with OK.
  void PrintSelected();
  void PrintUnprinted();

 protected:
  // A shipment's invoice first, then a posted one.
  void CheckDelete() override;

 private:
  void RunPrint(const WindowArguments& arguments);
};

// The list's report: its rows as the list shows them, with the totals of amount and owing.
ReportDesign ARInvoicesReport();

// Registers the list ("frmARInvoices").
void RegisterARInvoicesList(WindowRegistry& windows);

}  // namespace kestal
