// What the currency and tax windows and lists share: a named record with a rate and ledger
// accounts, entered on pages with OK and Cancel, keyed by a drawn ID whose name must be unique.
#pragma once

#include <QFormLayout>
#include <memory>
#include <string>

#include "app/kit/command_table.h"
#include "app/kit/entry_window.h"
#include "app/kit/list_window.h"
#include "app/ledger/currencies_taxes/account_slots.h"
#include "platform/ui/application.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/range_controls.h"

namespace kestal {

class AccountEntryWindow : public EntryWindow {
  Q_OBJECT

 public:
  // `commands` opens the account list from the account buttons (nullptr: they open nothing).
  AccountEntryWindow(ApplicationContext& context, std::string_view form_name, std::string_view caption,
                     std::string_view table_name, const CommandTable* commands);

  platform::PageControl* pages = nullptr;
  platform::DBEdit* name = nullptr;
  platform::DBEdit* rate = nullptr;
  AccountSlots accounts;

 protected:
  // An edit bound to a header field, added to `form` under `caption`.
  platform::DBEdit* AddEdit(QWidget* parent, QFormLayout* form, const char* caption, const char* field,
                            const char* object);
  // The OK and Cancel buttons, the drawn key `key_field` (its violation focuses the name), the
  // checks, the caption kept current and the first page shown with the name focused.
  void FinishWindow(const char* key_field, const char* violation_message);

  virtual void SaveChecks() = 0;
  virtual void UpdateCaption() = 0;
};

class AccountEntryList : public ListWindow {
  Q_OBJECT

 public:
  AccountEntryList(ApplicationContext& context, std::string_view form_name, std::string title,
                   std::unique_ptr<cairn::TCairnTable> table, const CommandTable* commands)
      : ListWindow(context, form_name, std::move(title), std::move(table)), commands_(commands) {}

 protected:
  template <class Window>
  Window& MakeWindow(Window*& last_entry) {
    last_entry = &platform::Application::Instance().CreateForm<Window>(Context(), commands_);
    return *last_entry;
  }
  // "Delete '<name>'?" from the selected record's `name_field`.
  std::string DeleteNamed(const char* name_field);

 private:
  const CommandTable* commands_;
};

// A list grid column; `centred` centres its cells and title.
platform::GridColumn ListColumn(std::string field_name, std::string title, int width, bool centred = false);

// A new table on `table_name` ordered by `index_name`.
std::unique_ptr<cairn::TCairnTable> IndexedTable(ApplicationContext& context, const char* table_name,
                                                 const char* index_name);

}  // namespace kestal
