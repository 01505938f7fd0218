// The New Company Wizard offscreen on a scratch company, its answers and message boxes scripted.
#include "app/shell/company/getting_started_form.h"

#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <string>
#include <vector>

#include "app/shell/company/company_test_support.h"
#include "platform/ui/modal.h"
#include "platform/ui/ui_test_support.h"

namespace kestal {
namespace {

using company_testing::Row;

// Drives the wizard through its edits and buttons and checks the page it stands on, the message
// boxes it raised and the rows left behind. Two tests build the form directly; the other three
// call RunNewCompanyWizard, where a scripted responder receives the modal dialog and plays the
// user. FillEveryPage supplies answers that pass the checks, which a test then spoils, changes or
// abandons. ExpectNothingWritten and the failed finish count rows in the tables listed here, so a
// table newly written by the wizard has to be added by hand.
const std::vector<std::string> kWrittenTables = {"Company", "Currency", "Bank", "GLAccnt", "Tax", "Warehse", "Carrier"};

class GettingStartedTest : public company_testing::ScratchCompanyTest {
 protected:
  // Fills the edits of all pages at once, whichever page is showing. The currency name is left to
  // the wizard's prefilled "US Dollars" and the address lines stay as they are.
  static void FillEveryPage(TfrmGettingStarted& wizard) {
    wizard.CompanyNameEdit().SetText("Hollow Pine Traders");
    wizard.FiscalYearEdit().SetText("2026");
    wizard.BankNameEdit().SetText("First Lake Bank");
    wizard.TaxNameEdit().SetText("GST");
    wizard.TaxRateEdit().SetText("7");
  }

  void ExpectNothingWritten() {
    for (const std::string& table : kWrittenTables) EXPECT_EQ(RowCount(table), 0) << table;
  }

