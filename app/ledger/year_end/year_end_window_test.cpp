// The year-end window offscreen, with scripted answers, over a scratch company: each refusal,
// a close with its openings, and the lock prompt.
#include "app/ledger/year_end/year_end_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <map>

#include "app/kit/registry/kit_test_support.h"
#include "app/ledger/ledger_tables.h"
#include "app/ledger/ledger_test_support.h"
#include "app/schema/company_schema.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"
#include "platform/ui/qt_environment_test_support.h"

namespace kestal {
namespace {

using ledger_testing::Money;
using platform::ModalScript;
using platform::mrCancel;
using platform::mrOk;
using platform::Variant;

// Each id is also the account's type in the constructor's list: 3 is revenue, 4 expense and 5
// equity to the close.
constexpr int32_t kCashAccount = 1, kPayablesAccount = 2, kSalesAccount = 3, kRentAccount = 4, kRetainedAccount = 5;

class YearEndWindowTest : public kit_testing::WindowTest {
 protected:
  // Gives 2024 five totals rows and 2025 a single one, for sales. A close therefore meets both
  // cases: the sales row is edited, while cash, payables and retained earnings need new rows.
  YearEndWindowTest() : WindowTest({{"FiscalYear", 2024}}) {
    RegisterYearEndWindow(windows_);
    context_->windows = &windows_;
    for (auto [id, type] : std::vector<std::pair<int32_t, int>>{
             {kCashAccount, 1}, {kPayablesAccount, 2}, {kSalesAccount, 3}, {kRentAccount, 4}, {kRetainedAccount, 5}}) {
      WriteAccount(id, type, id == kRetainedAccount);
    }
    // Closing balances of 2024: cash 700 (opening 100 + 600), payables -300, sales -1,000,
    // rent 600, retained earnings -5,000 (its opening).
    WriteTotals(kCashAccount, 2024, Money(100), {{1, Money(400)}, {7, Money(200)}});
    WriteTotals(kPayablesAccount, 2024, 0, {{2, Money(-300)}});
    WriteTotals(kSalesAccount, 2024, 0, {{1, Money(-400)}, {7, Money(-600)}});
    WriteTotals(kRentAccount, 2024, 0, {{3, Money(600)}});
    // No period amounts: the closing balance is the opening alone.
    WriteTotals(kRetainedAccount, 2024, Money(-5000), {});
    WriteTotals(kSalesAccount, 2025, 0, {{1, Money(-10)}});  // the next year's row keeps its amounts
  }
  ~YearEndWindowTest() override { FreeWindows(); }  // before the registry the windows use

  // The account number is 1000 times the id, so account 3 is "3000". The retained-earnings flag is
  // set apart from the type, as the close looks at both.
  void WriteAccount(int32_t id, int type, bool retained_earnings) {
    auto accounts = Table("GLAccnt");
    accounts->Open();
    accounts->Append();
    accounts->FieldByName("GLAccountID").SetAsInteger(id);
    accounts->FieldByName("GLAccount").SetAsString(std::to_string(1000 * id));
    accounts->FieldByName("AccountName").SetAsString("Account " + std::to_string(id));
    accounts->FieldByName("AccountType").SetAsInteger(type);
    accounts->FieldByName("RetainedEarnings").SetAsBoolean(retained_earnings);
    accounts->Post();
  }
  // Writes one row of actuals; periods left out of the map keep their amount fields unset.
  void WriteTotals(int32_t account, int32_t year, platform::Currency opening,
                   const std::map<int, platform::Currency>& periods) {
    auto totals = Table("GLActual");
    totals->Open();
    totals->Append();
    totals->FieldByName("GLAccountID").SetAsInteger(account);
    totals->FieldByName("GLYear").SetAsInteger(year);
    totals->FieldByName("ActualBudget").SetAsString("A");
    // A zero opening is left unset rather than stored as 0, so the close also meets rows whose
    // opening was never filled in.
    if (opening != 0) totals->FieldByName("OpeningBal").SetAsCurrency(opening);
    for (const auto& [period, amount] : periods) totals->FieldByName(PeriodAmountField(period)).SetAsCurrency(amount);
    totals->Post();
  }
  // An unposted (or posted) document of `year` in one of the document tables.
  void WriteDocument(const std::string& table_name, int32_t year, bool posted) {
    AddRow(table_name, {{"GLYear", year}, {"Posted", posted}});
  }
  // Account -> opening of `year`, for the rows that exist.
  std::map<int32_t, platform::Currency> Openings(int32_t year) {
    auto totals = Table("GLActual");
    totals->Open();
    std::map<int32_t, platform::Currency> openings;
    for (totals->First(); !totals->Eof(); totals->Next()) {
      if (totals->FieldByName("GLYear").AsInteger() != year) continue;
      // A row without a stored opening still gets an entry, so the map tells a missing row from a
      // zero opening. Before any close, the map for 2025 holds just the sales account.
      openings[totals->FieldByName("GLAccountID").AsInteger()] = AmountOf(totals->FieldByName("OpeningBal"));
    }
    return openings;
  }

