// The currency list ("Currencies") and the currency window ("Currency").
//
// A currency's rate and its six ledger accounts are what payables and receivables post documents
// in that currency with. The payables, receivables and both discount accounts are required and
// must exist; the gain-or-loss account is required once a rate other than 0 is entered; the
// write-off account may stay empty. A currency any row still names cannot be deleted
// (delete_references.h).
#pragma once

#include <string>

#include "app/kit/lists/master_list.h"
#include "app/ledger/currencies_taxes/account_entry_window.h"

namespace kestal {

class CurrencyWindow : public AccountEntryWindow {
  Q_OBJECT

 public:
  explicit CurrencyWindow(ApplicationContext& context);

 private:
  void SaveChecks() override;
};

class CurrenciesList : public MasterList<CurrencyWindow> {
  Q_OBJECT

 public:
  explicit CurrenciesList(ApplicationContext& context);

 protected:
  void CheckDelete() override;
};

}  // namespace kestal