  // Counts the runs of the refresh callback. The test framework builds a new fixture for each
  // test, so it starts at 0 there, but it adds up over the loop of the cancel test.
  int refreshed_ = 0;
};

// Spoils one edit of otherwise complete answers per case, so just one check can refuse. The tax
// cases rely on the other half staying filled: a blank name meets rate 7, a blank rate meets
// "GST".
TEST_F(GettingStartedTest, EachPageRefusesWithItsMessageAndStays) {
  struct Case {
    std::function<void(TfrmGettingStarted&)> change;
    NewCompanyPage page;
    std::string message;
    std::function<platform::Edit&(TfrmGettingStarted&)> focused;
  };
  const Case cases[] = {
      {[](TfrmGettingStarted& w) { w.CompanyNameEdit().SetText(""); }, NewCompanyPage::kCompany,
       "Field 'Company Name' must have a value",
       [](TfrmGettingStarted& w) -> platform::Edit& { return w.CompanyNameEdit(); }},
      {[](TfrmGettingStarted& w) { w.FiscalYearEdit().SetText(""); }, NewCompanyPage::kCompany,
       "Fiscal Year must be between 1990 and 2050",
       [](TfrmGettingStarted& w) -> platform::Edit& { return w.FiscalYearEdit(); }},
      {[](TfrmGettingStarted& w) { w.FiscalYearEdit().SetText("2051"); }, NewCompanyPage::kCompany,
       "Fiscal Year must be between 1990 and 2050",
       [](TfrmGettingStarted& w) -> platform::Edit& { return w.FiscalYearEdit(); }},
      {[](TfrmGettingStarted& w) { w.BankNameEdit().SetText(""); }, NewCompanyPage::kCurrency,
       "Field 'Bank Name' must have a value",
       [](TfrmGettingStarted& w) -> platform::Edit& { return w.BankNameEdit(); }},
      {[](TfrmGettingStarted& w) { w.CurrencyNameEdit().SetText(""); }, NewCompanyPage::kCurrency,
       "Field 'Currency Name' must have a value",
       [](TfrmGettingStarted& w) -> platform::Edit& { return w.CurrencyNameEdit(); }},
      {[](TfrmGettingStarted& w) { w.TaxNameEdit().SetText(""); }, NewCompanyPage::kTax,
       "Field 'Tax Name' must have a value (if rate entered)",
       [](TfrmGettingStarted& w) -> platform::Edit& { return w.TaxNameEdit(); }},
      {[](TfrmGettingStarted& w) { w.TaxRateEdit().SetText(""); }, NewCompanyPage::kTax,
       "Field 'Rate' must have a value (if tax name entered)",
       [](TfrmGettingStarted& w) -> platform::Edit& { return w.TaxRateEdit(); }},
  };
  for (const Case& c : cases) {
    // A new wizard for each case, because the previous one ended on the page that refused, with
    // its spoiled edit.
    TfrmGettingStarted wizard(*database_, "", nullptr);
    platform::ui_testing::ShowActive(wizard);
    FillEveryPage(wizard);
    c.change(wizard);
    platform::ModalScript script;
    script.Answer(platform::mrOk);
    // Stops as soon as the message box has used up the scripted answer. A refusal on the tax page
    // takes all three presses: two pass the company and currency pages, the third is refused. A
    // fourth press could be Finish and write rows, so three is the limit.
    for (int press = 0; press < 3 && script.Pending() > 0; ++press) wizard.NextButton().click();
    // Has to be an ASSERT, since the next lines index the first entry.
    ASSERT_EQ(script.Shown().size(), 1u) << c.message;
    EXPECT_EQ(script.Shown()[0].text, c.message);
    EXPECT_EQ(script.Shown()[0].icon, platform::MessageIcon::kError) << c.message;
    EXPECT_EQ(wizard.Page(), c.page) << c.message;
    EXPECT_EQ(wizard.focusWidget(), &c.focused(wizard)) << c.message;
    wizard.Close();
  }
  ExpectNothingWritten();
}

TEST_F(GettingStartedTest, StartsOnTheCompanyPageWithTheListedNameAndThisYear) {
  TfrmGettingStarted wizard(*database_, "Hollow Pine", nullptr);
  platform::ui_testing::ShowActive(wizard);
  EXPECT_EQ(wizard.Page(), NewCompanyPage::kCompany);
  EXPECT_EQ(wizard.windowTitle().toStdString(), "New Company Wizard");
  EXPECT_FALSE(wizard.BackButton().isEnabled());
  EXPECT_EQ(wizard.NextButton().Caption(), "&Next >");
  EXPECT_EQ(wizard.CompanyNameEdit().Text(), "Hollow Pine");
  EXPECT_EQ(wizard.CurrencyNameEdit().Text(), "US Dollars");
  // Only the length is checked, as the year itself depends on the day the test runs.
  EXPECT_EQ(wizard.FiscalYearEdit().Text().size(), 4u);
  // A fixed year replaces the current one before the picture is taken, so the picture does not
  // change with the calendar.
  wizard.FiscalYearEdit().SetText("2026");
  QApplication::processEvents();
  wizard.resize(520, 300);
  const QImage image = wizard.grab().toImage();
  const char* file_name = "company_new_company_wizard.png";
  ASSERT_TRUE(image.save(file_name));
  EXPECT_GT(QFileInfo(file_name).size(), 2000);
  wizard.Close();
}

// Back from the finish page, a changed bank name is the name the bank's account is written with.
TEST_F(GettingStartedTest, FinishWritesTheCompanyWithTheNamesLastTyped) {
  // The script has to be in place before RunNewCompanyWizard, which returns only when the dialog
  // is done.
  platform::ModalScript script;
  script.Respond([](QDialog& dialog) {
    // The cast is unchecked: it holds because the wizard is the first dialog the call shows.
    auto& wizard = static_cast<TfrmGettingStarted&>(dialog);
    FillEveryPage(wizard);
    for (int press = 0; press < 3; ++press) wizard.NextButton().click();
    EXPECT_EQ(wizard.NextButton().Caption(), "&Finish");
    wizard.BackButton().click();
    EXPECT_EQ(wizard.NextButton().Caption(), "&Next >");
    wizard.BackButton().click();
    EXPECT_EQ(wizard.Page(), NewCompanyPage::kCurrency);
    wizard.BankNameEdit().SetText("Second Lake Bank");
    // Two steps back led from the finish page to the currency page, so two presses return to the
    // finish page and the third is Finish.
    wizard.NextButton().click();
    wizard.NextButton().click();
    wizard.NextButton().click();
    return platform::mrNone;
  });
  EXPECT_TRUE(RunNewCompanyWizard(*database_, "Hollow Pine", [this] { ++refreshed_; }));
  EXPECT_EQ(refreshed_, 1);
  // Expects the bank's own account as the first row. Its name is taken from the answers at Finish,
  // not when the bank page was first passed.
  EXPECT_EQ(Rows("GLAccnt", {"AccountName"}).front(), (Row{{"AccountName", "Second Lake Bank"}}));
  EXPECT_EQ(Rows("Company", {"CompanyName", "FiscalYear"}),
            (std::vector<Row>{{{"CompanyName", "Hollow Pine Traders"}, {"FiscalYear", "2026"}}}));
  EXPECT_EQ(RowCount("GLAccnt"), 43);
  EXPECT_EQ(RowCount("Tax"), 1);
}

TEST_F(GettingStartedTest, CancelOnAnyPageWritesNothing) {
  // The count of pages passed doubles as the expected page number: 0 is kCompany and 3 is kFinish.
  for (int pages_passed = 0; pages_passed < 4; ++pages_passed) {
    platform::ModalScript script;
    script.Respond([pages_passed](QDialog& dialog) {
      auto& wizard = static_cast<TfrmGettingStarted&>(dialog);
      FillEveryPage(wizard);
      for (int press = 0; press < pages_passed; ++press) wizard.NextButton().click();
      EXPECT_EQ(static_cast<int>(wizard.Page()), pages_passed);
      wizard.CancelButton().click();
      return platform::mrNone;
    });
    EXPECT_FALSE(RunNewCompanyWizard(*database_, "", [this] { ++refreshed_; }));
  }
  EXPECT_EQ(refreshed_, 0);
  ExpectNothingWritten();
}

// Finish fails on its last row: the message is shown, the wizard stays on its finish page and
// the company is as empty as before.
TEST_F(GettingStartedTest, AFailedFinishShowsTheErrorAndWritesNothing) {
  // Carrier is the last table Finish writes, so a carrier 1 already there makes it fail after the
  // other rows were added.
  std::unique_ptr<cairn::TCairnTable> carrier = Table("Carrier");
  carrier->Open();
  carrier->AppendRecord({1, "Already here"});
  carrier->Close();

  platform::ModalScript script;
  script.Respond([](QDialog& dialog) {
    auto& wizard = static_cast<TfrmGettingStarted&>(dialog);
    FillEveryPage(wizard);
    // Three presses reach the finish page; the fourth is Finish, which fails.
    for (int press = 0; press < 4; ++press) wizard.NextButton().click();
    EXPECT_EQ(wizard.Page(), NewCompanyPage::kFinish);
    EXPECT_TRUE(wizard.isVisible());
    // The wizard is still open after the failure, so the responder itself has to end it, and the
    // call returns false.
    return platform::mrCancel;
  });
  // Answers the error box, which comes up while the responder above is still running. Shown()
  // therefore holds the wizard first and the box second.
  script.Answer(platform::mrOk);
  EXPECT_FALSE(RunNewCompanyWizard(*database_, "", [this] { ++refreshed_; }));
  ASSERT_EQ(script.Shown().size(), 2u);
  EXPECT_EQ(script.Shown()[1].icon, platform::MessageIcon::kError);
  EXPECT_EQ(refreshed_, 0);
  for (const std::string& table : kWrittenTables) EXPECT_EQ(RowCount(table), table == "Carrier" ? 1 : 0) << table;
}

}  // namespace
}  // namespace kestal
