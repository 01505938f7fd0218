// The New Company Wizard's pages and buttons.
#include "app/shell/company/getting_started_form.h"

#include <QDoubleValidator>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QVBoxLayout>
#include <charconv>
#include <chrono>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/ui/application.h"

namespace kestal {

namespace {

// Serves only as the suggested fiscal year, which the user can overwrite.
int CurrentYear() {
  const std::chrono::year_month_day today{std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now())};
  return static_cast<int>(today.year());
}

// A heading and a grid of captioned edits: one page of the wizard.
class PageBuilder {
 public:
  // Qt takes ownership of the layouts and widgets through `page`, so the builder holds plain
  // pointers and may go away once its page is filled.
  PageBuilder(QWidget* page, std::string_view heading) : grid_(new QGridLayout) {
    auto* column = new QVBoxLayout(page);
    auto* title = new platform::Label(heading, page);
    QFont font = title->font();
    font.setBold(true);
    title->setFont(font);
    column->addWidget(title);
    column->addLayout(grid_);
    column->addStretch();
    page_ = page;
  }

  platform::Edit* AddEdit(std::string_view caption, int max_length, std::string_view hint = {}) {
    auto* label = new platform::Label(caption, page_);
    auto* edit = new platform::Edit(page_);
    edit->SetMaxLength(max_length);
    if (!hint.empty()) edit->SetHint(hint);
    label->SetFocusControl(edit);
    // An empty grid already reports one row, so the first edit lands in row 1 and each further one
    // in the row below the last.
    const int row = grid_->rowCount();
    grid_->addWidget(label, row, 0);
    grid_->addWidget(edit, row, 1);
    return edit;
  }

 private:
  QWidget* page_;
  QGridLayout* grid_;
};

}  // namespace

// The database is kept by reference and must outlive the wizard. Nothing is written to it before
// Finish.
TfrmGettingStarted::TfrmGettingStarted(cairn::TCairnDatabase& database, std::string_view company_name,
                                       std::function<void()> refresh_company, QWidget* parent)
    : platform::Form("frmGettingStarted", platform::FormKind::kDialog, parent),
      database_(database),
      refresh_company_(std::move(refresh_company)) {
  SetCaption("New Company Wizard");
  // All four pages share one layout, and ShowPage hides all but one. The loop variable is a
  // reference to the pointer, so the array itself is filled.
  for (QWidget*& page : pages_) {
    page = new QWidget(this);
    ContentLayout()->addWidget(page);
  }

  PageBuilder company(pages_[0], "Please enter your company information...");
  company_name_ = company.AddEdit("Company Name:", 40);
  fiscal_year_ =
      company.AddEdit("Fiscal Year:", 4, "Current Fiscal Year: the calendar year of your last fiscal period");
  // Holds typing to whole numbers of up to four digits; the page's own check follows when Next is
  // clicked.
  fiscal_year_->setValidator(new QIntValidator(0, 9999, fiscal_year_));
  address_[0] = company.AddEdit("Address:", 35);
  address_[1] = company.AddEdit("", 35);
  address_[2] = company.AddEdit("", 35);

  PageBuilder currency(pages_[1], "Your main bank account is...");
  bank_name_ = currency.AddEdit("Bank Name:", 40);
  currency_name_ = currency.AddEdit("Currency:", 20);

  PageBuilder tax(pages_[2], "Sales tax you collect (if applicable)...");
  tax_name_ = tax.AddEdit("Tax Name:", 20, "Tax Name  (example: GST or VAT)");
  tax_rate_ = tax.AddEdit("Rate %:", 0, "Tax Rate %  (example: 7)");
  tax_rate_->setValidator(new QDoubleValidator(tax_rate_));

  auto* finish = new QVBoxLayout(pages_[3]);
  for (const std::string& text :
       {"You have now entered all the basic information to begin using " + platform::Application::Instance().Title() +
            ".",
        std::string("A sample chart of accounts will now be added. You can add, modify, or delete GL accounts to suit "
                    "the needs of your company. "),
        std::string("You can also add more bank accounts, currencies, and taxes.  See on-line Help.")}) {
    auto* label = new platform::Label(text, pages_[3]);
    label->setWordWrap(true);
    finish->addWidget(label);
  }
  finish->addStretch();

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  back_ = new platform::Button("< &Back", this);
  next_ = new platform::Button("&Next >", this);
  cancel_ = new platform::Button("Cancel", this);
  next_->SetDefaultButton(true);
  // Cancel closes the wizard through its modal result alone, with no handler, so nothing typed is
  // kept.
  cancel_->SetModalResult(platform::mrCancel);
  cancel_->SetCancelButton(*this);
  back_->OnClick = [this] { btnBackClick(); };
  next_->OnClick = [this] { btnNextClick(); };
  buttons->addWidget(back_);
  buttons->addWidget(next_);
  buttons->addWidget(cancel_);
  ContentLayout()->addLayout(buttons);

  // What the new company record and currency start with until the user changes them.
  company_name_->SetText(company_name);
  fiscal_year_->SetText(std::to_string(CurrentYear()));
  currency_name_->SetText("US Dollars");

  // Repeated when the window is shown, so that the focus is set on a window that is really there
  // and the wizard begins at its first page.
  OnShow.Add([this] { ShowPage(NewCompanyPage::kCompany); });
  ShowPage(NewCompanyPage::kCompany);
}

