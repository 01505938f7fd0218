// The payment posting dialog ("Post AR Payments", form "frmARPaymentsPost"): the kit's posting
// dialog over the payment poster.
//
// Made with the unposted payments counted ("<n> payment(s) to be posted"). OK refuses while a
// payment window ("frmARPayment", any instance) is open in this copy, opens `JVCtl` exclusively
// ("JV") and locks `ARPmt` ("Payments") and then `CBalance` ("Customer Balance"), each behind its
// Retry/Cancel prompt (Cancel gives back what was taken), and posts the counted payments one
// transaction each in `PaymentID` order, drawing the voucher numbers from the `JVCtl` it holds and
// stepping the progress bar; a payment another copy posted since the count is skipped, and one
// that is refused or fails stays unposted and is named by its cheque number with its reason in
// the closing message. The dialog frees itself when it closes.
#pragma once

#include "app/kit/core/application_context.h"
#include "app/kit/posting_dialog.h"
#include "app/kit/window_registry.h"
#include "app/receivables/ar_payment_poster.h"

namespace kestal {

inline constexpr char kPaymentPostingForm[] = "frmARPaymentsPost";

class ARPaymentPostingDialog : private PosterOwner<ARPaymentPoster>, public PostingDialog {
 public:
  explicit ARPaymentPostingDialog(ApplicationContext& context);

  ARPaymentPoster& Poster() { return *poster; }
};

// Registers the dialog under "frmARPaymentsPost", for the payments list (its Post command and its
// close) and the menu.
void RegisterPaymentPostingDialog(WindowRegistry& windows);

}  // namespace kestal
