#include "app/ledger/currencies_taxes/account_entry_window.h"

#include <QHBoxLayout>

#include "platform/ui/controls.h"

namespace kestal {

AccountEntryWindow::AccountEntryWindow(ApplicationContext& context, std::string_view form_name,
                                       std::string_view caption, std::string_view table_name,
                                       const CommandTable* commands)
    : EntryWindow(context, form_name, caption, context.NewTable(table_name)), accounts(*this, commands) {}

platform::DBEdit* AccountEntryWindow::AddEdit(QWidget* parent, QFormLayout* form, const char* caption,
                                              const char* field, const char* object) {
  auto* control = new platform::DBEdit(parent);
  control->setObjectName(object);
  control->SetDataSource(&HeaderSource());
  control->SetDataField(field);
  form->addRow(caption, control);
  return control;
}

void AccountEntryWindow::FinishWindow(const char* key_field, const char* violation_message) {
  ContentLayout()->addWidget(pages);

  auto* buttons = new QHBoxLayout;
  auto* ok = new platform::Button("&OK", this);
  auto* cancel = new platform::Button("&Cancel", this);
  ok->OnClick = [this] { Save(); };
  cancel->OnClick = [this] {
    CancelEdits();
    Close();
  };
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  ContentLayout()->addLayout(buttons);

  SetKey(key_field, name, violation_message);
  DrawKeyOnSave(key_field);
  OnSaveChecks.Add([this] { SaveChecks(); });
  accounts.OnRecordChange = [this] { UpdateCaption(); };
  OnShow.Add([this] {
    pages->SetActivePageIndex(0);
    name->setFocus();
  });
  UpdateCaption();
}

std::string AccountEntryList::DeleteNamed(const char* name_field) {
  return "Delete '" + Table().FieldByName(name_field).AsString() + "'?";
}

platform::GridColumn ListColumn(std::string field_name, std::string title, int width, bool centred) {
  platform::GridColumn column;
  column.field_name = std::move(field_name);
  column.title = std::move(title);
  column.width = width;
  if (centred) {
    column.alignment = platform::taCenter;
    column.title_alignment = platform::taCenter;
  }
  return column;
}

std::unique_ptr<cairn::TCairnTable> IndexedTable(ApplicationContext& context, const char* table_name,
                                                 const char* index_name) {
  auto table = context.NewTable(table_name);
  table->SetIndexName(index_name);
  return table;
}

}  // namespace kestal
