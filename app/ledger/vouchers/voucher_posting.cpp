/*
 * Builds the dialog that posts journal vouchers and registers it as "frmJVsPost", the name
 * MakeVoucherPostingDialog asks the registry for, so registration must come first.
 */
#include "app/ledger/vouchers/voucher_posting.h"

namespace kestal {

namespace {

PostingSetup VoucherPostingSetup() {
  PostingSetup setup;
  setup.form_name = "frmJVsPost";
  setup.caption = "Post Journal Vouchers";
  setup.count_suffix = " JV(s) to be posted";
  setup.entry_form = "frmJV";
  setup.entry_caption = "Journal Voucher";
  setup.documents_word = "JV(s)";
  return setup;
}

}  // namespace

// PosterOwner has to be constructed before PostingDialog, whose arguments already use the poster's
// tables and count.
VoucherPostingDialog::VoucherPostingDialog(ApplicationContext& context)
    : PosterOwner(context),
      PostingDialog(context, VoucherPostingSetup(), *poster,
                    {{&poster->Tables().Vouchers(), "JVs"}, {&poster->Tables().Totals(), "GL Actual"}},
                    poster->UnpostedVouchers()) {
  // Frees the dialog on closing, so no caller may keep its reference.
  OnClose.Add([](platform::CloseAction& action) { action = platform::CloseAction::kFree; });
}

VoucherPostingDialog& MakeVoucherPostingDialog(ApplicationContext& context) {
  return RegisteredWindowAs<VoucherPostingDialog>(context, "frmJVsPost");
}

void RegisterVoucherPostingDialog(WindowRegistry& windows) { windows.AddDialog<VoucherPostingDialog>("frmJVsPost"); }

}  // namespace kestal
