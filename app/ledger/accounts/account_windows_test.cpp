// The chart of accounts' windows offscreen, with scripted answers, in a scratch company.
#include "app/ledger/accounts/account_windows.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QTest>
#include <string>
#include <tuple>
#include <vector>

#include "app/kit/core/command_table.h"
#include "app/kit/lists/caller_find_dialog.h"
#include "app/kit/lists/filter_dialog.h"
#include "app/kit/registry/kit_test_support.h"
#include "app/ledger/accounts/account_references.h"
#include "app/ledger/accounts/accounts_test_support.h"
#include "platform/report/report.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"
#include "platform/ui/ui_test_support.h"

namespace kestal::accounts_testing {
namespace {

using kit_testing::ShowActive;

using platform::ModalScript;
using platform::mrCancel;
using platform::mrOk;

// Texts come back in the order the dialogs were shown, so comparing the whole vector also fails on
// an extra, absent or reordered message.
std::vector<std::string> Texts(const ModalScript& script) {
  std::vector<std::string> texts;
  for (const platform::ShownModal& shown : script.Shown()) texts.push_back(shown.text);
  return texts;
}

class AccountWindowsTest : public AccountsTest {
 protected:
  // The registry returns the same list on later calls, so a test can call this repeatedly and keep
  // its current row, filter and order. The cast to a reference throws if another type is
  // registered under the name.
  AccountsList& List() { return dynamic_cast<AccountsList&>(windows_.Window("frmGLAccounts", *context_)); }
  // Searches through a table object of its own, so the answer comes from the stored accounts and
  // the list's current row does not move.
  bool AccountExists(int id) {
    auto accounts = Table("GLAccnt");
    accounts->Open();
    return accounts->Locate("GLAccountID", platform::Variant(id), {});
  }
  // Goes through the list's New command, as a user does, and takes the window that command opened
  // last. The reference must not be used after the window is closed.
  AccountWindow& NewAccount() {
    ShowActive(List());
    List().New();
    AccountWindow& entry = *List().LastEntry();
    ShowActive(entry);
    return entry;
  }
};

// Each reference alone keeps its account; the first one found gives the refusal, and the
// references are written after the list opened, so nothing read earlier is trusted.
TEST_F(AccountWindowsTest, EachReferenceRefusesTheDeleteWithItsReason) {
  // A row's position is also the id of the account it refers to: the first row belongs to account
  // 1, numbered 1001, and the twentieth to account 20, numbered 1020. Each account thus has
  // exactly one reference while the loop below runs.
  struct Case {
    std::string table, field, reason;
  } const cases[] = {
      {"Item", "SalesGLAccountID", "Item(s) exist for this account"},
      {"Tax", "TaxGLAccountID", "Tax(s) exist for this account"},
      {"Currency", "DfltWriteOffGLAccountID", "Currency(s) exist for this account"},
      {"Currency", "APGLAccountID", "Currency(s) exist for this account"},
      {"Currency", "GainLossExchangeGLAccntID", "Currency(s) exist for this account"},
      {"Currency", "APDiscGLAccountID", "Currency(s) exist for this account"},
      {"Currency", "ARGLAccountID", "Currency(s) exist for this account"},
      {"Currency", "ARDiscGLAccountID", "Currency(s) exist for this account"},
      {"Bank", "BankGLAccountID", "Bank(s) exist for this account"},
      {"Company", "DfltSalesGLAccountID", "Your Company uses this account (Default Sales GL Account)"},
      {"Company", "DfltCOGSGLAccountID", "Your Company uses this account (Default Cost of Goods Sold GL Account)"},
      {"Company", "DfltInventoryGLAccountID", "Your Company uses this account (Default Inventory GL Account)"},
      {"GLActual", "GLAccountID", "GL Totals data exists for this account"},
      {"GLBudget", "GLAccountID", "Budget data exists for this account"},
      {"GLHist", "GLAccountID", "GL History exists for this account"},
      {"JVDet", "GLAccountID", "JV(s) exist for this account"},
      {"APInvDet", "GLAccountID", "AP Invoice(s) exist for this account"},
      {"ARInvPmt", "WriteOffGLAccountID", "AR Payment(s) exist for this account"},
      // An item's other two accounts would be left naming nothing: they keep the account too.
      {"Item", "COGSGLAccountID", "Item(s) exist for this account"},
      {"Item", "InventoryGLAccountID", "Item(s) exist for this account"},
  };
  // Must stay above the number of cases, since ids from 1 upwards are taken by them. Nothing
  // refers to this account, so it is the one whose delete goes through.
  const int free_account = 99;
  for (int id = 1; id <= static_cast<int>(std::size(cases)); ++id) {
    WriteAccount(id, std::to_string(1000 + id), "Account " + std::to_string(id), 1);
  }
  WriteAccount(free_account, "9999", "Unused", 4);
  ShowActive(List());
  int id = 0;
  for (const Case& c : cases) {
    ++id;
    // The company's existing row is edited rather than a second one added. Its three cases set
    // different fields, so none overwrites the account id another has stored.
    if (c.table == "Company") {
      // Written by another component, as another copy of the program would.
      auto company = Table("Company");
      company->Open();
      company->Edit();
      company->FieldByName(c.field).SetAsInteger(id);
      company->Post();
    } else {
      AddRow(c.table, {{c.field, id}});
    }
  }
  // Counting starts again so that each case meets the account its reference was written for in the
  // loop above.
  id = 0;
  for (const Case& c : cases) {
    ++id;
    SCOPED_TRACE(c.table + "." + c.field);
    const std::string account = "'" + std::to_string(1000 + id) + ": Account " + std::to_string(id) + "'";
    // Delete works on the list's current row. If the locate failed, going on would ask about a
    // different account, hence the assertion that stops the test.
    ASSERT_TRUE(List().Table().Locate("GLAccountID", platform::Variant(id), {}));
    ModalScript script;
    // Two answers are needed: one confirms the question, the other closes the refusal. The
    // references are thus checked after the user has confirmed.
    script.Answer(mrOk).Answer(mrOk);
    platform::RunHandler([&] { List().Delete(); });
    // For the tenth case, the Company's default sales account, the texts are "Delete '1010:
    // Account 10'?" and then the refusal, whose reason follows a carriage return.
    EXPECT_EQ(Texts(script), (std::vector<std::string>{"Delete " + account + "?",
                                                       "Unable to delete " + account + "...\r" + c.reason}));
    EXPECT_TRUE(AccountExists(id));
  }
  // The check stops at the first reference in its order.
  AddRow("GLHist", {{"GLAccountID", 1}});
  // Account 1 now has two references, the Item row from the first case and this GLHist row.
  // Getting the Item reason shows that items are looked at before history.
  EXPECT_EQ(AccountDeleteRefusal(*context_, 1), "Item(s) exist for this account");

  ASSERT_TRUE(List().Table().Locate("GLAccountID", platform::Variant(free_account), {}));
  {
    ModalScript script;
    script.Answer(mrCancel);
    platform::RunHandler([&] { List().Delete(); });
    EXPECT_EQ(Texts(script), std::vector<std::string>{"Delete '9999: Unused'?"});
    EXPECT_TRUE(AccountExists(free_account)) << "a cancelled question deletes nothing";
  }
  {
    // A single answer is scripted and a single dialog expected: with no reference left to report,
    // the confirmation is followed directly by the delete.
    ModalScript script;
    script.Answer(mrOk);
    platform::RunHandler([&] { List().Delete(); });
    EXPECT_EQ(script.Shown().size(), 1u);
    EXPECT_FALSE(AccountExists(free_account));
  }
}

// The case with all three fields empty must name the account number, and the cases with a number
// but one other field empty name that field. A type of 0 counts as no value, just like a type
// never set.
TEST_F(AccountWindowsTest, SavingAnAccountChecksItsRequiredFieldsInScreenOrder) {
  struct Case {
    std::string number, name;
    int type;  // -1: left empty
    std::string message;
  } const cases[] = {
      {"", "Cash", 1, "Field 'Account no.' must have a value"},
      {"", "", -1, "Field 'Account no.' must have a value"},
      {"1000", "", 1, "Field 'Account Name' must have a value"},
      {"1000", "Cash", -1, "Field 'Account Type' must have a value"},
      {"1000", "Cash", 0, "Field 'Account Type' must have a value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number + "/" + c.name + "/" + std::to_string(c.type));
    AccountWindow& entry = NewAccount();
    EXPECT_EQ(entry.Caption(), "New Account");
    entry.Header().FieldByName("GLAccount").SetAsString(c.number);
    entry.Header().FieldByName("AccountName").SetAsString(c.name);
    // With -1 the field is not touched at all, which keeps the never-set case apart from the one
    // that stores 0.
    if (c.type >= 0) entry.Header().FieldByName("AccountType").SetAsInteger(c.type);
    ModalScript script;
    script.Answer(mrOk);
    EXPECT_FALSE(entry.Save());
    EXPECT_EQ(Texts(script), std::vector<std::string>{c.message});
    // A refused save leaves the window open with its unsaved record, so the edits are dropped
    // before closing. Processing the messages then lets the close finish before the next case
    // opens a new window.
    entry.CancelEdits();
    entry.Close();
    platform::Application::ProcessMessages();
  }
  // An empty chart would give its first saved account the id 1, so looking for that one id is
  // enough to notice a save that went through.
  EXPECT_FALSE(AccountExists(1)) << "no refused save wrote an account";
}

TEST_F(AccountWindowsTest, NewAccountsDrawTheNextKeyAndMayShareANumber) {
  AccountWindow& first = NewAccount();
  EXPECT_FALSE(first.Header().FieldByName("Suspended").AsBoolean());
  first.Header().FieldByName("GLAccount").SetAsString("1000");
  first.Header().FieldByName("AccountName").SetAsString("Cash");
  // The caption follows the name as soon as it is set, before anything is saved.
  EXPECT_EQ(first.Caption(), "Cash");
  first.Header().FieldByName("AccountType").SetAsInteger(1);
  ASSERT_TRUE(first.Save());
  EXPECT_TRUE(AccountExists(1)) << "the first account of an empty chart is 1";
  EXPECT_EQ(List().Table().FieldByName("GLAccountID").AsInteger(), 1) << "the list shows the saved account";

  AccountWindow& second = NewAccount();
  second.Header().FieldByName("GLAccount").SetAsString("1000");
  second.Header().FieldByName("AccountName").SetAsString("Cash again");
  second.Header().FieldByName("AccountType").SetAsInteger(1);
  // Another copy of the program adds account 2 meanwhile: this one draws again.
  WriteAccount(2, "2000", "Elsewhere", 2);
  // Account 2 was stored after this window opened, so the largest key is now 2 and the save must
  // end with 3. The number "1000" is already used by account 1, which does not stop the save.
  ASSERT_TRUE(second.Save());
  EXPECT_TRUE(AccountExists(3));
  // The list must move to the account just saved, not to account 2, which was added from outside.
  EXPECT_EQ(List().Table().FieldByName("AccountName").AsString(), "Cash again");
}

// Type 5 is the equity type here. Leaving it clears the mark at once and disables the check box;
// coming back enables the box again but does not bring the mark back.
TEST_F(AccountWindowsTest, OnlyAnEquityAccountKeepsTheRetainedEarningsMark) {
  WriteAccount(1, "3000", "Retained earnings", 5);
  ShowActive(List());
  List().Table().First();
  List().Edit();
  AccountWindow& entry = *List().LastEntry();
  ShowActive(entry);
  EXPECT_TRUE(entry.chkRetainedEarnings->isEnabled());
  // The record was opened from an existing account, so it has to be put into edit state before its
  // fields can be set.
  entry.HeaderSource().Edit();
  entry.Header().FieldByName("RetainedEarnings").SetAsBoolean(true);
  entry.Header().FieldByName("AccountType").SetAsInteger(3);
  EXPECT_FALSE(entry.Header().FieldByName("RetainedEarnings").AsBoolean());
  EXPECT_FALSE(entry.chkRetainedEarnings->isEnabled());
  entry.Header().FieldByName("AccountType").SetAsInteger(5);
  EXPECT_TRUE(entry.chkRetainedEarnings->isEnabled());
  ASSERT_TRUE(entry.Save());
  // The stored row is read through a separate table. The chart holds one account, so the row the
  // table opens on is the right one.
  auto accounts = Table("GLAccnt");
  accounts->Open();
  EXPECT_FALSE(accounts->FieldByName("RetainedEarnings").AsBoolean());
  EXPECT_EQ(accounts->FieldByName("AccountType").AsInteger(), 5);
}

class AccountPickerTest : public AccountWindowsTest {
 protected:
  // Ids, numbers and names each sort differently, so a test can tell which order the picker uses.
  // By number the order is 1000, 1010, 1100, 2000, 4000. The lower-case "bank" is there to show
  // that a name search ignores case.
  AccountPickerTest() {
    WriteAccount(1, "2000", "Accounts payable", 2);
    WriteAccount(2, "1010", "bank", 1);
    WriteAccount(3, "1000", "Cash", 1);
    WriteAccount(4, "1100", "Bad debts", 4);
    WriteAccount(5, "4000", "Sales", 3);
  }
};

TEST_F(AccountPickerTest, TypingSearchesByPrefixAndRefusesAKeyThatMatchesNothing) {
  AccountPicker& picker = platform::Application::Instance().CreateForm<AccountPicker>(*context_);
  ShowActive(picker);
  // The cases run in order on one picker, and the text typed by one case is where the next begins
  // unless the edit is emptied. After "101" has found 1010, the key '5' would make "1015", which
  // no number starts with, so both the text and the row stay as they were.
  struct Case {
    bool by_name;
    bool fresh;  // the edit emptied first
    char key;
    std::string text;  // the edit afterwards
    std::string account;
  } const cases[] = {
      {false, true, '1', "1", "1000"},       {false, false, '0', "10", "1000"},   {false, false, '1', "101", "1010"},
      {false, false, '5', "101", "1010"},    {false, false, '0', "1010", "1010"}, {true, true, 'B', "B", "Bad debts"},
      {true, false, 'A', "BA", "Bad debts"}, {true, false, 'N', "BAN", "bank"},   {true, false, 'x', "BAN", "bank"},
      {true, true, 's', "s", "Sales"},       {false, true, '4', "4", "4000"},     {false, false, 'a', "4", "4000"},
  };
  for (const Case& c : cases) {
    platform::Edit* edit = c.by_name ? picker.editFindAccountName : picker.editFindGLAccount;
    if (c.fresh) edit->SetText("");
    SCOPED_TRACE(std::string(1, c.key) + (c.by_name ? " into the name" : " into the number"));
    // A real key event is sent instead of setting the text, because it is the handling of single
    // keys that refuses a character.
    QTest::keyClick(edit, c.key);
    EXPECT_EQ(edit->Text(), c.text);
    EXPECT_EQ(c.by_name ? picker.Table().FieldByName("AccountName").AsString() : picker.GetGLAccount(), c.account);
  }
  // The last two cases typed into the number, so after the name searches the table must be ordered
  // by number again.
  EXPECT_EQ(picker.Table().IndexName(), "GLAccount");
}

TEST_F(AccountPickerTest, PickingStartsOnTheAccountOrTheFirstAndReturnsTheChoice) {
  // Account 4 is found and shown as 1100. No account has id 77, so the picker starts on 1000, the
  // first by number, yet Cancel leaves the caller's 77 unchanged. From account 1 the choice moves
  // to 5, which OK hands back.
  struct Case {
    int32_t start;
    std::string shown_first;
    int32_t chosen;  // moved to before OK; 0: Cancel
    int32_t result;
    bool picked;
  } const cases[] = {
      {4, "1100", 0, 4, false},
      {77, "1000", 0, 77, false},
      {1, "2000", 5, 5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    int32_t account = c.start;
    std::string shown;
    ModalScript script;
    // This runs while PickAccount has the dialog open. The starting row is noted before the choice
    // moves it, and the returned value stands for the button pressed.
    script.Respond([&](QDialog& dialog) {
      auto& picker = dynamic_cast<AccountPicker&>(dialog);
      shown = picker.GetGLAccount();
      if (c.chosen == 0) return mrCancel;
      picker.SetGLAccountID(c.chosen);
      return mrOk;
    });
    EXPECT_EQ(PickAccount(*context_, account), c.picked);
    EXPECT_EQ(shown, c.shown_first);
    EXPECT_EQ(account, c.result);
  }
  // Number "4000" belongs to account 5, which is where the picker must start; the choice then
  // comes back as number text rather than as an id.
  std::string number = "4000";
  ModalScript script;
  script.Respond([](QDialog& dialog) {
    auto& picker = dynamic_cast<AccountPicker&>(dialog);
    EXPECT_EQ(picker.GetGLAccountID(), 5);
    picker.SetGLAccount("1010");
    return mrOk;
  });
  EXPECT_TRUE(PickAccountNo(*context_, number));
  EXPECT_EQ(number, "1010");
}

TEST_F(AccountWindowsTest, TheListFiltersByTypeAndTheAccountWindowIsDrawn) {
  WriteAccount(1, "1000", "Cash", 1);
  WriteAccount(2, "4000", "Sales", 3);
  ShowActive(List());
  EXPECT_EQ(List().Caption(), "GL Accounts");
  // The grid shows the name of the type, not the stored value 1.
  EXPECT_EQ(List().Grid().CellText(0, 2), "Asset");
  List().SetFilterOn("(AccountType = 3)");
  EXPECT_EQ(List().Caption(), "GL Accounts (Filtered)");
  EXPECT_EQ(List().Table().FieldByName("AccountName").AsString(), "Sales");
  // The filter has to go before the account window is opened below: with it on, First would land
  // on Sales instead of Cash.
  List().SetFilterOff();

  // Pending layout and paint events must run first, or the column widths would be measured before
  // the window has settled.
  QApplication::processEvents();
  kit_testing::ExpectColumnsShownWhole(List().Grid(), "accounts list");
  ASSERT_TRUE(List().grab().toImage().save("ledger_accounts_list.png"));

  List().Table().First();
  List().Edit();
  AccountWindow& entry = *List().LastEntry();
  entry.resize(420, 320);
  ShowActive(entry);
  EXPECT_EQ(entry.Caption(), "Cash");
  const char* file_name = "ledger_account_window.png";
  QImage image = entry.grab().toImage();
  ASSERT_TRUE(image.save(file_name));
  // The size is a rough check that the window was really drawn, as a nearly blank picture
  // compresses to very little.
  EXPECT_GT(QFileInfo(file_name).size(), 3000);
}

TEST_F(AccountWindowsTest, TheFilterJoinsTypeAndSuspendedAndTheFindLocatesTheNumber) {
  WriteAccount(1, "1000", "Cash", 1);
  WriteAccount(2, "4000", "Sales", 3);
  WriteAccount(3, "4100", "Old sales", 3);
  {
    auto accounts = Table("GLAccnt");
    accounts->Open();
    accounts->Locate("GLAccountID", platform::Variant(2), {});
    accounts->Edit();
    accounts->FieldByName("Suspended").SetAsBoolean(true);
    accounts->Post();
  }
  ShowActive(List());
  struct Case {
    // The list index starts at 0 and the stored type at 1, so index 2 filters on AccountType = 3.
    // An index of -1 leaves the type out of the filter, and All leaves out the suspended part;
    // with both left out the text is empty.
    int type;       // index in the type list; -1: none
    int suspended;  // Yes, No, All
    std::string filter;
    std::vector<std::string> shown;
  } const cases[] = {
      {2, 1, "(AccountType = 3) AND (Suspended <> true)", {"4100"}},
      {2, 0, "(AccountType = 3) AND (Suspended = true)", {"4000"}},
      {-1, 1, "(Suspended <> true)", {"1000", "4100"}},
      {-1, 2, "", {"1000", "4000", "4100"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    std::string filter_text;
    ModalScript script;
    script.Respond([&](QDialog& dialog) {
      auto& filter = dynamic_cast<FilterDialog&>(dialog);
      EXPECT_EQ(filter.Caption(), "GL Accounts Filter");
      filter.findChild<platform::ComboBox*>()->SetItemIndex(c.type);
      filter.findChild<platform::RadioGroup*>()->SetItemIndex(c.suspended);
      // The text is kept in an outer variable because the dialog's answer is a button, and the
      // comparison is made after ShowFilter returns.
      filter_text = filter.FilterText();
      filter.Apply();
      return mrOk;
    });
    List().ShowFilter();
    EXPECT_EQ(filter_text, c.filter);
    std::vector<std::string> shown;
    for (List().Table().First(); !List().Table().Eof(); List().Table().Next()) {
      shown.push_back(List().Table().FieldByName("GLAccount").AsString());
    }
    EXPECT_EQ(shown, c.shown);
  }

  // The last filter case was the empty one, so all three accounts are in the list again. Number
  // and name follow each other: typing 4100 shows "Old sales", and choosing "Cash" puts 1000 into
  // the number.
  struct Find {
    std::string typed;    // typed key by key into the number
    std::string name;     // chosen in the name list instead ("": none)
    bool then_delete;     // Delete pressed in the name list afterwards
    std::string shown;    // the name list shows
    std::string message;  // empty: found
  } const finds[] = {
      {"4100", "", false, "Old sales", ""},
      {"5555", "", false, "", "Account no. '5555' not found"},
      {"", "Cash", false, "Cash", ""},
      {"", "Sales", true, "", ""},  // both emptied: the list does not move
  };
  for (const Find& f : finds) {
    SCOPED_TRACE(f.typed);
    // When nothing is found or chosen the list must stay where the previous case left it, so that
    // row is remembered first.
    const std::string before = List().Table().FieldByName("AccountName").AsString();
    ModalScript script;
    script.Respond([&](QDialog& dialog) {
      auto& find = dynamic_cast<CallerFindDialog&>(dialog);
      EXPECT_EQ(find.Caption(), "Find Account");
      EXPECT_EQ(find.CallerName(), "frmGLAccounts");
      platform::Edit& number = find.Box().Box();
      platform::DBLookupComboBox& names = find.Box().Names();
      QTest::keyClicks(&number, QString::fromStdString(f.typed));
      if (!f.name.empty()) {
        names.DropDown();
        for (int row = 0; row < names.ListCount(); ++row) {
          if (names.ListText(row, 0) == f.name) names.ChooseRow(row);
        }
      }
      if (f.then_delete) QTest::keyClick(&names, Qt::Key_Delete);
      EXPECT_EQ(names.Text(), f.shown);
      // After Delete the number is empty too. Otherwise it holds what was typed, or 1000 when a
      // name was chosen, since "Cash" is the one name chosen without a Delete after it.
      EXPECT_EQ(number.Text(), f.then_delete ? "" : f.name.empty() ? f.typed : "1000");
      platform::RunHandler([&] { find.FindChosen(); });
      return f.message.empty() ? mrOk : mrCancel;
    });
    // This answer is for the "not found" message, which appears while the find dialog is still
    // being answered. It has to be queued before ShowFind starts.
    if (!f.message.empty()) script.Answer(mrOk);
    List().ShowFind();
    EXPECT_EQ(List().Table().FieldByName("AccountName").AsString(), f.shown.empty() ? before : f.shown);
    // The find dialog itself is recorded first, with an empty text; a message follows it when the
    // number is unknown.
    std::vector<std::string> expected = {""};
    if (!f.message.empty()) expected.push_back(f.message);
    EXPECT_EQ(Texts(script), expected);
  }
}

// "Find Account" with a number no account has, on the screen as a user meets it: Enter shows
// "Account no. 'zz' not found" once, and the number box keeps the focus and what was typed.
TEST_F(AccountWindowsTest, AFindOfAnUnknownNumberSaysSoOnce) {
  WriteAccount(1, "1000", "Cash", 1);
  CallerFindDialog& find = MakeAccountFindDialog(*context_);
  // The caller's locate would accept anything, so the message has to come from the find dialog's
  // own check of the number, not from the list.
  find.SetCaller("frmGLAccounts", [](const platform::Variant&) { return true; });
  ShowActive(find);
  platform::Edit& number = find.Box().Box();
  number.setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  QTest::keyClicks(&number, "zz");
  // Events are processed inside the block so that a message shown late is collected too. A second
  // showing would make the vector longer and fail the comparison.
  const std::vector<std::string> shown = platform::ui_testing::ShownOnScreen([&] {
    QTest::keyClick(&number, Qt::Key_Return);
    QApplication::processEvents();
  });
  EXPECT_EQ(shown, std::vector<std::string>{"Account no. 'zz' not found"});
  EXPECT_EQ(number.Text(), "zz");
  EXPECT_TRUE(find.isVisible());
}

TEST_F(AccountWindowsTest, TheReportListsTheAccountsInTheListsOrderAndFilter) {
  WriteAccount(1, "1000", "Cash", 1);
  WriteAccount(2, "4000", "Sales", 3);
  WriteAccount(3, "4100", "Other income", 3);
  ShowActive(List());
  // By name, "Other income" comes before "Sales"; by number, 4000 comes before 4100. The two
  // orders differ, so the report cannot pass by falling back to the number order.
  List().SortBy({"&Name", "AccountName1", ""});
  List().SetFilterOn("(AccountType = 3)");
  std::vector<std::string> texts;
  // The hook receives the report when Print asks for a preview. A failed assertion in it leaves
  // just this function, and the checks below then fail because no texts were collected.
  context_->on_preview = [&](platform::Report& report) {
    std::shared_ptr<const platform::ReportPages> pages = report.Prepare();
    ASSERT_EQ(pages->Count(), 1);
    for (const platform::ReportTextRun& run : pages->TextRuns(0)) texts.push_back(run.text);
  };
  List().Print();
  auto at = [&](const std::string& text) { return std::find(texts.begin(), texts.end(), text); };
  for (const char* text : {"GL Accounts", "Account no.", "Name", "Type", "Notes", "Revenue"}) {
    EXPECT_NE(at(text), texts.end()) << text;
  }
  EXPECT_EQ(at("Cash"), texts.end()) << "the list's filter is kept";
  // This must hold before the order is compared: an absent "Sales" would give the end position,
  // and any text found would count as lying before it.
  ASSERT_NE(at("Sales"), texts.end());
  EXPECT_LT(at("Other income"), at("Sales")) << "the list's order is kept";
}

TEST_F(AccountPickerTest, TheTypeListFiltersThePicker) {
  AccountPicker& picker = platform::Application::Instance().CreateForm<AccountPicker>(*context_);
  ShowActive(picker);
  // The index is one less than the stored type, so index 3 shows the account of type 4. The -1
  // case comes between two filters to show that emptying the type brings all five accounts back.
  struct Case {
    int index;
    std::vector<std::string> shown;
  } const cases[] = {
      {0, {"1000", "1010"}},
      {3, {"1100"}},
      {-1, {"1000", "1010", "1100", "2000", "4000"}},
      {2, {"4000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    picker.cboAccountType->SetItemIndex(c.index);
    std::vector<std::string> shown;
    for (picker.Table().First(); !picker.Table().Eof(); picker.Table().Next()) shown.push_back(picker.GetGLAccount());
    EXPECT_EQ(shown, c.shown);
  }
  // The last case left a type chosen and its filter on, so the key has something to remove.
  QTest::keyClick(picker.cboAccountType, Qt::Key_Delete);
  EXPECT_EQ(picker.cboAccountType->ItemIndex(), -1);
  EXPECT_FALSE(picker.Table().Filtered()) << "Delete empties the type and removes the filter";
}

TEST_F(AccountPickerTest, AScaledScreenWidensThePickersColumnsAndEdits) {
  // The scale is set before the picker is created, so that its columns and edits are laid out with
  // it.
  context_->scale = 1.5;
  AccountPicker& picker = platform::Application::Instance().CreateForm<AccountPicker>(*context_);
  ShowActive(picker);
  std::vector<int> widths;
  for (const platform::GridColumn& column : picker.grid->Columns()) widths.push_back(column.width);
  EXPECT_EQ(widths, (std::vector<int>{96, 341, 117}));
  EXPECT_GE(picker.ClientSize().width(), 96 + 341 + 117 + 3 + 24 + 3);
  EXPECT_GE(picker.grid->height(), picker.grid->HeightForRows(10)) << "ten rows";
  kit_testing::ExpectColumnsShownWhole(*picker.grid, "picker");
  // Each search edit is as wide as the column it searches: 96 for the number and 341 for the name.
  EXPECT_EQ(picker.editFindGLAccount->width(), 96);
  EXPECT_EQ(picker.editFindAccountName->width(), 341);
  EXPECT_LE(picker.cboAccountType->width(), 146);
}

// A window of another module that opens on an account, as the totals and history windows will.
class AccountViewDouble : public platform::Form, public TakesArguments {
 public:
  // One class serves both windows, told apart by the form name it is given. The vector is held by
  // reference, so it must still exist whenever the window takes arguments.
  AccountViewDouble(std::string_view form, std::vector<std::string>& opened)
      : platform::Form(form, platform::FormKind::kEntry), opened_(opened) {}
  void TakeArguments(const WindowArguments& arguments) override {
    std::string seen = Name() == "frmGLBalances" ? "totals" : "history";
    seen += " " + arguments.Get("GLAccountID").AsString();
    // The number is recorded when it was passed, which shows the difference between the two
    // commands: the totals get the id alone, the history the id and the number.
    if (arguments.Has("GLAccount")) seen += " " + arguments.Get("GLAccount").AsString();
    opened_.push_back(seen);
  }

 private:
  std::vector<std::string>& opened_;
};

TEST_F(AccountWindowsTest, TotalsAndHistoryOpenOnTheCurrentAccountAfterTheAccessCheck) {
  WriteAccount(1, "1000", "Cash", 1);
  WriteAccount(2, "4000", "Sales", 3);
  {
    // Without their windows the two commands are disabled.
    AccountsList& bare = platform::Application::Instance().CreateForm<AccountsList>(*context_);
    EXPECT_FALSE(bare.mnuTotals->isEnabled());
    EXPECT_FALSE(bare.mnuHistory->isEnabled());
    bare.Release();
  }
  std::vector<std::string> opened;
  CommandTable commands;
  for (auto [flag, refusal, form] : {std::tuple{"GLBalances", "GL Totals", "frmGLBalances"},
                                     std::tuple{"GLHistory", "GL History", "frmGLHistory"}}) {
    Command command;
    command.access_flag = flag;
    command.refusal_text = refusal;
    command.form = form;
    commands.Add(command);
    // The form name is captured by value because the loop variable changes before the window is
    // made; the vector is captured by reference so that both windows write to the same one.
    windows_.Add(form, WindowKind::kEntry, [&opened, form](ApplicationContext&) -> platform::Form& {
      return platform::Application::Instance().CreateForm<AccountViewDouble>(form, opened);
    });
  }
  context_->commands = &commands;
  ShowActive(List());
  EXPECT_TRUE(List().mnuTotals->isEnabled());
  EXPECT_TRUE(List().mnuHistory->isEnabled());
  List().Table().Locate("GLAccountID", platform::Variant(2), {});
  List().ShowTotals();
  List().ShowHistory();
  // These are the access flags given to the commands above, so both are now refused, each with its
  // own refusal text in the message.
  context_->refused_flags = {"GLBalances", "GLHistory"};
  {
    ModalScript script;
    script.Answer(mrOk).Answer(mrOk);
    List().ShowTotals();
    List().ShowHistory();
    EXPECT_EQ(Texts(script), (std::vector<std::string>{"tester is not allowed access to GL Totals.",
                                                       "tester is not allowed access to GL History."}));
  }
  // Two entries for four calls: the refused ones opened nothing and passed no arguments.
  EXPECT_EQ(opened, (std::vector<std::string>{"totals 2", "history 2 4000"}));
}

TEST_F(AccountWindowsTest, TheAccountsCommandMakesTheListOnce) {
  // A registry of its own, filled by this one call, shows what RegisterAccountWindows provides
  // without help from the fixture. The second request must return the same window, not make
  // another.
  WindowRegistry windows;
  RegisterAccountWindows(windows);
  ASSERT_TRUE(windows.Has("frmGLAccounts"));
  platform::Form& first = windows.Window("frmGLAccounts", *context_);
  EXPECT_EQ(&windows.Window("frmGLAccounts", *context_), &first);
  EXPECT_EQ(first.Caption(), "GL Accounts");
  EXPECT_NE(dynamic_cast<AccountsList*>(&first), nullptr);
}

}  // namespace
}  // namespace kestal::accounts_testing
