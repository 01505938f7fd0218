// The tax list ("Taxes") and the tax window ("Tax").
//
// A tax is the sales tax receivables invoices charge: a rate in percent (0 is refused, negative
// rates pass), a one-letter upper-case code printed on invoice lines, a description printed in
// the invoice footer and the ledger account it posts to, which must exist. A tax any row still
// names cannot be deleted (delete_references.h).
#pragma once

#include <string>

#include "app/kit/lists/master_list.h"
#include "app/ledger/currencies_taxes/account_entry_window.h"

namespace kestal {

class TaxWindow : public AccountEntryWindow {
  Q_OBJECT

 public:
  explicit TaxWindow(ApplicationContext& context);

  platform::DBEdit* code = nullptr;
  platform::DBEdit* description = nullptr;

 private:
  void SaveChecks() override;
};

class TaxesList : public MasterList<TaxWindow> {
  Q_OBJECT

 public:
  explicit TaxesList(ApplicationContext& context);

 protected:
  void CheckDelete() override;
};

}  // namespace kestal
