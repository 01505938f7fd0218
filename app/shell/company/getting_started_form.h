// The New Company Wizard: shown after a company whose company table is empty was opened and
// the user logged in. Four pages ask for the company, the main bank and its currency, and an
// optional sales tax; Finish writes the new company's rows (new_company.h) all at once, and
// Cancel, or closing the window any other way, writes nothing, so the wizard comes again at the
// next opening.
#pragma once

#include <functional>
#include <string_view>

#include "app/shell/company/new_company.h"
#include "engine/components/cairn_database.h"
#include "platform/ui/controls.h"
#include "platform/ui/form.h"

class QWidget;

namespace kestal {

class TfrmGettingStarted : public platform::Form {
  Q_OBJECT

 public:
  // `company_name` is the name the company list knows the company by; `refresh_company` runs
  // after the rows were written, so the main window's company record shows them.
  TfrmGettingStarted(cairn::TCairnDatabase& database, std::string_view company_name,
                     std::function<void()> refresh_company, QWidget* parent = nullptr);

  NewCompanyPage Page() const { return page_; }
  // What the edits hold now, as Finish would write it.
  NewCompanyAnswers Answers() const;

  void btnNextClick();
  void btnBackClick();

  platform::Edit& CompanyNameEdit() { return *company_name_; }
  platform::Edit& FiscalYearEdit() { return *fiscal_year_; }
  platform::Edit& AddressEdit(int line) { return *address_[line]; }
  platform::Edit& BankNameEdit() { return *bank_name_; }
  platform::Edit& CurrencyNameEdit() { return *currency_name_; }
  platform::Edit& TaxNameEdit() { return *tax_name_; }
  platform::Edit& TaxRateEdit() { return *tax_rate_; }
  platform::Button& BackButton() { return *back_; }
  platform::Button& NextButton() { return *next_; }
  platform::Button& CancelButton() { return *cancel_; }

 private:
  void ShowPage(NewCompanyPage page);
  platform::Edit* EditOf(NewCompanyEdit edit);

  cairn::TCairnDatabase& database_;
  std::function<void()> refresh_company_;
  NewCompanyPage page_ = NewCompanyPage::kCompany;
  QWidget* pages_[4] = {};
  platform::Edit* company_name_ = nullptr;
  platform::Edit* fiscal_year_ = nullptr;
  platform::Edit* address_[3] = {};
  platform::Edit* bank_name_ = nullptr;
  platform::Edit* currency_name_ = nullptr;
  platform::Edit* tax_name_ = nullptr;
  platform::Edit* tax_rate_ = nullptr;
  platform::Button* back_ = nullptr;
  platform::Button* next_ = nullptr;
  platform::Button* cancel_ = nullptr;
};

// Shows the wizard modally; true when Finish wrote the new company.
bool RunNewCompanyWizard(cairn::TCairnDatabase& database, std::string_view company_name,
                         std::function<void()> refresh_company);

}  // namespace kestal
