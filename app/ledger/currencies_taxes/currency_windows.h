// The currency list ("Currencies") and the currency window ("Currency").
//
// A currency's rate and its six ledger accounts are what payables and receivables post documents
// in that currency with. The payables, receivables and both discount accounts are required and
// must exist; the gain-or-loss account is required once a rate other than 0 is entered; the
// write-off account may stay empty. A currency any row still names cannot be deleted
// (delete_references.h).
#pragma once

#include <string>

#include "app/ledger/currencies_taxes/account_entry_window.h"

namespace kestal {

class CurrencyWindow : public AccountEntryWindow {
  Q_OBJECT

 public:
  explicit CurrencyWindow(ApplicationContext& context);

 private:
  void SaveChecks() override;
  void UpdateCaption() override;
};

class CurrenciesList : public ListWindow {
  Q_OBJECT

 public:
  explicit CurrenciesList(ApplicationContext& context);
  // The entry window Edit or New made last (for the callers that position it).
  CurrencyWindow* last_entry = nullptr;

 protected:
  EntryWindow& MakeEntryWindow() override;
  std::string DeleteQuestion() override;
  void CheckDelete() override;
};

}  // namespace kestal
