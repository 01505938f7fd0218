/*
 * Gives a master window its ledger account slots on construction and, once the derived window has
 * built its fields, ties in that window's save checks.
 */
#include "app/ledger/currencies_taxes/account_entry_window.h"

#include "app/ledger/ledger_fields.h"

namespace kestal {

AccountEntryWindow::AccountEntryWindow(ApplicationContext& context, std::string_view form_name,
                                       std::string_view caption, std::string_view table_name, const FieldList& fields,
                                       std::string name_field)
    : MasterWindow(context, form_name, caption, table_name, &fields, std::move(name_field)),
      accounts(AddLookupSlots(AccountLookups())) {}

void AccountEntryWindow::FinishWindow(const char* key_field, const char* violation_message) {
  // SaveChecks is called at save time, so it reaches the derived window's version.
  OnSaveChecks.Add([this] { SaveChecks(); });
  Finish(key_field, name, violation_message);
}

}  // namespace kestal
