/*
 * Gives the kit's posting dialog the wording for adjustments, the poster with its run locks and
 * the adjustments unposted when the dialog is made, and registers the result by form name.
 */
#include "app/inventory/adjustments/adjustment_posting.h"

namespace kestal {

namespace {

PostingSetup AdjustmentPostingSetup() {
  PostingSetup setup;
  setup.form_name = kAdjustmentPostingForm;
  setup.caption = "Post Inventory Adjustments";
  setup.count_suffix = " adjustment(s) to be posted";
  setup.entry_form = "frmInvAdjustment";
  setup.entry_caption = "Inventory Adjustment";
  setup.documents_word = "adjustment(s)";
  return setup;
}

}  // namespace

// PosterOwner is the first base, so `poster` exists by the time the arguments for PostingDialog
// are evaluated; swapping the bases would use it before it is made.
AdjustmentPostingDialog::AdjustmentPostingDialog(ApplicationContext& context)
    : PosterOwner(context),
      PostingDialog(context, AdjustmentPostingSetup(), *poster, poster->RunLocks(), poster->UnpostedAdjustments()) {
  OnClose.Add([](platform::CloseAction& action) { action = platform::CloseAction::kFree; });
}

void RegisterAdjustmentPostingDialog(WindowRegistry& windows) {
  windows.AddDialog<AdjustmentPostingDialog>(kAdjustmentPostingForm);
}

}  // namespace kestal
