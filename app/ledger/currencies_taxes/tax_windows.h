// The tax list ("Taxes") and the tax window ("Tax").
//
// A tax is the sales tax receivables invoices charge: a rate in percent (0 is refused, negative
// rates pass), a one-letter upper-case code printed on invoice lines, a description printed in
// the invoice footer and the ledger account it posts to, which must exist. A tax any row still
// names cannot be deleted (delete_references.h).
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

class TaxWindow : public EntryWindow {
  Q_OBJECT

 public:
  // `commands` opens the account list from the account buttons (nullptr: they open nothing).
  explicit TaxWindow(ApplicationContext& context, const CommandTable* commands = nullptr);

  platform::PageControl* pages = nullptr;
  platform::DBEdit* name = nullptr;
  platform::DBEdit* rate = nullptr;
  platform::DBEdit* code = nullptr;
  platform::DBEdit* description = nullptr;
  AccountSlots accounts;

 private:
  void SaveChecks();
  void UpdateCaption();
};

class TaxesList : public ListWindow {
  Q_OBJECT

 public:
  explicit TaxesList(ApplicationContext& context, const CommandTable* commands = nullptr);
  TaxWindow* last_entry = nullptr;

 protected:
  EntryWindow& MakeEntryWindow() override;
  std::string DeleteQuestion() override;
  void CheckDelete() override;
  void PrintList() override;

 private:
  const CommandTable* commands_;
};

}  // namespace kestal
