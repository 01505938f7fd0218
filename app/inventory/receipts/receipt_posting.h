// The receipt posting dialog ("Post Inventory Receipts", form "frmInvReceiptsPost"): the kit's
// posting dialog over the receipt poster.
//
// Made with the unposted receipts counted ("<n> receipt(s) to be posted"). OK refuses while the
// receipt window ("frmInvReceipt") is open in this copy, locks `IReceipt` ("Receipts"),
// `IBalance` ("Item Balance") and `Item` ("Item"), in that order, each behind its Retry/Cancel
// prompt (Cancel gives back the locks already taken), and posts the counted receipts one
// transaction each in `ReceiptID` order, stepping the progress bar; a receipt another copy posted
// since the count is skipped, and one that is refused or fails stays unposted and is named with
// its reason in the closing message. The dialog frees itself when it closes.
#pragma once

#include "app/inventory/receipt_poster.h"
#include "app/kit/core/application_context.h"
#include "app/kit/posting_dialog.h"
#include "app/kit/window_registry.h"

namespace kestal {

inline constexpr char kReceiptPostingForm[] = "frmInvReceiptsPost";

class ReceiptPostingDialog : private PosterOwner<ReceiptPoster>, public PostingDialog {
 public:
  explicit ReceiptPostingDialog(ApplicationContext& context);

  ReceiptPoster& Poster() { return *poster; }
};

// Registers the dialog under "frmInvReceiptsPost", for the receipts list (its Post command and
// its close) and the menu.
void RegisterReceiptPostingDialog(WindowRegistry& windows);

}  // namespace kestal
