// "Your Company": the company record's settings on four pages (general, payables options,
// default accounts, notes), and the year end: the ledger's close (the "frmYearEnd" window of the
// window registry) followed, once confirmed, by moving the company's years forward.
//
// The fiscal year is frozen as soon as the company holds vouchers, invoices or ledger history;
// only the year end moves it then.
#pragma once

#include <memory>
#include <string_view>

#include "app/kit/command_table.h"
#include "app/kit/entry_window.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_lookup_combo.h"

class QGridLayout;
class QTabWidget;

namespace kestal {

class TfrmCompany : public EntryWindow {
  Q_OBJECT

 public:
  // `windows` makes the year-end window; without it, or without that window, the button does
  // nothing.
  TfrmCompany(ApplicationContext& context, const CommandTable* windows);
  ~TfrmCompany() override;

  QTabWidget& Pages() { return *pages_; }
  platform::DBEdit& CompanyNameEdit() { return *company_name_; }
  platform::DBEdit& FiscalYearEdit() { return *fiscal_year_; }
  // The default account number edits: 0 sales, 1 cost of goods sold, 2 inventory.
  platform::Edit& AccountEdit(int index) { return *accounts_[index].edit; }
  platform::Button& YearEndButton() { return *year_end_; }
  platform::SpeedButton& AccountListButton(int index) { return *accounts_[index].list; }
  platform::DBLookupComboBox& AccountCombo(int index) { return *accounts_[index].combo; }
  platform::SpeedButton& CurrencyListButton() { return *currency_list_; }
  platform::Button& OkButton() { return *ok_; }
  platform::Button& CancelButton() { return *cancel_; }

  void btnYearEndClick();
  // The list behind a look-up ("frmGLAccounts", "frmCurrencies"), opened through the registry
  // after its access check and positioned on the record the company names.
  void OpenLookupList(const char* form, const char* flag, const char* refusal, const char* id_field);

 private:
  struct DefaultAccount {
    const char* id_field;
    platform::Edit* edit = nullptr;
    platform::DBLookupComboBox* combo = nullptr;
    platform::SpeedButton* list = nullptr;
  };
  platform::DBEdit* AddEdit(QWidget* page, QGridLayout* grid, std::string_view caption, const char* field,
                            int column = 1);
  void AccountExit(DefaultAccount& account);
  std::string AccountNumber(const platform::TField& id);
  void DataChanged();

  const CommandTable* windows_;
  std::unique_ptr<cairn::TCairnTable> accounts_table_;
  platform::TDataSource accounts_source_;
  std::unique_ptr<cairn::TCairnTable> currencies_;
  platform::TDataSource currencies_source_;
  bool year_end_in_progress_ = false;
  QTabWidget* pages_ = nullptr;
  platform::DBEdit* company_name_ = nullptr;
  platform::DBEdit* fiscal_year_ = nullptr;
  DefaultAccount accounts_[3] = {{"DfltSalesGLAccountID"}, {"DfltCOGSGLAccountID"}, {"DfltInventoryGLAccountID"}};
  platform::Button* year_end_ = nullptr;
  platform::SpeedButton* currency_list_ = nullptr;
  platform::Button* ok_ = nullptr;
  platform::Button* cancel_ = nullptr;
};

}  // namespace kestal
