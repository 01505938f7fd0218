// The bank list and window offscreen, with scripted answers, over a scratch company.
#include "app/ledger/banks/bank_windows.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "app/kit/registry/kit_test_support.h"
#include "app/kit/reports/report_design.h"
#include "app/ledger/banks/banks_test_support.h"
#include "app/ledger/currencies_taxes/currency_windows.h"
#include "platform/report/report.h"
#include "platform/report/report_output.h"
#include "platform/report/report_test_support.h"
#include "platform/ui/application.h"
#include "platform/ui/modal.h"
#include "platform/ui/ui_test_support.h"

namespace kestal::banks_testing {
namespace {

using kit_testing::SaveRefusal;
using kit_testing::ShowActive;
using kit_testing::ShownBy;

using platform::mrCancel;
using platform::mrOk;

// The cast to a reference throws if another class is registered under the name, so a wrong
// registration fails here and not later in the test.
BanksList& OpenBanks(ApplicationContext& context) {
  auto& list = dynamic_cast<BanksList&>(*OpenWindow(context, "frmBanks"));
  ShowActive(list);
  return list;
}

// The entry is shown and made active because the tests go on to check focus and send keys to it.
BankWindow& EditCurrent(BanksList& list) {
  list.Edit();
  ShowActive(*list.LastEntry());
  return *list.LastEntry();
}

// Setting the text alone changes no field. Leaving the box looks the number up and stores the
// account's key, so "1003" puts 3 into BankGLAccountID.
void TypeAccount(BankWindow& entry, const std::string& number) {
  entry.accounts.Box("BankGLAccountID").SetText(number);
  entry.accounts.ExitBox("BankGLAccountID");
}

// Bank 4 is there to make the next key 5. Each step supplies what the step before was refused for,
// so the messages appear in the order in which SaveChecks looks.
TEST_F(BanksTest, ANewBankAsksForItsFieldsInOrderAndTakesTheNextKey) {
  WriteBank(4, "Old Bank", 1, 1);
  BanksList& list = OpenBanks(*context_);
  list.New();
  BankWindow& entry = *list.LastEntry();
  ShowActive(entry);
  EXPECT_EQ(entry.Caption(), "New Bank");
  platform::TDataSet& header = entry.Header();
  struct Step {
    std::function<void()> change;
    std::string refusal;
    QWidget* focused;
  };
  const std::vector<Step> steps = {
      {[] {}, "Field 'Bank Name' must have a value", entry.name},
      {[&] { header.FieldByName("BankName").SetAsString("First Trust"); }, "Field 'Currency' must have a value",
       &entry.Currency()},
      {[&] { entry.Currency().SetKeyValue(2); }, "Field 'Bank GL Account' must have a value",
       &entry.accounts.Box("BankGLAccountID")},
      {[&] {
         // The account is now valid, but no currency 9 was ever written, so it acts as one deleted
         // after it was chosen.
         TypeAccount(entry, "1003");
         header.FieldByName("CurrencyID").SetAsInteger(9);
       },
       "Currency no longer exists", &entry.Currency()},
      {[&] {
         // Going back to currency 2 removes the previous cause, which leaves the deleted account
         // 3, still named by the bank, as the only one.
         header.FieldByName("CurrencyID").SetAsInteger(2);
         DeleteAccount(3);
       },
       "GL Account no longer exists", &entry.accounts.Box("BankGLAccountID")},
  };
  for (const Step& step : steps) {
    step.change();
    EXPECT_EQ(SaveRefusal(entry), step.refusal);
    EXPECT_EQ(QApplication::focusWidget(), step.focused) << step.refusal;
    // Still inserting means the refused save posted nothing and the values entered so far are kept
    // for the next step.
    EXPECT_EQ(header.State(), platform::dsInsert) << step.refusal;
  }
  // Account 3 is gone by now, so the bank moves to account 2, which still exists.
  TypeAccount(entry, "1002");
  EXPECT_EQ(entry.Caption(), "First Trust");
  EXPECT_EQ(SaveRefusal(entry), "");
  EXPECT_EQ(Rows("Bank", {"BankID", "BankName", "CurrencyID", "BankGLAccountID"}).back(),
            (Row{{"BankID", "5"}, {"BankName", "First Trust"}, {"CurrencyID", "2"}, {"BankGLAccountID", "2"}}))
      << "the largest key + 1";
  EXPECT_EQ(list.Table().FieldByName("BankID").AsInteger(), 5) << "the list shows the saved bank";
}

// Covers the three ways into the account field: a number left in the box, Escape while typing, and
// a key set directly on the field.
TEST_F(BanksTest, TheAccountBoxFindsClearsAndRestoresTheAccount) {
  WriteBank(1, "First Trust", 1, 1);
  BankWindow& entry = EditCurrent(OpenBanks(*context_));
  platform::Edit& box = entry.accounts.Box("BankGLAccountID");
  EXPECT_EQ(box.Text(), "1001") << "the box shows the account's number";
  struct Case {
    const char* typed;
    std::string refusal;
    const char* account;  // afterwards, "<null>" for none
  };
  // The cases share one window and build on each other: "9999" is refused and leaves account 1,
  // "1003" stores 3, and an empty box clears the field to null.
  const Case cases[] = {
      {"9999", "GL Account '9999' not found", "1"},
      {"1003", "", "3"},
      {"", "", "<null>"},
  };
  for (const Case& c : cases) {
    box.SetText(c.typed);
    EXPECT_EQ(MessageOf([&] { entry.accounts.ExitBox("BankGLAccountID"); }), c.refusal) << c.typed;
    const platform::TField& account = entry.Header().FieldByName("BankGLAccountID");
    EXPECT_EQ(account.IsNull() ? "<null>" : account.AsString(), c.account) << c.typed;
  }
  // The last case left the account null, so this save has to be refused.
  EXPECT_EQ(SaveRefusal(entry), "Field 'Bank GL Account' must have a value");
  TypeAccount(entry, "1002");
  // The text is changed without leaving the box, so the field still holds account 2 and Escape has
  // a number to go back to.
  box.SetText("77");
  QTest::keyClick(&box, Qt::Key_Escape);
  EXPECT_EQ(box.Text(), "1002") << "Escape puts the number back";
  // This goes past the box, so the field's own check must refuse key 77 and keep 2.
  EXPECT_EQ(MessageOf([&] { entry.Header().FieldByName("BankGLAccountID").SetAsInteger(77); }), "GL Account not found");
  EXPECT_EQ(entry.Header().FieldByName("BankGLAccountID").AsInteger(), 2);
  EXPECT_EQ(SaveRefusal(entry), "");
  EXPECT_EQ(Rows("Bank", {"BankGLAccountID"}).front().at("BankGLAccountID"), "2");
}

// On the screen as a user meets it: a number no account has, left with Tab, is refused once, and
// the box keeps the focus and what was typed.
TEST_F(BanksTest, AnUnknownAccountLeftWithTabIsRefusedOnce) {
  WriteBank(1, "First Trust", 1, 1);
  BankWindow& entry = EditCurrent(OpenBanks(*context_));
  platform::Edit& box = entry.accounts.Box("BankGLAccountID");
  // The box needs the focus before Tab can take it away, and the events are processed so that the
  // focus has settled.
  box.setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  // Typing replaces a selection; without it "zz" would be added to the "1001" already in the box.
  box.SelectAll();
  QTest::keyClicks(&box, "zz");
  const std::vector<std::string> shown = platform::ui_testing::ShownOnScreen([&] {
    QTest::keyClick(&box, Qt::Key_Tab);
    QApplication::processEvents();
  });
  // The whole list is compared, so a second message, such as one raised when the focus returns to
  // the box, would fail here.
  EXPECT_EQ(shown, std::vector<std::string>{"GL Account 'zz' not found"});
  EXPECT_TRUE(box.hasFocus());
  EXPECT_EQ(box.Text(), "zz");
  EXPECT_EQ(entry.Header().FieldByName("BankGLAccountID").AsInteger(), 1);
}

// A cheque written on a bank freezes its currency; a payment received does not.
TEST_F(BanksTest, TheCurrencyIsFrozenByACheque) {
  // Both banks start with currency 1 and are asked to change to 2. Bank 1 is refused and stays at
  // 1, while bank 2 ends at 2 without a message.
  WriteBank(1, "Cheques", 1, 1);
  WriteBank(2, "Deposits", 1, 1);
  AddRow("APCheq", {{"BankID", 1}});
  AddRow("ARPmt", {{"BankID", 2}});
  struct Case {
    int32_t bank;
    std::string refusal;
    int32_t currency_after;
  };
  for (const Case& c : {Case{1, kCurrencyFrozen, 1}, Case{2, "", 2}}) {
    BanksList& list = OpenBanks(*context_);
    // Stops the test if the bank is not found; otherwise the wrong bank would be edited and the
    // results would mislead.
    ASSERT_TRUE(list.Table().Locate("BankID", c.bank, {}));
    BankWindow& entry = EditCurrent(list);
    EXPECT_EQ(ShownBy({mrOk}, [&] { entry.Currency().SetKeyValue(2); }),
              c.refusal.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.refusal});
    EXPECT_EQ(entry.Header().FieldByName("CurrencyID").AsInteger(), c.currency_after) << c.bank;
    // Saving works even after the refusal, because the field has kept its old, valid currency.
    EXPECT_EQ(SaveRefusal(entry), "");
  }
  EXPECT_EQ(Rows("Bank", {"CurrencyID"}), (std::vector<Row>{{{"CurrencyID", "1"}}, {{"CurrencyID", "2"}}}));
}

struct BankReferenceCase {
  const char* table;
  std::string reason;
};

// GoogleTest finds this by its name and prints the table in place of the raw bytes of the
// parameter.
void PrintTo(const BankReferenceCase& c, std::ostream* out) { *out << c.table; }

// BanksTest is already a test fixture, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class BankDeleteTest : public BanksTest, public ::testing::WithParamInterface<BankReferenceCase> {};

// Two answers are scripted: the first agrees to the deletion, the second closes the refusal. The
// bank must still be there afterwards.
TEST_P(BankDeleteTest, ABankThatACheckOrAPaymentNamesIsNotDeleted) {
  WriteBank(3, "First Trust", 1, 1);
  AddRow(GetParam().table, {{"BankID", 3}});
  BanksList& list = OpenBanks(*context_);
  EXPECT_EQ(
      ShownBy({mrOk, mrOk}, [&] { list.Delete(); }),
      (std::vector<std::string>{"Delete 'First Trust'?", "Unable to delete 'First Trust'...\r" + GetParam().reason}));
  EXPECT_EQ(RowCount("Bank"), 1);
}

INSTANTIATE_TEST_SUITE_P(BothReferences, BankDeleteTest,
                         ::testing::Values(BankReferenceCase{"APCheq", "AP cheque(s) exist for this bank"},
                                           BankReferenceCase{"ARPmt", "AR payment(s) exist for this bank"}));

// The cheque names bank 4, so the reference check must compare keys and not just find APCheq
// filled. Cancel is tried first, since after OK no bank is left to ask about.
TEST_F(BanksTest, AnUnnamedBankIsDeletedOnlyWhenTheQuestionIsAnsweredOk) {
  WriteBank(3, "First Trust", 1, 1);
  AddRow("APCheq", {{"BankID", 4}});  // another bank's
  BanksList& list = OpenBanks(*context_);
  EXPECT_EQ(ShownBy({mrCancel}, [&] { list.Delete(); }), std::vector<std::string>{"Delete 'First Trust'?"});
  EXPECT_EQ(RowCount("Bank"), 1);
  EXPECT_EQ(ShownBy({mrOk}, [&] { list.Delete(); }), std::vector<std::string>{"Delete 'First Trust'?"});
  EXPECT_EQ(RowCount("Bank"), 0);
}

// Currency 2 and account 3 are not the first rows written, so a list that merely opened at its
// start would not pass.
TEST_F(BanksTest, TheButtonsShowTheCurrencyAndTheAccountInTheirLists) {
  WriteBank(1, "First Trust", 2, 3);
  BankWindow& entry = EditCurrent(OpenBanks(*context_));
  entry.CurrencyButton().click();
  auto* currencies = dynamic_cast<CurrenciesList*>(ExistingWindow("frmCurrencies"));
  ASSERT_NE(currencies, nullptr);
  EXPECT_TRUE(currencies->isVisible());
  EXPECT_EQ(currencies->Table().FieldByName("CurrencyID").AsInteger(), 2);
  entry.accounts.Button("BankGLAccountID").click();
  auto* accounts = dynamic_cast<ListWindow*>(ExistingWindow("frmGLAccounts"));
  ASSERT_NE(accounts, nullptr);
  EXPECT_EQ(accounts->Table().FieldByName("GLAccountID").AsInteger(), 3);
}

// The key order is the reverse of the name order: Zenith is bank 1 and Alpine bank 2. Printing
// Alpine first therefore shows that the report sorts by name.
TEST_F(BanksTest, TheBankListPrintsEveryBankWithItsCurrencyByName) {
  WriteBank(1, "Zenith Savings", 2, 1);
  WriteBank(2, "Alpine Credit", 1, 1);
  BanksList& list = OpenBanks(*context_);
  const std::string pdf = folder() + "/banks.pdf";
  // Receives the report when the list prints and writes it to a file whose text can be searched.
  // ASSERT_TRUE leaves only this lambda, so after a failed write the test still goes on to read
  // the file.
  context_->on_preview = [&](platform::Report& report) {
    EXPECT_EQ(report.Orientation(), platform::ReportOrientation::kPortrait);
    ASSERT_TRUE(platform::WriteReportPdf(*report.Prepare(), pdf));
  };
  list.Print();
  const std::string text = platform::testing_support::PdfPageText(pdf, 1);
  for (const char* printed :
       {"Banks", "Name", "Currency", "Alpine Credit", "Dollar", "Zenith Savings", "Euro", "Page 1", "Printed at"}) {
    EXPECT_NE(text.find(printed), std::string::npos) << printed << " in:\n" << text;
  }
  EXPECT_LT(text.find("Alpine Credit"), text.find("Zenith Savings")) << text;
  // With no printer defined, the same command must show only the message.
  context_->printer_defined = false;
  EXPECT_EQ(ShownBy({mrOk}, [&] { list.Print(); }), std::vector<std::string>{kNoDefaultPrinter});
}

// The pictures are written to the working directory for looking at. The test checks that they
// could be saved, not what they show; only the column widths are tested.
TEST_F(BanksTest, TheBankListAndWindowAreDrawnOffscreen) {
  WriteBank(1, "First Trust Savings and Loan", 1, 1);
  WriteBank(2, "Banque Nationale", 2, 2);
  BanksList& list = OpenBanks(*context_);
  kit_testing::ExpectColumnsShownWhole(list.Grid(), "Banks");
  EXPECT_TRUE(list.grab().toImage().save("bank_list.png"));
  BankWindow& entry = EditCurrent(list);
  QApplication::processEvents();
  EXPECT_TRUE(entry.grab().toImage().save("bank_window.png"));
}

}  // namespace
}  // namespace kestal::banks_testing