  // Opens the window as the company settings window does and presses OK; answers how it closed
  // and the messages shown.
  platform::ModalResult RunYearEnd(std::vector<std::string>& messages,
                                   const std::vector<platform::ModalResult>& answers = {}) {
    platform::Form& window = windows_.Window("frmYearEnd", *context_);
    EXPECT_EQ(window.Caption(), "Year-End");
    ModalScript script;
    // The response is set up before ShowModal, which does not return until the dialog closes. It
    // stands in for the user: it calls Run directly and closes the dialog with the result Run set.
    script.Respond([&](QDialog& dialog) {
      auto& year_end = static_cast<YearEndWindow&>(dialog);
      // Run rethrows a refusal; RunHandler deals with it here as for a real button, so the lines
      // below still read the label and the result.
      platform::RunHandler([&] { year_end.Run(); });
      // The label and the bar are copied while the window exists, as it frees itself on closing.
      stage_ = year_end.lblProcess->text().toStdString();
      progress_ = {year_end.ProgressBar1->value(), year_end.ProgressBar1->maximum()};
      return year_end.GetModalResult();
    });
    // These answers go to the message boxes that come up during Run, in the order given.
    for (platform::ModalResult answer : answers) script.Answer(answer);
    const platform::ModalResult result = window.ShowModal();
    for (const platform::ShownModal& shown : script.Shown()) {
      // Entries without a dialog class are message boxes; the filter keeps the year-end window
      // itself out of the list.
      if (shown.dialog_class.empty()) messages.push_back(shown.text);
    }
    // Lets the pending deletion of the closed window happen before the check that it is gone.
    platform::Application::ProcessMessages();
    EXPECT_EQ(platform::Application::Instance().FindForm("frmYearEnd"), nullptr) << "the window frees itself";
    return result;
  }

