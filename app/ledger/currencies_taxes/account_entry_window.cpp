#include "app/ledger/currencies_taxes/account_entry_window.h"

#include "app/ledger/ledger_fields.h"

namespace kestal {

AccountEntryWindow::AccountEntryWindow(ApplicationContext& context, std::string_view form_name,
                                       std::string_view caption, std::string_view table_name, const FieldList& fields)
    : EntryWindow(context, form_name, caption, table_name, &fields), accounts(AddLookupSlots(AccountLookups())) {}

platform::DBEdit* AccountEntryWindow::AddEdit(QFormLayout* form, const char* caption, const char* field,
                                              const char* object) {
  platform::DBEdit* control = AddField(form, caption, field);
  control->setObjectName(object);
  return control;
}

void AccountEntryWindow::FinishWindow(const char* key_field, const char* violation_message) {
  ContentLayout()->addWidget(pages);
  AddOkCancelRow();
  SetKey(key_field, name, violation_message);
  DrawKeyOnSave(key_field);
  OnSaveChecks.Add([this] { SaveChecks(); });
  HeaderSourceEvents().DataChange.Add([this](platform::TField*) { UpdateCaption(); });
  OnShow.Add([this] {
    pages->SetActivePageIndex(0);
    name->setFocus();
  });
  UpdateCaption();
}

std::string DeleteNamed(const ListWindow& list, const char* name_field) {
  return "Delete '" + list.Table().FieldByName(name_field).AsString() + "'?";
}

}  // namespace kestal
