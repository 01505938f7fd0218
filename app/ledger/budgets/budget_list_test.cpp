// The budget list offscreen, with scripted answers, in a scratch company: its rows, the editor
// opened for New and Edit, the delete question, the printed list, and the drill-downs between the
// accounts list, the totals, the budgets and the history.
#include "app/ledger/budgets/budget_list.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <string>
#include <vector>

#include "app/kit/lists/filter_dialog.h"
#include "app/ledger/accounts/account_windows.h"
#include "app/ledger/budgets/budgets_test_support.h"
#include "app/ledger/history/history_list.h"
#include "app/ledger/totals/totals_list.h"
#include "platform/report/report.h"
#include "platform/report/report_output.h"
#include "platform/report/report_test_support.h"
#include "platform/ui/message_box.h"
#include "platform/ui/range_controls.h"

namespace kestal::budgets_testing {
namespace {

using platform::ModalScript;
using platform::mrCancel;
using platform::mrOk;
using platform::Variant;

// The rows cover the cases the list must show: an account without a budget (1000), one with a
// single budget (4000) and one with two (5000). They are written in the constructor, before a test
// opens its first window.
class BudgetListTest : public BudgetsTest {
 protected:
  BudgetListTest() {
    WriteAccount(1, "1000", "Cash", 1);
    WriteAccount(2, "4000", "Sales", 3);
    WriteAccount(3, "5000", "Rent", 4);
    // Rent's years are written newest first, so 2004 standing before 2005 in the expected rows is
    // the list's own order. Amounts not given here, such as the second period of 2004, must show
    // as empty text and not as 0.00.
    WriteYear("GLBudget", 3, 2005, {0, Money(1000), Money(1100)});
    WriteYear("GLBudget", 3, 2004, {0, Money(900)});
    WriteYear("GLBudget", 2, 2005, {0, Money(-5000)});
    // A total for an account and year that also has a budget: its 950 must stay out of the budget
    // rows, and it must survive the deletion of that budget.
    WriteYear("GLActual", 3, 2005, {0, Money(950)});
  }

  BudgetList& List() { return Open<BudgetList>(kBudgetForm); }
  template <class W>
  W& Open(const char* form) {
    auto* window = dynamic_cast<W*>(OpenWindow(*context_, form));
    EXPECT_NE(window, nullptr);
    return *window;
  }
  // Looks up a window that a command under test should have opened, and opens nothing itself. A
  // missing, hidden or differently typed window gives nullptr.
  template <class W>
  static W* Shown(const char* form) {
    auto* window = dynamic_cast<W*>(platform::Application::Instance().FindForm(form));
    return window != nullptr && window->isVisible() ? window : nullptr;
  }

  // Each row as "<account no.> <year>: <opening>|<period 1>|<period 2>".
  static std::vector<std::string> Rows(AccountYearList& list) {
    std::vector<std::string> rows;
    platform::TDataSet& query = list.Query();
    // The walk uses the list's own query, so the row the list stood on is lost and it ends on the
    // first one. A test has to read Current before calling Rows, and call StandOn again
    // afterwards.
    for (query.First(); !query.Eof(); query.Next()) {
      rows.push_back(query.FieldByName("GLAccount").AsString() + " " + query.FieldByName("GLYear").DisplayText() +
                     ": " + query.FieldByName("OpeningBal").DisplayText() + "|" +
                     query.FieldByName("Amount1").DisplayText() + "|" + query.FieldByName("Amount2").DisplayText());
    }
    query.First();
    return rows;
  }
  static std::string Current(AccountYearList& list) {
    return list.Query().FieldByName("GLAccount").AsString() + " " + list.Query().FieldByName("GLYear").DisplayText();
  }
  // Both fields must match, so a null year picks the row of an account without a budget. A failed
  // ASSERT leaves only this helper; the calling test records the failure and goes on.
  static void StandOn(AccountYearList& list, int32_t account, const Variant& year) {
    ASSERT_TRUE(list.Query().Locate("GLAccountID;GLYear", platform::VarArrayOf({account, year}), {}));
  }
};

TEST_F(BudgetListTest, EveryAccountShowsOncePerBudgetYearAndTheEditorOpensOnItsRow) {
  BudgetList& list = List();
  EXPECT_EQ(list.Caption(), "GL Budget");
  EXPECT_EQ(list.Grid().FrozenColumns(), 3);
  // Cash has one row with nothing in its year and amounts. For Sales the stored -5000 shows in
  // parentheses, and the second period, never written, is empty.
  EXPECT_EQ(Rows(list), (std::vector<std::string>{"1000 : ||", "4000 2005: 0.00|(5,000.00)|", "5000 2004: 0.00|900.00|",
                                                  "5000 2005: 0.00|1,000.00|1,100.00"}));

  // Edit on a budget opens the editor on it.
  StandOn(list, 3, 2005);
  list.RunDefaultAction();
  auto* editor = Shown<EntryWindow>(kBudgetEditorForm);
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->Header().State(), platform::dsBrowse);
  EXPECT_EQ(editor->Header().FieldByName("Amount2").AsCurrency(), Money(1100));
  editor->Close();

