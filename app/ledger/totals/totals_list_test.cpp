// The ledger totals offscreen, with scripted answers, in a scratch company: the rows and their
// modes, the filter, the sorts, the find dialog and the printed list.
#include "app/ledger/totals/totals_list.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <map>
#include <string>
#include <vector>

#include "app/kit/lists/caller_find_dialog.h"
#include "app/kit/lists/filter_dialog.h"
#include "app/ledger/accounts/account_windows.h"
#include "app/ledger/totals/totals_test_support.h"
#include "platform/report/report.h"
#include "platform/report/report_output.h"
#include "platform/report/report_test_support.h"
#include "platform/ui/message_box.h"
#include "platform/ui/range_controls.h"

namespace kestal::totals_testing {
namespace {

using platform::ModalScript;
using platform::mrCancel;
using platform::mrOk;

// The four accounts differ in type and in stored years so that each rule of the list has a row to
// show it. Cash has two years, Loans has no totals and so appears once with an empty year, and
// Sales and Rent have one year each. Tests that expect five rows count on exactly this data.
class TotalsListTest : public TotalsTest {
 protected:
  TotalsListTest() {
    // The filter dialog puts this year in its box when All is unticked, which the Filter responder
    // checks.
    SetCompany({{"FiscalYear", 2026}});
    WriteAccount(1, "1000", "Cash", 1);
    WriteAccount(2, "2000", "Loans", 2);
    WriteAccount(3, "4000", "Sales", 3);
    WriteAccount(4, "5000", "Rent", 4);
    // Index 0 is the opening balance, so this is 100.00 opening and 50.00 in period 1; the amounts
    // not given stay null.
    WriteYear("GLActual", 1, 2025, {Money(100), Money(50)});
    WriteYear("GLActual", 1, 2026, {std::nullopt, std::nullopt, std::nullopt, Money(25)});
    // Period 2 holds a stored zero, not a null: it must print as 0.00 where the null periods after
    // it print as nothing.
    WriteYear("GLActual", 3, 2026, {std::nullopt, Money(-200), Money(0)});
    WriteYear("GLActual", 4, 2026, {std::nullopt, Money(80)});
  }

  TotalsList& List() {
    auto* list = dynamic_cast<TotalsList*>(OpenWindow(*context_, "frmGLBalances"));
    EXPECT_NE(list, nullptr);
    return *list;
  }

  // Each row as "<account no.> <year>: " and the shown texts of `fields`, "|"-separated.
  static std::vector<std::string> Rows(TotalsList& list, const std::vector<std::string>& fields) {
    // Walks the list's own query, so the current row is lost and the query ends on its first row.
    // Check where the list stands before calling this, not after.
    std::vector<std::string> rows;
    platform::TDataSet& query = list.Query();
    for (query.First(); !query.Eof(); query.Next()) {
      // A null year gives an empty text, which is why the row of an account without totals begins
      // "2000 :".
      std::string row =
          query.FieldByName("GLAccount").AsString() + " " + query.FieldByName("GLYear").DisplayText() + ":";
      for (const std::string& field : fields)
        row += (field == fields.front() ? " " : "|") + query.FieldByName(field).DisplayText();
      rows.push_back(row);
    }
    query.First();
    return rows;
  }

