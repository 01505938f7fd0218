// What the currency, tax and bank windows share: a master named by one field, with a rate and
// ledger accounts, whose name a key clash focuses, and whose checks run before the save.
#pragma once

#include <QFormLayout>
#include <string>

#include "app/kit/core/field_formats.h"
#include "app/kit/entry/lookup_slots.h"
#include "app/kit/entry/master_window.h"
#include "platform/ui/db_controls.h"

namespace kestal {

class AccountEntryWindow : public MasterWindow {
  Q_OBJECT

 public:
  AccountEntryWindow(ApplicationContext& context, std::string_view form_name, std::string_view caption,
                     std::string_view table_name, const FieldList& fields, std::string name_field);

  platform::DBEdit* rate = nullptr;
  LookupSlots& accounts;

 protected:
  // The master's frame (MasterWindow::Finish) around the name, and the checks.
  void FinishWindow(const char* key_field, const char* violation_message);

  virtual void SaveChecks() = 0;
};

}  // namespace kestal