  // Edit on an account without a budget starts a new budget for that account; once saved, the
  // list stands on it.
  StandOn(list, 1, Variant::Null());
  // This row has no year, so Edit acts as New. The account id 1 checked below is set by the
  // editor's new-record handler, which reads it from the row the list stands on.
  list.mnuEdit->trigger();
  editor = Shown<EntryWindow>(kBudgetEditorForm);
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->Header().State(), platform::dsInsert);
  EXPECT_EQ(editor->Header().FieldByName("GLAccountID").AsInteger(), 1);
  editor->Header().FieldByName("GLYear").SetAsInteger(2006);
  editor->Header().FieldByName("Amount1").SetAsCurrency(Money(75));
  ASSERT_TRUE(editor->Save());
  EXPECT_EQ(Current(list), "1000 2006");
  EXPECT_EQ(list.Query().FieldByName("Amount1").DisplayText(), "75.00");
}

TEST_F(BudgetListTest, DeleteAsksAndDeletesTheRowsBudgetOnly) {
  BudgetList& list = List();
  StandOn(list, 3, 2005);
  {
    ModalScript script;
    script.Answer(mrCancel);
    list.mnuDelete->trigger();
    ASSERT_EQ(script.Shown().size(), 1u);
    EXPECT_EQ(script.Shown()[0].text, "Delete 2005 budget for '5000: Rent'?");
    EXPECT_EQ(script.Shown()[0].icon, platform::MessageIcon::kConfirmation);
    EXPECT_EQ(script.Shown()[0].buttons, (std::vector<platform::ModalResult>{mrOk, mrCancel}));
  }
  EXPECT_EQ(Rows(list).size(), 4u) << "Cancel leaves the row";
  StandOn(list, 3, 2005);
  {
    ModalScript script;
    script.Answer(mrOk);
    list.mnuDelete->trigger();
  }
  // Checked before Rows, which would move the list to its first row.
  EXPECT_EQ(Current(list), "5000 2004") << "the list stands on the account's other year";
  EXPECT_EQ(Rows(list),
            (std::vector<std::string>{"1000 : ||", "4000 2005: 0.00|(5,000.00)|", "5000 2004: 0.00|900.00|"}));
  EXPECT_EQ(RowCount("GLActual"), 1) << "the totals are not the budget's";

  // A row without a budget has nothing to delete.
  StandOn(list, 1, Variant::Null());
  ModalScript script;
  list.mnuDelete->trigger();
  EXPECT_TRUE(script.Shown().empty());
  EXPECT_EQ(Rows(list).size(), 3u);
}

// The printed list under a filter on type Expense and year 2005: those rows only, across the
// page, without totals.
TEST_F(BudgetListTest, ThePrintedListShowsTheFilteredRows) {
  BudgetList& list = List();
  {
    ModalScript script;
    script.Respond([](QDialog& dialog) {
      auto& filter = dynamic_cast<FilterDialog&>(dialog);
      EXPECT_EQ(filter.Caption(), "GL Budget Filter");
      // Index 3 keeps Rent, stored with type 4, and drops Sales, type 3. Sales has a 2005 budget
      // too, so the year alone would not leave it out; the year in turn removes Rent's 2004
      // budget.
      filter.findChild<platform::ComboBox*>()->SetItemIndex(3);
      filter.findChild<platform::CheckBox*>()->SetChecked(false);
      filter.findChild<platform::UpDownEdit*>()->SetText("2005");
      filter.Apply();
      return platform::mrNone;
    });
    list.ShowFilter();
  }
  EXPECT_EQ(Rows(list), std::vector<std::string>{"5000 2005: 0.00|1,000.00|1,100.00"});
  EXPECT_EQ(list.Caption(), "GL Budget (Filtered)");
  const std::string pdf = "ledger_budget_list.pdf";
  // Print hands its report to this callback, which writes a PDF. It has to be set before Print
  // runs, and the checks below read the file back.
  context_->on_preview = [&](platform::Report& report) {
    ASSERT_TRUE(platform::WriteReportPdf(*report.Prepare(), pdf));
  };
  list.Print();
  const std::vector<QSizeF> pages = platform::testing_support::PdfPageSizes(pdf);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_GT(pages[0].width(), pages[0].height()) << "across the page";
  const std::string text = platform::testing_support::PdfPageText(pdf, 1);
  for (const char* printed : {"GL Budget", "Account no.", "Name", "Year", "Opening Bal.", "Period 1", "Period 12",
                              "5000", "Rent", "2005", "1,000.00", "1,100.00"}) {
    EXPECT_NE(text.find(printed), std::string::npos) << printed << " in:\n" << text;
  }
  for (const char* left_out : {"Cash", "Sales", "2004", "900.00", "Total"}) {
    EXPECT_EQ(text.find(left_out), std::string::npos) << left_out << " in:\n" << text;
  }
}