  WindowRegistry windows_;
  std::string stage_;
  // The bar's value and its maximum, in that order.
  std::pair<int, int> progress_;
};

// The documents pile up over the cases: in the second one ARPmt still holds its unposted payment,
// but ARInv is checked earlier and so names the refusal. Listing the cases in the checks' own
// order would give the JV message each time.
TEST_F(YearEndWindowTest, EachRefusalClosesWithCancelAndWritesNothing) {
  const std::map<int32_t, platform::Currency> before = Openings(2025);
  struct Case {
    std::string table;  // an unposted document of 2024 there; empty: an accounts case
    int retained_accounts;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"ARPmt", 1, "Unable to run year-end...\rUnposted AR payments exist for year to be closed"},
      {"ARInv", 1, "Unable to run year-end...\rUnposted AR invoices exist for year to be closed"},
      {"APCheq", 1, "Unable to run year-end...\rUnposted AP cheques exist for year to be closed"},
      {"APInv", 1, "Unable to run year-end...\rUnposted AP invoices exist for year to be closed"},
      {"JV", 1, "Unable to run year-end...\rUnposted JVs exist for year to be closed"},
  };
  // Tables are added from the last one checked to the first, so each refusal names the table just
  // added: the checks run in their order.
  for (const Case& c : cases) {
    // Of the three documents only this one may refuse; the other two differ from it in just the
    // year or the posted flag.
    WriteDocument(c.table, 2024, false);
    WriteDocument(c.table, 2023, false);  // another year's does not refuse
    WriteDocument(c.table, 2024, true);
    std::vector<std::string> messages;
    EXPECT_EQ(RunYearEnd(messages, {mrOk}), mrCancel) << c.table;
    EXPECT_EQ(messages, std::vector<std::string>{c.message});
    // The stage stays at the first text because the refusal is thrown before the carry-forward
    // begins.
    EXPECT_EQ(stage_, "Checking data...");
    EXPECT_EQ(Openings(2025), before);
  }
}

// Account 6 is a second equity account with the flag, which gives the "multiple" message. Clearing
// the flag on both then gives the "none" message. The unposted JV of 2023 must not get in the way,
// since the document checks come first.
TEST_F(YearEndWindowTest, NoneOrSeveralRetainedEarningsAccountsRefuse) {
  const std::map<int32_t, platform::Currency> before = Openings(2025);
  WriteDocument("JV", 2023, false);
  WriteAccount(6, 5, true);
  std::vector<std::string> messages;
  EXPECT_EQ(RunYearEnd(messages, {mrOk}), mrCancel);
  EXPECT_EQ(messages, std::vector<std::string>{
                          "Unable to run year-end...\rMultiple retained earnings accounts found.\r\rThere must be only "
                          "one GL Account of type \"Equity\" with \"Retained Earnings\" selected"});
  for (int32_t id : {kRetainedAccount, 6}) {
    auto accounts = Table("GLAccnt");
    accounts->Open();
    // Edit works on the current row, so the test stops here if the account is not found.
    ASSERT_TRUE(accounts->Locate("GLAccountID", Variant(id), {}));
    accounts->Edit();
    accounts->FieldByName("RetainedEarnings").SetAsBoolean(false);
    accounts->Post();
  }
  messages.clear();
  EXPECT_EQ(RunYearEnd(messages, {mrOk}), mrCancel);
  EXPECT_EQ(messages,
            std::vector<std::string>{
                "Unable to run year-end...\rNo retained earnings account found.\r\rPlease set up a GL Account "
                "of type \"Equity\" with \"Retained Earnings\" selected"});
  EXPECT_EQ(Openings(2025), before);
}

// The second run computes from the unchanged 2024 rows and replaces the openings. Were they added
// to instead, cash would show 1,400 after run 1.
TEST_F(YearEndWindowTest, OkWritesTheNextYearsOpeningsAndTheSameAgainWhenRunTwice) {
  // Cash is 100 + 400 + 200 = 700. Sales is 0 because its 2025 row already exists and is reset.
  // Rent is absent: its carry is 0 and it has no 2025 row. Retained earnings take the year's
  // result, -5,000 - 1,000 + 600 = -5,400.
  const std::map<int32_t, platform::Currency> expected = {{kCashAccount, Money(700)},
                                                          {kPayablesAccount, Money(-300)},
                                                          {kSalesAccount, 0},
                                                          {kRetainedAccount, Money(-5000 - 1000 + 600)}};
  for (int run = 0; run < 2; ++run) {
    std::vector<std::string> messages;
    EXPECT_EQ(RunYearEnd(messages), mrOk);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(stage_, "GL: Carry forward balances, etc.");
    // The five rows of 2024 are counted, retained earnings included; the 2025 sales row is not.
    EXPECT_EQ(progress_, std::make_pair(5, 5)) << "one step per totals row";
    EXPECT_EQ(Openings(2025), expected) << "run " << run;
  }
  auto totals = Table("GLActual");
  totals->Open();
  // Both fields are needed, as sales has a row for 2024 and one for 2025.
  ASSERT_TRUE(totals->Locate("GLAccountID;GLYear", platform::VarArrayOf({Variant(kSalesAccount), Variant(2025)}), {}));
  EXPECT_EQ(AmountOf(totals->FieldByName("Amount1")), Money(-10)) << "only the opening is set";
}

// A second handle on GLActual holds the lock, so CloseYear has to prompt. The first answer cancels
// that prompt and the second dismisses the message that follows, hence two messages.
TEST_F(YearEndWindowTest, ACancelledLockPromptWritesNothing) {
  auto other = Table("GLActual");
  other->Open();
  other->LockTable();
  std::vector<std::string> messages;
  EXPECT_EQ(RunYearEnd(messages, {mrCancel, mrOk}), mrCancel);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], "Unable to lock GL Actual table... this table is being updated by another job.");
  other->UnlockTable();
  // Cash has no 2025 row before the close, so a row here would mean that an opening was written.
  EXPECT_EQ(Openings(2025).count(kCashAccount), 0u);
}

TEST_F(YearEndWindowTest, TheWindowIsDrawnOffscreen) {
  auto& window = static_cast<YearEndWindow&>(windows_.Window("frmYearEnd", *context_));
  window.lblProcess->setText("Checking data...");
  window.resize(360, 140);
  window.Show();
  // Lets the shown window be laid out and painted before it is grabbed.
  QApplication::processEvents();
  QImage image = window.grab().toImage();
  ASSERT_TRUE(image.save("ledger_year_end.png"));
  // A rough check that an image was written; it does not compare what was drawn.
  EXPECT_GT(QFileInfo("ledger_year_end.png").size(), 1000);
}

}  // namespace
}  // namespace kestal
