#include "app/kit/lists/invoice_list_window.h"

#include <stdexcept>
#include <utility>

#include "app/kit/lists/filter_dialog.h"
#include "app/kit/lists/follower_window.h"
#include "app/kit/registry/window_opener.h"

namespace kestal {

namespace {

// The ledger's posting, offered after the invoices'.
constexpr char kVoucherPostingForm[] = "frmJVsPost";

}  // namespace

InvoiceListWindow::InvoiceListWindow(ApplicationContext& context, std::string_view form_name, std::string title,
                                     std::string_view table_name, const FieldList* fields, InvoiceListSetup setup)
    : ListWindow(context, form_name, std::move(title), table_name, fields, "InvoiceDateInvoiceNoDESC"),
      setup_(std::move(setup)) {
  SetKeyFields(setup_.key_field);
  SetVisibleRows(11);
  SetEntryForm(setup_.entry_form);
  DeleteLinesWith(setup_.lines_table, setup_.key_field);
  AddRecordsCommand(
      "&Copy", [this] { Copy(); }, {}, true);
  AddRecordsCommand("&Post...", [this] { RunPosting(); });
  mnuOutstanding = AddViewMark({"&Outstanding", "Ctrl+O", "Outstanding", "(Owing <> 0)"});
  UseFilterDialog(setup_.filter_caption, [this](FilterDialog& filter) {
    filter.AddLookupList("Currency:", "CurrencyID", setup_.currencies);
    filter.AddLookupList(setup_.party_label, setup_.party_field, setup_.parties);
    filter.AddRadioGroup("Posted", {{"Yes", "(Posted = true)"}, {"No", "(Posted <> true)"}, {"All", ""}}, 2);
    filter.SetTermOrder({setup_.party_field, "CurrencyID", "Posted"});
  });
  mnuParty = AddViewCommand(
      setup_.party_command, [this] { OpenParty(); }, {}, true);
  const InvoicePaymentsFollower& follower = setup_.payments;
  mnuPayments = AddFollower(follower.command, follower.access, [this]() -> FollowerWindow& {
    const InvoicePaymentsFollower& paid = setup_.payments;
    auto& window =
        NewWindow<FollowerWindow>(*this, paid.form, paid.table, paid.fields, setup_.key_field, paid.index_fields);
    window.SetCaption(paid.title);
    window.SetColumns({Column("ChequeNo", 70, "Cheque no."), Column(paid.date_field, 70, "Date", true),
                       Column("PaymentAmount", 88, "Payment"), Column("ChequeAmount", 88, "Cheque Total")},
                      3);
    window.SetCaptionText(
        [this] { return setup_.payments.title + " for invoice " + Table().FieldByName("InvoiceNo").AsString(); });
    return window;
  });
  mnuPhoneAndMail = AddPhoneAndMail(setup_.party_name_field, "Phone", "EMail");
  UsePosting(setup_.posting_form, kVoucherPostingForm);
}

void InvoiceListWindow::Copy() {
  if (!Table().Active() || Table().IsEmpty()) return;
  CopyIntoNewWindow(Table().FieldByName(setup_.key_field).AsInteger());
}

void InvoiceListWindow::OpenParty() {
  if (!Table().Active() || Table().IsEmpty()) return;
  const platform::TField& party = Table().FieldByName(setup_.party_field);
  if (party.IsNull()) return;
  OpenSource(Context(), setup_.party_form, setup_.party_access, platform::Variant(party.AsInteger()));
}

std::string InvoiceListWindow::DeleteQuestion() {
  return "Delete invoice '" + Table().FieldByName("InvoiceNo").AsString() + "'?";
}

std::string InvoiceListWindow::DeleteRefusal(const std::string& reason) {
  return "Unable to delete invoice '" + Table().FieldByName("InvoiceNo").AsString() + "'...\r" + reason;
}

void InvoiceListWindow::CheckDelete() {
  // The list's delete reads the row again under its record lock before the checks run: another
  // copy may have posted it.
  const platform::TField& posted = Table().FieldByName("Posted");
  if (!posted.IsNull() && posted.AsBoolean()) throw std::runtime_error(DeleteRefusal("It has already been posted"));
}

}  // namespace kestal
