// The journal voucher posting dialog ("Post Journal Vouchers", form "frmJVsPost"): the kit's
// posting dialog over the voucher poster.
//
// Made with the unposted vouchers counted ("<n> JV(s) to be posted"). OK refuses while the
// voucher window ("frmJV") is open, locks `JV` ("JVs") and then `GLActual` ("GL Actual"), each
// behind its Retry/Cancel prompt, and posts the counted vouchers one transaction each; a voucher
// another copy posted since the count is skipped, and one the poster refuses (out of balance, an
// account that does not exist) stays unposted and is named in the closing message. The dialog
// frees itself when it closes.
#pragma once

#include "app/kit/core/application_context.h"
#include "app/kit/posting_dialog.h"
#include "app/kit/window_registry.h"
#include "app/ledger/voucher_poster.h"

namespace kestal {

class VoucherPostingDialog : private PosterOwner<VoucherPoster>, public PostingDialog {
 public:
  explicit VoucherPostingDialog(ApplicationContext& context);

  VoucherPoster& Poster() { return *poster; }
};

// Makes the dialog through the window registry ("frmJVsPost").
VoucherPostingDialog& MakeVoucherPostingDialog(ApplicationContext& context);

// Registers the dialog under "frmJVsPost", for the lists of payables and receivables that offer
// the voucher posting after their own.
void RegisterVoucherPostingDialog(WindowRegistry& windows);

}  // namespace kestal
