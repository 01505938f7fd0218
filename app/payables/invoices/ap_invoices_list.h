// The AP invoice list ("frmAPInvoices", "AP Invoices"), its filter ("AP Invoices Filter"), its
// find dialog ("Find Invoice"), the cheques that paid the current invoice ("Cheque(s)") and its
// report ("AP Invoices").
//
// The list shows every invoice, newest first, with its age in days and its period ("3/2024"). The
// menu opens it in its outstanding view ("&Outstanding", Ctrl+O: the invoices still owing); the
// filter chooses a vendor, a currency and posted or not, and the filter text is always rebuilt
// whole from the filter and the view: "(VendorID = 10005) AND (CurrencyID = 2) AND (Posted <>
// true) AND (Owing <> 0)". New, Edit and Copy open the invoice window through the window registry
// ("frmAPInvoice"); Delete asks, refuses a posted invoice (read again under its record lock) and
// removes the invoice with its lines in one transaction. "&Vendor" opens the vendor's window
// ("frmVendor") after the access check for vendors; "&Cheque(s)" opens the cheques window after
// the access check for cheques. "&Post..." and closing the list (while unposted invoices exist)
// open the invoice posting (kAPInvoicePosting); a posting that ended with OK is followed by the
// journal voucher posting ("frmJVsPost"), shown when there are vouchers to post.
#pragma once

#include <string>

#include "app/kit/documents/posting_dialog.h"
#include "app/kit/lists/invoice_list_window.h"
#include "app/kit/registry/window_opener.h"
#include "app/kit/reports/report_design.h"

namespace kestal {

// The AP invoice posting ("Post AP Invoices", form "frmAPInvoicesPost") over the invoice poster
// (ap_invoice_poster.h): it refuses while any AP invoice window ("frmAPInvoice",
// "frmAPInvoice_1", ...) is open in this copy, opens `JVCtl` exclusively ("JV") and locks `APInv`
// ("Invoices") and `VBalance` ("Vendor Balance"), in that order, each behind its Retry/Cancel
// prompt, and posts the counted invoices one transaction each, drawing the voucher numbers from
// the `JVCtl` it holds; an invoice another copy posted since the count is skipped, and one that
// is refused or fails stays unposted, each named with its reason in the closing message.
inline const PostingSetup kAPInvoicePosting =
    PostingOf({.entry_form = "frmAPInvoice", .entry_caption = "AP Invoice", .documents_word = "invoice(s)"});

class APInvoicesList : public InvoiceListWindow {
  Q_OBJECT

 public:
  explicit APInvoicesList(ApplicationContext& context);
};

// The list's report: its rows as the list shows them, with the totals of amount and owing.
ReportDesign APInvoicesReport();

// Registers the list ("frmAPInvoices").
void RegisterAPInvoicesList(WindowRegistry& windows);

}  // namespace kestal
