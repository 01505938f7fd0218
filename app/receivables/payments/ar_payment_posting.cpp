/*
 * Fits the kit's posting dialog to customer payments by giving it their wording, form names and
 * control table, and a poster that supplies the locks and the unposted payments.
 */
#include "app/receivables/payments/ar_payment_posting.h"

#include "app/ledger/voucher_writer.h"

namespace kestal {

namespace {

PostingSetup PaymentPostingSetup() {
  PostingSetup setup;
  setup.form_name = kPaymentPostingForm;
  setup.caption = "Post AR Payments";
  setup.count_suffix = " payment(s) to be posted";
  setup.entry_form = "frmARPayment";
  setup.entry_caption = "AR Payment";
  setup.documents_word = "payment(s)";
  setup.control_table = kVoucherNumbersTable;
  setup.control_prompt_name = kVoucherNumbersPromptName;
  return setup;
}

}  // namespace

// PosterOwner must stay the first base: `poster` has to exist before PostingDialog's arguments use
// it.
ARPaymentPostingDialog::ARPaymentPostingDialog(ApplicationContext& context)
    : PosterOwner(context),
      PostingDialog(context, PaymentPostingSetup(), *poster, poster->RunLocks(), poster->UnpostedPayments()) {
  // Control() is called when the poster asks for it, not now, before the run has opened the table.
  poster->DrawNumbersFrom([this] { return Control(); });
  OnClose.Add([](platform::CloseAction& action) { action = platform::CloseAction::kFree; });
}

void RegisterPaymentPostingDialog(WindowRegistry& windows) {
  windows.AddDialog<ARPaymentPostingDialog>(kPaymentPostingForm);
}

}  // namespace kestal
