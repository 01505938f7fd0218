/*
 * Ties the kit's posting dialog to the AP invoice poster, giving it the captions, form names and
 * control table it works with.
 */
#include "app/payables/invoices/ap_invoice_posting.h"

#include "app/ledger/voucher_writer.h"

namespace kestal {

namespace {

PostingSetup APInvoicePostingSetup() {
  PostingSetup setup;
  setup.form_name = kAPInvoicePostingForm;
  setup.caption = "Post AP Invoices";
  setup.count_suffix = " invoice(s) to be posted";
  setup.entry_form = "frmAPInvoice";
  setup.entry_caption = "AP Invoice";
  setup.documents_word = "invoice(s)";
  setup.control_table = kVoucherNumbersTable;
  setup.control_prompt_name = kVoucherNumbersPromptName;
  return setup;
}

}  // namespace

// PosterOwner is the first base, so the poster exists by the time PostingDialog's arguments read
// it.
APInvoicePostingDialog::APInvoicePostingDialog(ApplicationContext& context)
    : PosterOwner(context),
      PostingDialog(context, APInvoicePostingSetup(), *poster, poster->RunLocks(), poster->UnpostedInvoices()) {
  // Passed as a callback, so the control table is fetched when the poster asks for it.
  poster->DrawNumbersFrom([this] { return Control(); });
  OnClose.Add([](platform::CloseAction& action) { action = platform::CloseAction::kFree; });
}

void RegisterAPInvoicePostingDialog(WindowRegistry& windows) {
  windows.AddDialog<APInvoicePostingDialog>(kAPInvoicePostingForm);
}

}  // namespace kestal