// From the accounts list to the totals, from the totals to the budgets and the history, and from
// the budgets back to the totals and to the history: each opens on the account it came from.
TEST_F(BudgetListTest, TheListsOpenOneAnotherOnTheirAccount) {
  auto& accounts = Open<AccountsList>("frmGLAccounts");
  ASSERT_TRUE(accounts.Table().Locate("GLAccountID", Variant(3), {}));
  ASSERT_TRUE(accounts.mnuTotals->isEnabled());
  accounts.mnuTotals->trigger();
  auto* totals = Shown<TotalsList>(kTotalsForm);
  ASSERT_NE(totals, nullptr);
  EXPECT_EQ(Current(*totals), "5000 2005");

  // Sales has a budget but no total, so its row in the totals has an empty year. The budget list
  // still lands on 2005, because the account decides the row and not the year.
  StandOn(*totals, 2, Variant::Null());
  ASSERT_TRUE(totals->mnuBudget->isEnabled());
  totals->mnuBudget->trigger();
  auto* budgets = Shown<BudgetList>(kBudgetForm);
  ASSERT_NE(budgets, nullptr);
  EXPECT_EQ(Current(*budgets), "4000 2005");

  StandOn(*budgets, 1, Variant::Null());
  budgets->mnuTotals->trigger();
  // Read through the pointer taken earlier: the totals window that is already open moves to the
  // account, and shows no year because Cash has no total.
  EXPECT_EQ(Current(*totals), "1000 ");

  StandOn(*budgets, 3, 2004);
  ASSERT_TRUE(budgets->mnuHistory->isEnabled());
  budgets->mnuHistory->trigger();
  auto* history = Shown<HistoryList>(kHistoryForm);
  ASSERT_NE(history, nullptr);
  EXPECT_EQ(history->Caption(), "GL History (Filtered)");
  EXPECT_EQ(history->Table().IndexName(), "GLAccntIDPeriodDateJVDESC");
  auto* filter = dynamic_cast<FilterDialog*>(platform::Application::Instance().FindForm("frmGLHistoryFilter"));
  ASSERT_NE(filter, nullptr);
  EXPECT_EQ(filter->Key("GLAccountID"), 3);

  // The totals' History (Enter in its grid) opens it on another account.
  StandOn(*totals, 2, Variant::Null());
  totals->RunDefaultAction();
  // The filter window found above is read again: its key goes from 3 to 2, so opening the history
  // from another account replaces the old one.
  EXPECT_EQ(filter->Key("GLAccountID"), 2);
}

TEST_F(BudgetListTest, TheListIsDrawnOffscreen) {
  BudgetList& list = List();
  QApplication::setActiveWindow(&list);
  QApplication::processEvents();
  for (int i = 0; i < list.Grid().ColumnCount(); ++i) {
    EXPECT_GE(list.Grid().Columns()[static_cast<size_t>(i)].width, list.Grid().TitleWidth(i)) << "column " << i;
  }
  QImage image = list.grab().toImage();
  ASSERT_TRUE(image.save("ledger_budget_list.png"));
  // A rough check that something was drawn, since an evenly coloured picture compresses to a small
  // PNG.
  EXPECT_GT(QFileInfo("ledger_budget_list.png").size(), 3000);
}

}  // namespace
}  // namespace kestal::budgets_testing
