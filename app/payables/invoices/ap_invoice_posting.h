// The AP invoice posting dialog ("Post AP Invoices", form "frmAPInvoicesPost"): the kit's posting
// dialog over the invoice poster.
//
// Made with the unposted invoices counted ("<n> invoice(s) to be posted"). OK refuses while any AP
// invoice window ("frmAPInvoice", "frmAPInvoice_1", ...) is open in this copy, opens `JVCtl`
// exclusively ("JV") and locks `APInv` ("Invoices") and `VBalance` ("Vendor Balance"), in that
// order, each behind its Retry/Cancel prompt (Cancel gives back what was taken), and posts the
// counted invoices one transaction each, drawing the voucher numbers from the `JVCtl` it holds
// and stepping the progress bar; an invoice another copy posted since the count is skipped, and
// one that is refused or fails stays unposted and is named with its reason in the closing
// message. The dialog frees itself when it closes; the list runs the ledger's posting after OK.
#pragma once

#include "app/kit/core/application_context.h"
#include "app/kit/posting_dialog.h"
#include "app/kit/window_registry.h"
#include "app/payables/ap_invoice_poster.h"

namespace kestal {

inline constexpr char kAPInvoicePostingForm[] = "frmAPInvoicesPost";

class APInvoicePostingDialog : private PosterOwner<APInvoicePoster>, public PostingDialog {
 public:
  explicit APInvoicePostingDialog(ApplicationContext& context);

  APInvoicePoster& Poster() { return *poster; }
};

// Registers the dialog under "frmAPInvoicesPost", for the AP invoice list (its Post command and its
// close).
void RegisterAPInvoicePostingDialog(WindowRegistry& windows);

}  // namespace kestal
