/*
 * Fits the kit's posting dialog to receipts by giving it their texts, form names and poster.
 */
#include "app/inventory/receipts/receipt_posting.h"

namespace kestal {

namespace {

PostingSetup ReceiptPostingSetup() {
  PostingSetup setup;
  setup.form_name = kReceiptPostingForm;
  setup.caption = "Post Inventory Receipts";
  setup.count_suffix = " receipt(s) to be posted";
  // Has to equal the receipt window's form name, or an open one goes unnoticed.
  setup.entry_form = "frmInvReceipt";
  setup.entry_caption = "Inventory Receipt";
  setup.documents_word = "receipt(s)";
  return setup;
}

}  // namespace

// PosterOwner is the first base, so the poster exists before PostingDialog's arguments use it.
ReceiptPostingDialog::ReceiptPostingDialog(ApplicationContext& context)
    : PosterOwner(context),
      PostingDialog(context, ReceiptPostingSetup(), *poster, poster->RunLocks(), poster->UnpostedReceipts()) {
  OnClose.Add([](platform::CloseAction& action) { action = platform::CloseAction::kFree; });
}

void RegisterReceiptPostingDialog(WindowRegistry& windows) {
  windows.AddDialog<ReceiptPostingDialog>(kReceiptPostingForm);
}

}  // namespace kestal