namespace {

// The page `steps` pages on from `page`, in the order the pages are shown.
NewCompanyPage PageAfter(NewCompanyPage page, int steps) {
  // Relies on the enum values being consecutive in the order shown. The range is not checked:
  // callers must not step on from the last page or back from the first.
  return static_cast<NewCompanyPage>(static_cast<int>(page) + steps);
}

}  // namespace

// Collects the boxes of every page, hidden ones too, so the same answers serve the check of one
// page and the final writing.
NewCompanyAnswers TfrmGettingStarted::Answers() const {
  NewCompanyAnswers answers;
  answers.company_name = company_name_->Text();
  const std::string year = fiscal_year_->Text();
  int value = 0;
  // from_chars reports a failure instead of throwing. "2024" gives 2024; an empty or unreadable
  // box leaves the fiscal year as NewCompanyAnswers starts it.
  if (!year.empty() && std::from_chars(year.data(), year.data() + year.size(), value).ec == std::errc()) {
    answers.fiscal_year = value;
  }
  for (int line = 0; line < 3; ++line) answers.address_lines[line] = address_[line]->Text();
  answers.bank_name = bank_name_->Text();
  answers.currency_name = currency_name_->Text();
  answers.tax_name = tax_name_->Text();
  bool ok = false;
  const double rate = QLocale::c().toDouble(tax_rate_->text(), &ok);
  // An empty box does not parse and counts as 0, so a company that collects no sales tax can leave
  // the rate blank.
  answers.tax_rate = ok ? rate : 0;
  return answers;
}

void TfrmGettingStarted::ShowPage(NewCompanyPage page) {
  page_ = page;
  // The page's enum value is also its index in pages_, and again in the list of first boxes below.
  // The page is made visible before it gets the focus, which a hidden box could not take.
  for (int index = 0; index < 4; ++index) pages_[index]->setVisible(index == static_cast<int>(page));
  back_->setEnabled(page != NewCompanyPage::kCompany);
  // Set on every change of page, so going back from the last page turns Finish into Next again.
  next_->SetCaption(page == NewCompanyPage::kFinish ? "&Finish" : "&Next >");
  // Each page starts in its first box; the last, which has none, on Finish.
  QWidget* const first[4] = {company_name_, bank_name_, tax_name_, next_};
  first[static_cast<int>(page)]->setFocus();
}

// Returns null for a value that has no box, and the caller then leaves the focus where it is.
platform::Edit* TfrmGettingStarted::EditOf(NewCompanyEdit edit) {
  using enum NewCompanyEdit;
  const std::pair<NewCompanyEdit, platform::Edit*> edits[] = {
      {kCompanyName, company_name_},   {kFiscalYear, fiscal_year_}, {kBankName, bank_name_},
      {kCurrencyName, currency_name_}, {kTaxName, tax_name_},       {kTaxRate, tax_rate_}};
  for (const auto& [which, box] : edits) {
    if (which == edit) return box;
  }
  return nullptr;
}

void TfrmGettingStarted::btnNextClick() {
  const NewCompanyAnswers answers = Answers();
  // Checks only the page being left. That is enough, because every page lies behind a Next:
  // whoever goes back and changes something passes the checks again on the way forward.
  const PageRefusal refusal = CheckNewCompanyPage(page_, answers);
  if (!refusal.message.empty()) {
    // The box gets the focus before the throw, since the exception ends the click. The page stays
    // as it is, with the cursor where the correction belongs.
    if (platform::Edit* edit = EditOf(refusal.edit)) edit->setFocus();
    throw std::runtime_error(refusal.message);
  }
  if (page_ != NewCompanyPage::kFinish) {
    ShowPage(PageAfter(page_, +1));
    return;
  }
  // A failure here has written nothing: the message is shown and the wizard stays open.
  WriteNewCompany(database_, answers);
  // Runs after the company is written and before the wizard closes, so the caller can show the new
  // record; an empty function is allowed.
  if (refresh_company_) refresh_company_();
  SetModalResult(platform::mrOk);
}

void TfrmGettingStarted::btnBackClick() {
  // Nothing is checked on the way back, so a half-filled page can be left. The condition keeps the
  // step from going below the first page.
  if (page_ != NewCompanyPage::kCompany) ShowPage(PageAfter(page_, -1));
}

bool RunNewCompanyWizard(cairn::TCairnDatabase& database, std::string_view company_name,
                         std::function<void()> refresh_company) {
  TfrmGettingStarted wizard(database, company_name, std::move(refresh_company));
  // True only after Finish has written the company; cancelling gives false.
  return wizard.ShowModal() == platform::mrOk;
}

}  // namespace kestal
