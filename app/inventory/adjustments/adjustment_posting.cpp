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

adjustment_posting_detail::PosterHolder::PosterHolder(ApplicationContext& context)
    : poster(std::make_unique<AdjustmentPoster>(context.Database())) {}

AdjustmentPostingDialog::AdjustmentPostingDialog(ApplicationContext& context)
    : PosterHolder(context),
      PostingDialog(context, AdjustmentPostingSetup(), *poster, poster->RunLocks(), poster->UnpostedAdjustments()) {
  OnClose.Add([](platform::CloseAction& action) { action = platform::CloseAction::kFree; });
}

void RegisterAdjustmentPostingDialog(WindowRegistry& windows) {
  windows.AddDialog<AdjustmentPostingDialog>(kAdjustmentPostingForm);
}

}  // namespace kestal
