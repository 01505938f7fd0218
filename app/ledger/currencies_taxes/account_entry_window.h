// What the currency and tax windows and lists share: a named record with a rate and ledger
// accounts, entered on pages with OK and Cancel, keyed by a drawn ID whose name must be unique.
#pragma once

#include <QFormLayout>
#include <memory>
#include <string>

#include "app/kit/core/field_formats.h"
#include "app/kit/entry/entry_window.h"
#include "app/kit/entry/lookup_slots.h"
#include "app/kit/lists/list_window.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/range_controls.h"

namespace kestal {

class AccountEntryWindow : public EntryWindow {
  Q_OBJECT

 public:
  AccountEntryWindow(ApplicationContext& context, std::string_view form_name, std::string_view caption,
                     std::string_view table_name, const FieldList& fields);

  platform::PageControl* pages = nullptr;
  platform::DBEdit* name = nullptr;
  platform::DBEdit* rate = nullptr;
  LookupSlots& accounts;

 protected:
  // An edit bound to a header field, added to `form` under `caption`.
  platform::DBEdit* AddEdit(QFormLayout* form, const char* caption, const char* field, const char* object);
  // The OK and Cancel buttons, the drawn key `key_field` (its violation focuses the name), the
  // checks, the caption kept current and the first page shown with the name focused.
  void FinishWindow(const char* key_field, const char* violation_message);

  virtual void SaveChecks() = 0;
  virtual void UpdateCaption() = 0;
};

// "Delete '<name>'?" from the list's current record's `name_field`.
std::string DeleteNamed(const ListWindow& list, const char* name_field);

}  // namespace kestal
