// The bank list ("Banks") and the bank window.
//
// A bank is a name, the currency its money is kept in and the ledger account that carries it;
// payables cheques and receivables payments name the bank they are drawn on or deposited to.
// The window asks for the name, the currency and the account, in that order, and both must still
// exist when it saves. Once a cheque has been written on a bank its currency is frozen (the
// cheque's amount is in it); payments received do not freeze it. A new bank's key is the largest
// + 1, drawn again when another copy saved that key meanwhile, so two copies adding banks at
// once both save. A bank that a cheque or a payment names cannot be deleted.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/kit/controls/lookup_source.h"
#include "app/kit/core/record_references.h"
#include "app/kit/lists/master_list.h"
#include "app/kit/reports/report_design.h"
#include "app/ledger/currencies_taxes/account_entry_window.h"
#include "engine/components/cairn_table.h"
#include "platform/dataset/data_source.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_lookup_combo.h"

namespace kestal {

// The rows that keep a bank from being deleted, in the order they are checked.
const std::vector<RecordReference>& BankReferences();

// "Currency cannot be changed... \rAP cheque(s) already exist"
extern const char* const kCurrencyFrozen;

class BankWindow : public AccountEntryWindow {
  Q_OBJECT

 public:
  explicit BankWindow(ApplicationContext& context);

  platform::DBLookupComboBox& Currency() const { return *currency_; }
  platform::SpeedButton& CurrencyButton() const { return *currency_button_; }

 private:
  void SaveChecks() override;
  // A bank with cheques keeps its currency.
  void RefuseCurrencyChange();
  QWidget* CurrencyRow(QWidget* parent);

  LookupSource currencies_;  // the list's, by name
  platform::DBLookupComboBox* currency_ = nullptr;
  platform::SpeedButton* currency_button_ = nullptr;
};

class BanksList : public MasterList<BankWindow> {
  Q_OBJECT

 public:
  explicit BanksList(ApplicationContext& context);

  // "&Bank Book": the bank book on the current bank, or on the company's default bank when the
  // list is empty.
  void OpenBankBook();

 protected:
  // The bank report reads its own query: nothing of the list goes with it.
  void PrintDesign(ReportDesign design) override;
};

// The bank list's report ("Banks"): every bank with its currency's name, by name.
ReportDesign BanksReport();

}  // namespace kestal