  // Answers the filter dialog with a type (-1: none) and a year text ("": "All" ticked).
  static ModalScript::Responder Filter(int type, const std::string& year, bool* refused = nullptr) {
    // Runs only when the dialog opens, so the arguments are captured by copy. The flag behind
    // `refused` must outlive the call that shows the dialog.
    return [=](QDialog& dialog) {
      auto& filter = dynamic_cast<FilterDialog&>(dialog);
      EXPECT_EQ(filter.Caption(), "GL Totals Filter");
      filter.findChild<platform::ComboBox*>()->SetItemIndex(type);
      auto* all = filter.findChild<platform::CheckBox*>();
      auto* box = filter.findChild<platform::UpDownEdit*>();
      // Read before the box is changed: the fiscal year is expected only when this answer is what
      // unticks All, not when it was unticked already.
      const bool was_all = all->Checked();
      // Comes before the year is typed, because unticking All writes the fiscal year into the box
      // and would replace the typed text.
      all->SetChecked(year.empty());
      if (!year.empty()) {
        if (was_all) {
          EXPECT_EQ(box->Text(), "2026") << "unticking All puts the fiscal year in";
        }
        box->SetText(year);
      }
      const bool applied = platform::RunHandler([&] { filter.Apply(); });
      if (refused != nullptr) *refused = !applied;
      // A refused Apply leaves the dialog open, so mrCancel is needed to end it.
      return applied ? platform::mrNone : mrCancel;
    };
  }
};

TEST_F(TotalsListTest, EveryAccountShowsOncePerYearInTheModeChosen) {
  TotalsList& list = List();
  EXPECT_EQ(list.Caption(), "GL Totals");
  EXPECT_EQ(list.Grid().FrozenColumns(), 3) << "account number, name and year stay at the left";
  const std::vector<std::string> fields = {"OpeningBal", "Period1", "Period2", "Period3", "Period12"};
  // Balance adds up the periods from the opening balance: 100.00 and 50.00 give 150.00 through
  // period 12, where net change shows 50.00 and then blanks. Nulls stay blank until the first
  // amount, and 2026 does not start from the 150.00 of 2025. Auto shows Cash (type 1) as a
  // balance, but Sales and Rent (types 3 and 4) as net change.
  struct Case {
    PeriodMode mode;
    std::vector<std::string> rows;
  } const cases[] = {
      {PeriodMode::kAuto,
       {"1000 2025: 100.00|150.00|150.00|150.00|150.00", "1000 2026: |||25.00|25.00", "2000 : ||||",
        "4000 2026: |(200.00)|0.00||", "5000 2026: |80.00|||"}},
      {PeriodMode::kBalance,
       {"1000 2025: 100.00|150.00|150.00|150.00|150.00", "1000 2026: |||25.00|25.00", "2000 : ||||",
        "4000 2026: |(200.00)|(200.00)|(200.00)|(200.00)", "5000 2026: |80.00|80.00|80.00|80.00"}},
      {PeriodMode::kNetChange,
       {"1000 2025: 100.00|50.00|||", "1000 2026: |||25.00|", "2000 : ||||", "4000 2026: |(200.00)|0.00||",
        "5000 2026: |80.00|||"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    // Starts from a row in the middle, so that a list that jumped to its first row on a change of
    // mode would be noticed.
    ASSERT_TRUE(list.Query().Locate("GLAccountID;GLYear", platform::VarArrayOf({3, 2026}), {}));
    // The mode's value is the index here, so the items must stand in the order of PeriodMode's
    // values.
    const platform::MenuItem* items[] = {list.mnuAuto, list.mnuBalance, list.mnuNetChange};
    const_cast<platform::MenuItem*>(items[static_cast<int>(c.mode)])->trigger();
    EXPECT_TRUE(items[static_cast<int>(c.mode)]->isChecked());
    EXPECT_EQ(list.Query().FieldByName("GLAccount").AsString(), "4000") << "the list stays on its row";
    EXPECT_EQ(Rows(list, fields), c.rows);
  }

  // An account without totals is found again too.
  ASSERT_TRUE(list.Query().Locate("GLAccountID", platform::Variant(2), {}));
  // The loop ended in net change, so this is a real change of mode, with a row whose year is null
  // to be found again.
  list.mnuAuto->trigger();
  EXPECT_EQ(list.Query().FieldByName("GLAccount").AsString(), "2000");

  // Sorted by name, each account's years in order.
  list.SortItem("ORDER BY G.AccountName, X.GLYear")->trigger();
  // Rent comes before Sales, so 5000 stands ahead of 4000; an order by account number would fail
  // here.
  EXPECT_EQ(Rows(list, {"AccountName"}), (std::vector<std::string>{"1000 2025: Cash", "1000 2026: Cash", "2000 : Loans",
                                                                   "5000 2026: Rent", "4000 2026: Sales"}));
}

// The list's query keeps its rows in memory (the session's default) or writes them to its result
// table (the smallest limit): the same rows, and finding a row takes the rows to the table.
TEST_F(TotalsListTest, TheRowsAreTheSameWhereverTheQueryKeepsThem) {
  TotalsList& list = List();
  const std::vector<std::string> fields = {"OpeningBal", "Period1", "Period2", "Period3", "Period12"};
  const std::vector<std::string> expected = {"1000 2025: 100.00|150.00|150.00|150.00|150.00",
                                             "1000 2026: |||25.00|25.00", "2000 : ||||", "4000 2026: |(200.00)|0.00||",
                                             "5000 2026: |80.00|||"};
  for (const int64_t limit : {int64_t{0}, cairn::kDefaultResultMemoryLimit}) {
    SCOPED_TRACE(limit);
    session_->SetResultMemoryLimit(limit);
    // The query was opened before the limit was set. Switching to another mode and back makes the
    // list fetch its rows under the new limit and ends in Auto, whose rows are expected.
    list.mnuBalance->trigger();
    list.mnuAuto->trigger();
    EXPECT_EQ(Rows(list, fields), expected);
    // Moving on from the found row must give the next row in the list's order, so the search may
    // not disturb that order.
    ASSERT_TRUE(list.Query().Locate("GLAccountID;GLYear", platform::VarArrayOf({1, 2026}), {}));
    list.Query().Next();
    EXPECT_EQ(list.Query().FieldByName("GLAccount").AsString(), "2000");
  }
}

TEST_F(TotalsListTest, TheFilterTakesATypeAndAYearAsNumbers) {
  TotalsList& list = List();
  // The type is the combo box's index, one less than the stored account type: 0 selects Cash, of
  // type 1. A year alone drops Loans, whose year is null, and blanks around a year are accepted.
  // The last case clears the filter, and the refusals below rely on its five rows.
  struct Case {
    int type;
    std::string year;
    std::vector<std::string> rows;
    std::string caption;
  } const cases[] = {
      {-1, "2026", {"1000 2026: Cash", "4000 2026: Sales", "5000 2026: Rent"}, "GL Totals (Filtered)"},
      {0, "", {"1000 2025: Cash", "1000 2026: Cash"}, "GL Totals (Filtered)"},
      {1, "", {"2000 : Loans"}, "GL Totals (Filtered)"},
      {0, " 2025 ", {"1000 2025: Cash"}, "GL Totals (Filtered)"},
      {3, "2024", {}, "GL Totals (Filtered)"},
      {-1,
       "",
       {"1000 2025: Cash", "1000 2026: Cash", "2000 : Loans", "4000 2026: Sales", "5000 2026: Rent"},
       "GL Totals"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + c.year);
    ModalScript script;
    script.Respond(Filter(c.type, c.year));
    list.ShowFilter();
    EXPECT_EQ(Rows(list, {"AccountName"}), c.rows);
    EXPECT_EQ(list.Caption(), c.caption);
  }

  // A year that is no whole number from 0 to 2050 is refused; the dialog stays open and the list
  // keeps its rows.
  for (const char* typed : {"2051", "20x5", "-1", "2026) OR (1 = 1"}) {
    // 2051 is one past the limit. The last text would alter the query's condition if it were
    // pasted in, so it must be refused as not being a number.
    SCOPED_TRACE(typed);
    bool refused = false;
    ModalScript script;
    // The order matters: the filter dialog opens first, and the message box appears while its
    // Apply is still running, which makes the message the second entry shown.
    script.Respond(Filter(-1, typed, &refused));
    script.Answer(mrOk);
    list.ShowFilter();
    EXPECT_TRUE(refused);
    ASSERT_EQ(script.Shown().size(), 2u);
    EXPECT_EQ(script.Shown()[1].text, "Year must be a whole number from 0 to 2050");
    EXPECT_EQ(list.Query().RecordCount(), 5);
  }
}

TEST_F(TotalsListTest, FindMovesTheListToTheAccountsFirstYear) {
  TotalsList& list = List();
  // The cases share one list and depend on their order: the failed search for 9999 must leave it
  // on 2000, where the case before put it.
  struct Case {
    std::string typed;
    std::string message;  // empty: found
    std::string row;      // where the list stands afterwards
  } const cases[] = {
      {"1000", "", "1000 2025"},
      {"2000", "", "2000 "},
      {"9999", "Account no. '9999' not found", "2000 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    ModalScript script;
    script.Respond([&](QDialog& dialog) {
      auto& find = dynamic_cast<CallerFindDialog&>(dialog);
      EXPECT_EQ(find.Caption(), "Find Account");
      EXPECT_EQ(find.CallerName(), "frmGLBalances");
      find.Box().Box().SetText(c.typed);
      const bool found = platform::RunHandler([&] { find.FindChosen(); });
      EXPECT_EQ(found, c.message.empty());
      return found ? platform::mrNone : mrCancel;
    });
    // An answer is queued only where a message is expected, since a successful search shows none.
    if (!c.message.empty()) script.Answer(mrOk);
    list.ShowFind();
    if (!c.message.empty()) {
      ASSERT_EQ(script.Shown().size(), 2u);
      EXPECT_EQ(script.Shown()[1].text, c.message);
    }
    EXPECT_EQ(list.Query().FieldByName("GLAccount").AsString() + " " + list.Query().FieldByName("GLYear").DisplayText(),
              c.row);
  }
}

// The printed list under a filter: its rows, in the mode chosen, and the report's totals of each
// column, read back from the PDF; the year reaches the report's query as a parameter.
TEST_F(TotalsListTest, ThePrintedListShowsTheFilteredRowsAndTheirTotals) {
  // Gives Loans a 2026 row, so it passes the year filter, and an amount with three decimals, which
  // the printed list must not round to two.
  WriteYear("GLActual", 2, 2026, {std::nullopt, Money(-123456.789)});
  TotalsList& list = List();
  // In balance mode the amounts of early periods carry through to period 12, whose total is
  // checked below.
  list.mnuBalance->trigger();
  {
    ModalScript script;
    script.Respond(Filter(-1, "2026"));
    list.ShowFilter();
  }
  const std::string pdf = "ledger_totals_list.pdf";
  // Must be set before Print, which hands the report to this hook. A failed ASSERT inside it
  // leaves only the lambda, and the test itself runs on.
  context_->on_preview = [&](platform::Report& report) {
    ASSERT_TRUE(platform::WriteReportPdf(*report.Prepare(), pdf));
  };
  list.Print();
  const std::vector<QSizeF> pages = platform::testing_support::PdfPageSizes(pdf);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_GT(pages[0].width(), pages[0].height()) << "across the page";
  const std::string text = platform::testing_support::PdfPageText(pdf, 1);
  for (const char* printed : {"GL Totals", "Account no.", "Opening Bal.", "Period 1", "Period 12", "Cash", "Sales",
                              "Rent", "Loans", "(123,456.789)", "Report Totals:"}) {
    EXPECT_NE(text.find(printed), std::string::npos) << printed << " in:\n" << text;
  }
  EXPECT_EQ(text.find("2025"), std::string::npos) << "only the year filtered:\n" << text;
  // Period 12 in balance: 25.00 + (123,456.789) + (200.00) + 80.00.
  EXPECT_NE(text.find("(123,551.789)"), std::string::npos) << text;
}

TEST_F(TotalsListTest, TheListIsDrawnOffscreen) {
  TotalsList& list = List();
  QApplication::setActiveWindow(&list);
  // Lets pending layout and paint events run before the columns are measured and the window is
  // drawn.
  QApplication::processEvents();
  // A column narrower than its title would cut the title off.
  for (int i = 0; i < list.Grid().ColumnCount(); ++i) {
    EXPECT_GE(list.Grid().Columns()[static_cast<size_t>(i)].width, list.Grid().TitleWidth(i)) << "column " << i;
  }
  QImage image = list.grab().toImage();
  ASSERT_TRUE(image.save("ledger_totals_list.png"));
  // Only a lower bound in bytes; the picture is not compared with a stored one.
  EXPECT_GT(QFileInfo("ledger_totals_list.png").size(), 3000);
}

}  // namespace
}  // namespace kestal::totals_testing
