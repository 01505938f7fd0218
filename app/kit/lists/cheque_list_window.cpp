/*
 * Adds reconciling and cheque filtering to a document list. The constructor wires the commands and
 * the filter dialog, whose choices reach the list by two ways: party and posted state as filter
 * text, currency as a function run on each row against the party table. Toggling writes the flag
 * straight to the current row, and the menu mark is reread from that row rather than kept as state
 * of its own.
 */
#include "app/kit/lists/cheque_list_window.h"

#include <QMenu>
#include <memory>
#include <utility>

#include "app/kit/core/filter_text.h"
#include "app/kit/core/posting_rows.h"
#include "app/kit/lists/filter_dialog.h"
#include "platform/dataset/dataset_state.h"
#include "platform/ui/application.h"

namespace kestal {

namespace {

// The cheques whose party keeps `currency` (see the file comment).
RecordTest PartyCurrencyTest(ApplicationContext& context, const ChequeListSetup& setup, int32_t currency) {
  // Copies of the returned function share this one table, which lives until the last copy goes.
  // The first row tested opens it, and later rows find it open.
  auto parties = std::shared_ptr<cairn::TCairnTable>(context.NewTable(setup.parties.table));
  return [parties, field = setup.parties.key_field, currency](platform::TDataSet& cheque) {
    try {
      if (!parties->Active()) parties->Open();
      const platform::Variant found =
          parties->Lookup(field, platform::Variant(IntegerIn(cheque.FieldByName(field))), "CurrencyID");
      // With currency 2 chosen, a party whose CurrencyID is 2 passes, while one with 3 or an empty
      // CurrencyID does not.
      return !found.IsNullOrEmpty() && found.AsInteger() == currency;
    } catch (const std::exception&) {
      return true;
    }
  };
}

}  // namespace

ChequeListWindow::ChequeListWindow(ApplicationContext& context, std::string_view form_name, std::string title,
                                   std::string_view table_name, const FieldList* fields, std::string_view index_name,
                                   DocumentListSetup documents, ChequeListSetup setup)
    : DocumentListWindow(context, form_name, std::move(title), table_name, fields, index_name, std::move(documents)),
      setup_(std::move(setup)) {
  mnuReconciled = AddRecordsCommand(
      "&Reconciled", [this] { ToggleReconciled(); }, {}, true);
  mnuReconciled->SetChecked(false);
  mnuOutstanding = AddViewMark({"&Outstanding", "Ctrl+O", "Outstanding", "(Reconciled <> true)"});
  UseFilterDialog(setup_.filter_caption, [this](FilterDialog& filter) {
    if (setup_.currency_first) filter.AddLookupList("Currency:", "CurrencyID", setup_.currencies);
    filter.AddLookupList(setup_.parties.what + ":", setup_.parties.key_field, setup_.parties);
    if (!setup_.currency_first) filter.AddLookupList("Currency:", "CurrencyID", setup_.currencies);
    filter.AddRadioGroup("Posted", {{"Yes", "(Posted = true)"}, {"No", "(Posted <> true)"}, {"All", ""}}, 2);
    // Cheques keep no currency: the currency is a test of each row, never a term of the text.
    filter.SetViewBuilder([this](const FilterDialog& dialog) {
      const std::string& party_field = setup_.parties.key_field;
      const int32_t party = dialog.Key(party_field);
      const std::string text =
          JoinFilterTerms({party != 0 ? FilterTerm(party_field, party) : "", dialog.Term("Posted")});
      // A currency chosen alone leaves the text empty, so its key is checked too; otherwise the
      // filter would count as off.
      return ListView{.filter_on = !text.empty() || dialog.Key("CurrencyID") != 0, .filter_text = text};
    });
    filter.SetRecordFilter([this, &filter]() -> RecordTest {
      const int32_t currency = filter.Key("CurrencyID");
      // Key 0 means no currency is chosen, and the empty test then spares a party lookup for each
      // row.
      return currency == 0 ? RecordTest{} : PartyCurrencyTest(Context(), setup_, currency);
    });
  });
  // The Reconciled mark follows the current cheque whenever a menu holding it shows.
  for (QObject* holder : mnuReconciled->associatedObjects()) {
    // The item also sits on holders that are not menus, such as a tool bar, and these have no
    // aboutToShow to connect to.
    if (auto* menu = qobject_cast<QMenu*>(holder)) {
      QObject::connect(menu, &QMenu::aboutToShow, mnuReconciled,
                       [this] { platform::RunHandler([this] { ShowReconciled(); }); });
    }
  }
}

void ChequeListWindow::ShowReconciled() {
  cairn::TCairnTable& cheques = Table();
  mnuReconciled->SetChecked(cheques.Active() && !cheques.IsEmpty() && cheques.FieldByName("Reconciled").AsBoolean());
}

void ChequeListWindow::ToggleReconciled() {
  cairn::TCairnTable& cheques = Table();
  if (!cheques.Active() || cheques.IsEmpty() || cheques.FieldByName(KeyFields()).IsNull()) return;
  cheques.Edit();
  try {
    cheques.FieldByName("Reconciled").SetAsBoolean(!cheques.FieldByName("Reconciled").AsBoolean());
    cheques.Post();
  } catch (...) {
    // A failed Post can leave the row in edit state. Cancelling drops the flipped flag, and the
    // rethrow still reports the error.
    if (platform::IsEditing(cheques.State())) cheques.Cancel();
    throw;
  }
  cheques.FlushBuffers();
  ShowReconciled();
}

}  // namespace kestal
