/*
 * Builds an invoice list out of a setup: the part the document list needs goes to the base class,
 * and the rest is kept in setup_ for the filter dialog and the payments follower. Both of those
 * are handed over as functions that read setup_ when they run, not while the list is constructed.
 */
#include "app/kit/lists/invoice_list_window.h"

#include <utility>

#include "app/kit/core/form_names.h"
#include "app/kit/lists/filter_dialog.h"
#include "app/kit/lists/follower_window.h"
#include "app/kit/registry/window_opener.h"

namespace kestal {

namespace {

// Takes the constructor's parameter because the base class is initialized before setup_. The
// parameter is moved into setup_ only after this has copied what it needs.
DocumentListSetup InvoiceDocuments(const InvoiceListSetup& setup) {
  return DocumentListSetup{.lines = setup.lines,
                           .entry_form = setup.entry_form,
                           .name = {"invoice", "InvoiceNo"},
                           .visible_rows = 11,
                           .copy = true,
                           .posting = {.form = setup.posting_form, .then = kVoucherPostingForm}};
}

}  // namespace

InvoiceListWindow::InvoiceListWindow(ApplicationContext& context, std::string_view form_name, std::string title,
                                     std::string_view table_name, const FieldList* fields, InvoiceListSetup setup)
    : DocumentListWindow(context, form_name, std::move(title), table_name, fields, "InvoiceDateInvoiceNoDESC",
                         InvoiceDocuments(setup)),
      setup_(std::move(setup)) {
  mnuOutstanding = AddViewMark({"&Outstanding", "Ctrl+O", "Outstanding", "(Owing <> 0)"});
  UseFilterDialog(setup_.filter_caption, [this](FilterDialog& filter) {
    const std::string& party_field = setup_.party.key_field;
    filter.AddLookupList("Currency:", "CurrencyID", setup_.currencies);
    filter.AddLookupList(setup_.parties.what + ":", party_field, setup_.parties);
    filter.AddRadioGroup("Posted", {{"Yes", "(Posted = true)"}, {"No", "(Posted <> true)"}, {"All", ""}}, 2);
    // The terms put the party first although the currency is the first control added above.
    filter.SetTermOrder({party_field, "CurrencyID", "Posted"});
  });
  AddPartyCommand(setup_.party);
  const InvoicePaymentsFollower& follower = setup_.payments;
  mnuPayments = AddFollower(follower.command, follower.access, [this]() -> FollowerWindow& {
    const InvoicePaymentsFollower& paid = setup_.payments;
    // The invoice lines' key field is also the master field of the payments, so index_fields has
    // to begin with it, as "ARInvoiceID;PaymentID" does for "ARInvoiceID".
    auto& window =
        NewWindow<FollowerWindow>(*this, paid.form, paid.table, paid.fields, setup_.lines.key_field, paid.index_fields);
    // The plain title stays as the caption if the text set below fails when it is first made.
    window.SetCaption(paid.title);
    window.SetColumns({Column("ChequeNo", 70, "Cheque no."), Column(paid.date_field, 70, "Date", true),
                       Column("PaymentAmount", 88, "Payment"), Column("ChequeAmount", 88, "Cheque Total")},
                      3);
    // NumberText is asked at each call, so the caption names the invoice the list stands on at
    // that moment.
    window.SetCaptionText([this] { return setup_.payments.title + " for invoice " + NumberText(); });
    return window;
  });
  AddPartyPhoneAndMail();
}

}  // namespace kestal
