// The currency list ("Currencies") and the currency window ("Currency").
//
// A currency's rate and its six ledger accounts are what payables and receivables post documents
// in that currency with. The payables, receivables and both discount accounts are required and
// must exist; the gain-or-loss account is required once a rate other than 0 is entered; the
// write-off account may stay empty. A currency any row still names cannot be deleted
// (delete_references.h).
#pragma once

#include <memory>
#include <string>

#include "app/kit/command_table.h"
#include "app/kit/entry_window.h"
#include "app/kit/list_window.h"
#include "app/ledger/currencies_taxes/account_slots.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/range_controls.h"

namespace kestal {

class CurrencyWindow : public EntryWindow {
  Q_OBJECT

 public:
  // `commands` opens the account list from the account buttons (nullptr: they open nothing).
  explicit CurrencyWindow(ApplicationContext& context, const CommandTable* commands = nullptr);

  platform::PageControl* pages = nullptr;
  platform::DBEdit* name = nullptr;
  platform::DBEdit* rate = nullptr;
  AccountSlots accounts;

 private:
  void SaveChecks();
  void UpdateCaption();
};

class CurrenciesList : public ListWindow {
  Q_OBJECT

 public:
  explicit CurrenciesList(ApplicationContext& context, const CommandTable* commands = nullptr);
  // The entry window Edit or New made last (for the callers that position it).
  CurrencyWindow* last_entry = nullptr;

 protected:
  EntryWindow& MakeEntryWindow() override;
  std::string DeleteQuestion() override;
  void CheckDelete() override;
  void PrintList() override;

 private:
  const CommandTable* commands_;
};

}  // namespace kestal
