#include "app/kit/lists/document_list_window.h"

#include <stdexcept>
#include <utility>

#include "app/kit/core/filter_text.h"
#include "app/kit/core/posting_rows.h"
#include "app/kit/core/record_references.h"
#include "platform/ui/application.h"

namespace kestal {

DocumentListWindow::DocumentListWindow(ApplicationContext& context, std::string_view form_name, std::string title,
                                       std::string_view table_name, const FieldList* fields,
                                       std::string_view index_name, DocumentListSetup setup)
    : ListWindow(context, form_name, std::move(title), table_name, fields, index_name),
      form_name_(form_name),
      setup_(std::move(setup)) {
  SetKeyFields(setup_.lines.key_field);
  SetVisibleRows(setup_.visible_rows);
  SetEntryForm(setup_.entry_form);
  DeleteLinesWith(setup_.lines.table, setup_.lines.key_field);
  if (setup_.copy) {
    AddRecordsCommand(
        "&Copy", [this] { Copy(); }, {}, true);
  }
  if (!setup_.posting.form.empty()) {
    AddRecordsCommand(
        "&Post...", [this] { RunPosting(); }, {}, setup_.posting.on_tool_bar);
    UsePosting(setup_.posting.form, setup_.posting.then);
  }
}

void DocumentListWindow::TakenFromOrders(std::function<void(int32_t order_id)> recount) {
  recount_order_ = std::move(recount);
  TableEvents().AfterDelete.Add([this](platform::TDataSet&) {
    const int32_t order = std::exchange(deleted_order_, 0);
    if (order > 0) recount_order_(order);
  });
}

void DocumentListWindow::TakeArguments(const WindowArguments& arguments) {
  if (!recount_order_ || !arguments.Has("OrderID")) {
    ListWindow::TakeArguments(arguments);
    return;
  }
  SetFilterOn(FilterTerm("OrderID", platform::Variant(arguments.Get("OrderID").AsInteger())));
}

void DocumentListWindow::Copy() {
  if (!Table().Active() || Table().IsEmpty()) return;
  const platform::TField& key = Table().FieldByName(setup_.lines.key_field);
  if (key.IsNull()) return;
  CopyIntoNewWindow(key.AsInteger());
}

void DocumentListWindow::AddPartyCommand(PartyCommand party) {
  party_ = std::move(party);
  mnuParty = AddViewCommand(
      party_.caption, [this] { OpenParty(); }, {}, true);
}

void DocumentListWindow::AddPartyPhoneAndMail() {
  mnuPhoneAndMail = AddPhoneAndMail(party_.name_field, "Phone", "EMail");
}

void DocumentListWindow::OpenParty() {
  if (!Table().Active() || Table().IsEmpty()) return;
  const platform::TField& party = Table().FieldByName(party_.key_field);
  if (party.IsNull()) return;
  OpenSource(Context(), party_.form, party_.access, platform::Variant(party.AsInteger()));
}

void DocumentListWindow::UseDocumentFind(DocumentFindSetup find) {
  find.form_name = form_name_ + "Find";
  SetFindMaker([this, find = std::move(find)]() -> FindDialog& {
    return platform::Application::Instance().CreateForm<DocumentFindDialog>(*this, find);
  });
}

std::string DocumentListWindow::NumberText() const { return Table().FieldByName(setup_.name.number_field).AsString(); }

std::string DocumentListWindow::DeleteQuestion() { return "Delete " + setup_.name.word + " '" + NumberText() + "'?"; }

std::string DocumentListWindow::DeleteRefusal(std::string_view reason) const {
  return kestal::DeleteRefusal(NumberText(), reason, setup_.name.word);
}

void DocumentListWindow::CheckDelete() {
  // The list's delete reads the row again under its record lock before the checks run: another
  // copy may have posted it.
  if (BooleanIn(Table().FieldByName("Posted"))) throw std::runtime_error(DeleteRefusal("It has already been posted"));
  if (recount_order_) deleted_order_ = IntegerIn(Table().FieldByName("OrderID"));
}

}  // namespace kestal
