// "Your Company": the company record's settings on four pages (general, payables options,
// default accounts, notes), and the year end: the ledger's close (the "frmYearEnd" window of the
// window registry) followed, once confirmed, by moving the company's years forward.
//
// The fiscal year is frozen as soon as the company holds vouchers, invoices or ledger history;
// only the year end moves it then.
#pragma once

#include <memory>
#include <string_view>

#include "app/kit/controls/dialog_buttons.h"
#include "app/kit/entry/entry_window.h"
#include "app/kit/entry/lookup_slots.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_lookup_combo.h"

class QGridLayout;
class QTabWidget;

namespace kestal {

class TfrmCompany : public EntryWindow {
  Q_OBJECT

 public:
  // The year-end button opens "frmYearEnd" of the window registry; without it the button does
  // nothing.
  explicit TfrmCompany(ApplicationContext& context);

  QTabWidget& Pages() { return *pages_; }
  platform::DBEdit& CompanyNameEdit() { return *company_name_; }
  platform::DBEdit& FiscalYearEdit() { return *fiscal_year_; }
  // The default account number edits: 0 sales, 1 cost of goods sold, 2 inventory.
  platform::Edit& AccountEdit(int index) { return accounts_.Box(kDefaultAccounts[index]); }
  platform::Button& YearEndButton() { return *year_end_; }
  platform::SpeedButton& AccountListButton(int index) { return accounts_.Button(kDefaultAccounts[index]); }
  platform::DBLookupComboBox& AccountCombo(int index) { return accounts_.List(kDefaultAccounts[index]); }
  platform::SpeedButton& CurrencyListButton() { return *currency_list_; }
  platform::Button& OkButton() { return *buttons_.ok; }
  platform::Button& CancelButton() { return *buttons_.cancel; }

  void btnYearEndClick();

 private:
  // The default accounts: sales, cost of goods sold, inventory.
  static constexpr const char* kDefaultAccounts[3] = {"DfltSalesGLAccountID", "DfltCOGSGLAccountID",
                                                      "DfltInventoryGLAccountID"};
  platform::DBEdit* AddEdit(QWidget* page, QGridLayout* grid, std::string_view caption, const char* field,
                            int column = 1);
  void DataChanged();

  LookupSlots& accounts_;
  platform::TDataSource currencies_source_;
  bool year_end_in_progress_ = false;
  QTabWidget* pages_ = nullptr;
  platform::DBEdit* company_name_ = nullptr;
  platform::DBEdit* fiscal_year_ = nullptr;
  platform::Button* year_end_ = nullptr;
  platform::SpeedButton* currency_list_ = nullptr;
  DialogButtons buttons_;
};

}  // namespace kestal
