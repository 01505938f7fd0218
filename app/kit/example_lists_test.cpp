// The kit's lists over queries, the filter dialog's selections, the shared find dialog,
// drill-downs, source openers and the picker's searches over their columns, through the example
// windows (example_windows_fixture_test_support.h), offscreen, with scripted answers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QToolBar>

#include "app/kit/controls/number_name_box.h"
#include "app/kit/core/filter_text.h"
#include "app/kit/example_windows_test_support.h"
#include "app/kit/lists/drill_down.h"
#include "app/kit/reports/report_design.h"
#include "platform/report/report.h"
#include "platform/report/report_output.h"
#include "platform/report/report_test_support.h"
#include "platform/ui/message_box.h"

namespace kestal::kit_testing {
namespace {

using platform::ModalScript;
using platform::mrCancel;
using platform::mrOk;

// The values one field holds in the rows a list shows, in its order (the list back on its
// first row).
std::vector<std::string> ShownValues(DataListWindow& list, const std::string& field) {
  std::vector<std::string> values;
  platform::TDataSet& rows = list.Data();
  // Walking the rows moves the list's own cursor, so a test that needs a certain row has to locate
  // it after this call, not before.
  for (rows.First(); !rows.Eof(); rows.Next()) {
    const platform::TField& value = rows.FieldByName(field);
    // The marker keeps a null field apart from one that holds an empty text.
    values.push_back(value.IsNull() ? "<null>" : value.AsString());
  }
  rows.First();
  return values;
}

// The window's action of that caption (menus, tool bar and pop-up share it).
QAction* ActionCaptioned(QWidget& window, const std::string& caption) {
  // Captions are compared with their ampersand, so a caller asks for "&History", not "History".
  // The first match among the window's descendants is taken, and null tells that there is none.
  for (QAction* action : window.findChildren<QAction*>()) {
    if (action->text().toStdString() == caption) return action;
  }
  return nullptr;
}

std::vector<std::string> VisibleCaptions(const QList<QAction*>& actions) {
  std::vector<std::string> captions;
  for (QAction* action : actions) {
    // Hidden actions are dropped because a menu a window does not use may still be in its menu
    // bar, only not visible; what is left is what the user can see, in menu order.
    if (action->isVisible() && !action->isSeparator()) captions.push_back(action->text().toStdString());
  }
  return captions;
}

// The "All" box beside an up-down box.
platform::CheckBox& AllBoxOf(platform::UpDownEdit& box) {
  // The search goes through the parent's descendants, so it relies on an up-down box sharing a
  // parent with its own check box alone. Two such pairs under one parent would both yield the same
  // check box.
  return *box.parentWidget()->findChild<platform::CheckBox*>();
}

// Adds the books, balances and history rows before each test body runs. The accessors fetch the
// windows by their registered names, and the cast to a reference throws when a name is registered
// for another class, so a test fails there instead of going on with a wrong window.
class ExampleListsTest : public ExampleWindowsTest {
 protected:
  ExampleListsTest() { AddBooksBalancesAndHistory(); }

  VoucherBalancesList& Balances() {
    return dynamic_cast<VoucherBalancesList&>(registry_.Window("frmVoucherBalances", *context_));
  }
  VoucherHistoryList& History() {
    return dynamic_cast<VoucherHistoryList&>(registry_.Window("frmVoucherHistory", *context_));
  }
  // Repeated calls in a test reach the same dialog: what one call selects, a later one reads back.
  // The year and period accessors below depend on that too.
  FilterDialog& HistoryFilter() { return *History().MakeFilterDialog(); }
  // The up-down boxes are told apart by position among the dialog's children, the year first and
  // the period second. Swapping them in the dialog would swap these two accessors without a
  // compile error.
  platform::UpDownEdit& YearBox() { return *HistoryFilter().findChildren<platform::UpDownEdit*>().at(0); }
  platform::UpDownEdit& PeriodBox() { return *HistoryFilter().findChildren<platform::UpDownEdit*>().at(1); }

  // Writes through a table of its own, beneath the open list, so the list shows the new quantity
  // after a refresh. A failed assertion ends this helper but not the test that called it.
  void SetBalance(int voucher, int book, double out) {
    auto balances = OpenTable("VoucherBalance");
    ASSERT_TRUE(balances->Locate("VoucherID;BookID", platform::VarArrayOf({voucher, book}), {}));
    balances->Edit();
    balances->FieldByName("QtyOut").SetAsFloat(out);
    balances->Post();
  }
  // The field names are separated by semicolons and the key's values follow in the same order; a
  // key of one field is passed as a plain value. As above, a failed assertion leaves only the
  // helper.
  void DeleteRow(const std::string& table, const std::string& fields, const platform::Variant& key) {
    auto rows = OpenTable(table);
    ASSERT_TRUE(rows->Locate(fields, key, {}));
    rows->Delete();
  }
};

// Balances start as four rows: Rent in both books, Bank fees in Main and Accruals in Annex. Main
// is book 1, so the filter leaves Rent and Bank fees, and sorting by description then turns these
// two round.
TEST_F(ExampleListsTest, AQueryListCalculatesSortsKeepingItsFilterAndRefreshesBackToItsRow) {
  auto& list = dynamic_cast<VoucherBalancesList&>(*OpenWindow(*context_, "frmVoucherBalances"));
  EXPECT_EQ(ShownValues(list, "Description"), (std::vector<std::string>{"Rent", "Rent", "Bank fees", "Accruals"}));
  EXPECT_EQ(ShownValues(list, "BookName"), (std::vector<std::string>{"Annex", "Main", "Main", "Annex"}));
  EXPECT_EQ(ShownValues(list, "QtyLeft"), (std::vector<std::string>{"5", "6", "-3", "0"}))
      << "in less out, a missing quantity counting as 0";
  QMenu* records = list.MenuBar()->actions().at(1)->menu();
  EXPECT_EQ(VisibleCaptions(records->actions()), std::vector<std::string>{"&Find..."}) << "no New, Edit or Delete";

  list.SetFilterOn(FilterTerm("BookID", 1));
  EXPECT_EQ(ShownValues(list, "Description"), (std::vector<std::string>{"Rent", "Bank fees"}));
  // A sort item is looked up by its exact ORDER BY text, the same text that then has to stand as
  // the fifth line of the list's SQL.
  list.SortItem("ORDER BY V.Description, K.BookName")->trigger();
  EXPECT_EQ(list.SqlLines().at(4), "ORDER BY V.Description, K.BookName");
  EXPECT_TRUE(list.SortItem("ORDER BY V.Description, K.BookName")->Checked());
  EXPECT_EQ(ShownValues(list, "Description"), (std::vector<std::string>{"Bank fees", "Rent"}))
      << "sorted again, the filter kept";
  EXPECT_EQ(list.Caption(), "Voucher Balances (Filtered)");

  // Refresh runs the query again and stands on the same row, or on the first when it is gone.
  ASSERT_TRUE(list.Query().Locate("VoucherID;BookID", platform::VarArrayOf({1, 1}), {}));
  // Rent in Main showed 6 left. With 9 out it shows 1, so the quantity in is 10 and the quantity
  // out was 4 before.
  SetBalance(1, 1, 9);
  list.Refresh();
  EXPECT_EQ(list.Query().FieldByName("Description").AsString(), "Rent");
  EXPECT_EQ(list.Query().FieldByName("QtyLeft").AsFloat(), 1);
  // With the row it stood on deleted, the list has no row to return to. Bank fees is the first,
  // and the one remaining, row of book 1.
  DeleteRow("VoucherBalance", "VoucherID;BookID", platform::VarArrayOf({1, 1}));
  list.Refresh();
  EXPECT_EQ(list.Query().FieldByName("Description").AsString(), "Bank fees");
  EXPECT_EQ(list.Query().RecordCount(), 1);
}

// The sort and the filter are chosen on the list before printing, so the printed page can only
// show them if the report takes them over from the list.
TEST_F(ExampleListsTest, PrintingAQueryListHandsTheReportItsSqlItsFilterAndItsCalculatedFields) {
  auto& list = dynamic_cast<VoucherBalancesList&>(*OpenWindow(*context_, "frmVoucherBalances"));
  list.SortItem("ORDER BY V.Description, K.BookName")->trigger();
  list.SetFilterOn(FilterTerm("BookID", 1));
  const std::string pdf = folder() + "/balances.pdf";
  // The callback stands in for the preview window: it prepares the report and writes it to a PDF
  // whose text can be read back.
  context_->on_preview = [&](platform::Report& report) {
    ASSERT_TRUE(platform::WriteReportPdf(*report.Prepare(), pdf));
  };
  list.Print();
  const std::string text = platform::testing_support::PdfPageText(pdf, 1);
  // The numbers -3 and 6 are the calculated quantities left of Bank fees and Rent in Main; they
  // are in no stored field, so finding them shows that the calculation ran for the report as well.
  for (const char* printed : {"Voucher Balances", "Bank fees", "Rent", "Main", "-3", "6"}) {
    EXPECT_NE(text.find(printed), std::string::npos) << printed << " in:\n" << text;
  }
  EXPECT_EQ(text.find("Accruals"), std::string::npos) << "the list's filter goes with it:\n" << text;
  // Positions in the page's text stand for the print order. In the list's first order Rent came
  // before Bank fees, so this holds only with the chosen sort. The loop above has already made
  // sure that both names are there.
  EXPECT_LT(text.find("Bank fees"), text.find("Rent")) << "and its order";
}

// The history's filter: a look-up list and a number box (its terms in an order of their own), a
// drop-down, year and period boxes, a check box, a text box, and a choice that is a record test.
TEST_F(ExampleListsTest, TheFilterDialogsSelectionsBecomeTermsInTheirOwnOrderBesideARecordTest) {
  // The list and its dialog stay the same through all the cases, which is why each case starts
  // with a reset.
  VoucherHistoryList& history = History();
  FilterDialog& filter = HistoryFilter();
  // A case makes its selections through a function and names the filter text and the history rows
  // they must lead to. An empty text with fewer rows is the mark of a record test, which narrows
  // the list without adding a term.
  struct Case {
    const char* what;
    std::function<void()> choose;
    std::string text;
    std::vector<std::string> ids;
  } cases[] = {
      {"voucher and book",
       [&] {
         // The book is set before the voucher on purpose: the expected text has the voucher first,
         // so the order of the terms comes from the dialog and not from the order of the
         // selections.
         filter.SetKey("BookID", 1);
         filter.SetKey("VoucherID", 1);
       },
       "(VoucherID = 1) AND (BookID = 1)",
       {"1", "5"}},
      {"year and period",
       [&] {
         // Unticking All is enough to select a number: the year box then takes 2024 and the period
         // box 1, and both become terms.
         AllBoxOf(YearBox()).SetChecked(false);
         AllBoxOf(PeriodBox()).SetChecked(false);
       },
       "(GLYear = 2024) AND (GLPeriod = 1)",
       {"1", "4"}},
      {"type",
       [&] { filter.findChildren<platform::ComboBox*>().at(0)->SetItemIndex(1); },
       "(TransType = 2)",
       {"2", "4"}},
      {"corrections",
       [&] { filter.findChildren<platform::CheckBox*>().back()->SetChecked(true); },
       "(Corrected = true)",
       {"2"}},
      {"quoted note",
       [&] {
         // The note's text box is found by its maximum length of 30, which sets it apart from the
         // dialog's other edits. The apostrophe in the text must come out doubled inside the
         // quoted term.
         for (platform::Edit* edit : filter.findChildren<platform::Edit*>()) {
           if (edit->MaxLength() == 30) edit->SetText("O'Brien's delivery");
         }
       },
       "(Note = 'O''Brien''s delivery')",
       {"1"}},
      {"record test", [&] { filter.findChildren<platform::ComboBox*>().at(1)->SetItemIndex(0); }, "", {"1", "3"}},
      {"record test and a term",
       [&] {
         // The first case shows that history row 1 also lies in book 1, yet it is not expected
         // here: the record test removes it while the filter text names the book alone.
         filter.findChildren<platform::ComboBox*>().at(1)->SetItemIndex(1);
         filter.SetKey("BookID", 1);
       },
       "(BookID = 1)",
       {"4", "5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Selections stay in the dialog after it is applied, so without the reset the terms of the
    // case before would be added to this one's.
    filter.Reset();
    c.choose();
    filter.Apply();
    EXPECT_EQ(history.Table().Filter(), c.text);
    EXPECT_EQ(ShownValues(history, "HistID"), c.ids);
  }
  filter.Reset();
  filter.Apply();
  EXPECT_FALSE(history.FilterOn()) << "nothing selected: the filter is off";
  EXPECT_EQ(history.Table().RecordCount(), 5);
  EXPECT_EQ(history.Caption(), "Voucher History");

  // Cancel puts back what the dialog showed when it opened.
  filter.SetKey("VoucherID", 3);
  {
    // The script answers modal windows in the order they appear while it is in scope. A response
    // function runs with the dialog open, and its return value is the result the dialog closes
    // with.
    ModalScript script;
    script.Respond([&](QDialog&) {
      filter.SetKey("VoucherID", 2);
      AllBoxOf(YearBox()).SetChecked(false);
      return mrCancel;
    });
    history.ShowFilter();
  }
  // The key is back at 3, the value set before the dialog opened, not at 0: cancelling restores
  // the state at opening and does not reset the dialog.
  EXPECT_EQ(filter.Key("VoucherID"), 3);
  EXPECT_EQ(YearBox().Text(), "<All>");
}

// Voucher numbers here are codes such as A-300 and b-200 in which letter case counts. A key of 0
// with an empty name means that the typed text is no voucher's whole code.
TEST_F(ExampleListsTest, TheNumberBoxFindsExactNumbersAsTypedAndKeepsTheFocusOnOneNoRecordHas) {
  FilterDialog& filter = HistoryFilter();
  ShowActive(filter);
  auto& box = *filter.findChild<NumberNameBox*>();
  // The near misses matter most: "A-30" is the beginning of a code and "a-300" a code in the wrong
  // case, and neither may select a voucher.
  struct Case {
    const char* typed;
    int key;
    const char* name;
  } cases[] = {
      {"A-300", 3, "Accruals"}, {"a-300", 0, ""}, {"A-30", 0, ""}, {"b-200", 2, "Bank fees"}, {"B-200", 0, ""}};
  box.Box().setFocus();
  for (const Case& c : cases) {
    // Emptied first because the key clicks add to the text that is already there.
    box.Box().SetText("");
    QTest::keyClicks(&box.Box(), c.typed);
    EXPECT_EQ(box.Key(), c.key) << c.typed;
    EXPECT_EQ(box.Names().Text(), c.name) << c.typed;
  }

  // Leaving the box with a number no record has: the message, the focus kept, the text selected.
  box.Box().SetText("");
  // "R-1" is the beginning of R-100, so a search that accepted prefixes would find Rent and show
  // no message.
  QTest::keyClicks(&box.Box(), "R-1");
  {
    ModalScript script;
    script.Answer(mrOk);
    // Moving the focus to another edit is what sets off the check. The script must be waiting
    // before that, as the message is modal and would otherwise hold the test up.
    filter.findChildren<platform::Edit*>().back()->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(script.Shown().size(), 1u);
    EXPECT_EQ(script.Shown()[0].text, "Voucher no. 'R-1' not found");
  }
  EXPECT_EQ(QApplication::focusWidget(), &box.Box());
  // Three is the whole length of "R-1", so typing again replaces the wrong number.
  EXPECT_EQ(box.Box().SelLength(), 3);
  EXPECT_EQ(box.Key(), 0);

  // A name chosen writes its number; Delete in the names empties both.
  box.Names().DropDown();
  // Rows count from 0, so this is the third name, Rent, with key 1.
  box.Names().ChooseRow(2);
  EXPECT_EQ(box.Box().Text(), "R-100");
  EXPECT_EQ(box.Key(), 1);
  box.Names().setFocus();
  QTest::keyClick(&box.Names(), Qt::Key_Delete);
  EXPECT_EQ(box.Key(), 0);
  EXPECT_EQ(box.Box().Text(), "");

  // OK runs the leaving check before anything is set.
  History().SetFilterOn(FilterTerm("BookID", 2));
  box.Box().SetText("zzz");
  // The focus has not moved since the text was set, so the refusal comes from applying the dialog
  // itself. The text of the failure is what the helper returns.
  EXPECT_EQ(MessageOf([&] { filter.Apply(); }), "Voucher no. 'zzz' not found");
  EXPECT_EQ(History().Table().Filter(), "(BookID = 2)") << "the list keeps its filter";
  // A valid number replaces the filter as a whole: the term on the book is gone afterwards, since
  // no book is selected in the dialog.
  box.Box().SetText("A-300");
  filter.Apply();
  EXPECT_EQ(History().Table().Filter(), "(VoucherID = 3)");
}

// Goes through the boxes by arrow first, then by typed text. In both, All means that the box adds
// no term.
TEST_F(ExampleListsTest, UpDownBoxesShowAllUntickToTheirNumberAndRefuseWhatIsNoWholeNumber) {
  FilterDialog& filter = HistoryFilter();
  ShowActive(filter);
  platform::UpDownEdit& year = YearBox();
  platform::UpDownEdit& period = PeriodBox();
  EXPECT_EQ(year.Text(), "<All>");
  EXPECT_EQ(period.Text(), "<All>");
  // The first click leaves All and shows the starting number without adding to it; the second
  // click is the one that goes from 2024 to 2025.
  year.ClickUp();
  EXPECT_FALSE(AllBoxOf(year).Checked()) << "the arrows untick All";
  EXPECT_EQ(year.Text(), "2024") << "the company's fiscal year";
  year.ClickUp();
  EXPECT_EQ(year.Text(), "2025");
  AllBoxOf(year).SetChecked(true);
  EXPECT_EQ(year.Text(), "<All>");
  // All was ticked again just before, so unticking it reads the company's fiscal year anew. A year
  // of 0 counts as none and gives 1997.
  SetCompany({{"FiscalYear", 0}});
  AllBoxOf(year).SetChecked(false);
  EXPECT_EQ(year.Text(), "1997") << "without a fiscal year";
  // From All, the first click down shows 1 rather than stepping below it; the second finds the
  // lower bound and stays there.
  period.ClickDown();
  EXPECT_EQ(period.Text(), "1");
  period.ClickDown();
  EXPECT_EQ(period.Text(), "1") << "no wrap at the bottom";
  period.SetPosition(12);
  period.ClickUp();
  EXPECT_EQ(period.Text(), "12") << "nor at the top";

  // What OK makes of typed texts: numbers within the bounds become terms, anything else is refused.
  struct Case {
    const char* year;  // nullptr: All
    const char* period;
    // A refusal is recognised by the words "must be", which occur in no filter text of these
    // cases.
    std::string outcome;  // the filter text, or the refusal
  } cases[] = {
      {"2004", nullptr, "(GLYear = 2004)"},
      {" 2004 ", "7", "(GLYear = 2004) AND (GLPeriod = 7)"},
      {"0", nullptr, "(GLYear = 0)"},
      {"abc", nullptr, "Year must be a whole number from 0 to 2050"},
      {"2051", nullptr, "Year must be a whole number from 0 to 2050"},
      {"-1", nullptr, "Year must be a whole number from 0 to 2050"},
      {"", nullptr, "Year must be a whole number from 0 to 2050"},
      {"2004) OR (1=1", nullptr, "Year must be a whole number from 0 to 2050"},
      {nullptr, "13", "Period must be a whole number from 1 to 12"},
      {nullptr, "0", "Period must be a whole number from 1 to 12"},
      {nullptr, "2.5", "Period must be a whole number from 1 to 12"},
  };
  // The bounds belong to the range: 0 is a valid year and 2051 is not, while 13 and 0 fall just
  // outside the periods. Blanks around a number are dropped, but further characters after the
  // digits refuse the whole text.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.year ? c.year : "All") + " / " + (c.period ? c.period : "All"));
    filter.Reset();
    // Gives the list a filter that no case would produce, so that a refused case can show that it
    // is still in place.
    History().SetFilterOn("(HistID > 0)");
    for (auto [box, typed] : {std::pair{&year, c.year}, std::pair{&period, c.period}}) {
      // The box is left at All, as the reset put it, and adds no term.
      if (typed == nullptr) continue;
      // Must come before the typing: unticking writes the box's starting number and would
      // overwrite the text.
      AllBoxOf(*box).SetChecked(false);
      box->SetText(typed);
    }
    const std::string refusal = MessageOf([&] { filter.Apply(); });
    if (c.outcome.find("must be") != std::string::npos) {
      EXPECT_EQ(refusal, c.outcome);
      EXPECT_EQ(History().Table().Filter(), "(HistID > 0)") << "a refusal sets nothing";
      // A refused case types into one box only, so the box that was typed into is the one that
      // must get the focus back.
      platform::UpDownEdit& refused = c.year != nullptr ? year : period;
      EXPECT_EQ(QApplication::focusWidget(), &refused.EditBox());
    } else {
      EXPECT_EQ(refusal, "");
      EXPECT_EQ(History().Table().Filter(), c.outcome);
    }
  }
  filter.Reset();
  filter.Close();
}

// Two lists use one find dialog in turn. It learns from its caller's name which list to search,
// and it has to come back empty for the second one.
TEST_F(ExampleListsTest, TheSharedFindDialogLocatesInTheListThatAsksAndNamesARecordItHasNot) {
  auto& balances = dynamic_cast<VoucherBalancesList&>(*OpenWindow(*context_, "frmVoucherBalances"));
  // The main list gets the dialog's form name, a function that creates it and the field to search
  // by. The function is handed over, not called here.
  List().UseCallerFind(
      "frmVoucherFind",
      [this]() -> CallerFindDialog& { return platform::Application::Instance().CreateForm<VoucherFind>(*context_); },
      "VoucherID");
  // Book 2 is Annex, where Bank fees has no balance: voucher 2 is therefore known to the dialog
  // but missing from the list, while voucher 3 is in both.
  balances.SetFilterOn(FilterTerm("BookID", 2));
  std::vector<CallerFindDialog*> shown;
  {
    ModalScript script;
    script.Respond([&](QDialog& dialog) {
      auto& find = dynamic_cast<VoucherFind&>(dialog);
      shown.push_back(&find);
      EXPECT_EQ(find.CallerName(), "frmVoucherBalances");
      find.Box().SetKey(2);
      // The failed search is reported through the handler runner, which returns false; the dialog
      // stays open and a second choice can follow. The five selected characters are the code
      // b-200.
      EXPECT_FALSE(platform::RunHandler([&] { find.FindChosen(); })) << "Bank fees is kept in the other book";
      EXPECT_EQ(find.Box().Box().SelLength(), 5);
      find.Box().SetKey(3);
      find.FindChosen();
      return mrOk;
    });
    // This answer is for the message that appears while the find dialog is still open. It is
    // therefore the second window shown, at index 1.
    script.Answer(mrOk);
    balances.ShowFind();
    EXPECT_EQ(script.Shown().at(1).text, "'Bank fees' not found");
  }
  EXPECT_EQ(balances.Query().FieldByName("VoucherID").AsInteger(), 3);
  {
    ModalScript script;
    script.Respond([&](QDialog& dialog) {
      auto& find = dynamic_cast<VoucherFind&>(dialog);
      shown.push_back(&find);
      EXPECT_EQ(find.CallerName(), "frmVouchers");
      EXPECT_EQ(find.Box().Box().Text(), "") << "closing emptied both boxes";
      EXPECT_EQ(find.Box().Key(), 0);
      find.Box().Box().SetText("b-200");
      find.FindChosen();
      return mrOk;
    });
    List().ShowFind();
  }
  // Voucher 2 carries the number 1002; the main list was searched without the book filter of the
  // other list.
  EXPECT_EQ(CurrentNumber(), 1002);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0], shown[1]) << "one dialog for both lists";
}

TEST_F(ExampleListsTest, ADrillDownOpensTheOtherListFilteredByItsOwnGettersAfterTheAccessCheck) {
  {
    // A registry that knows the balances but no history window, to see the drill-down without its
    // target.
    WindowRegistry bare;
    bare.AddList<VoucherBalancesList>("frmVoucherBalances");
    context_->windows = &bare;
    auto& alone = platform::Application::Instance().CreateForm<VoucherBalancesList>(*context_);
    EXPECT_FALSE(ActionCaptioned(alone, "&History")->isEnabled()) << "disabled while nobody registered the history";
    // The release takes effect when messages are processed. Both happen while the local registry
    // still exists.
    alone.Release();
    platform::Application::ProcessMessages();
    // The context must point back to the fixture's registry before this block ends, as it would
    // otherwise keep a pointer to a destroyed local.
    context_->windows = &registry_;
  }
  // Ties the history window to its access flag and to the wording of the refusal, which the
  // message below repeats.
  Command command;
  command.access_flag = "VoucherHistory";
  command.refusal_text = "Voucher History";
  command.form = "frmVoucherHistory";
  commands_.Add(command);
  auto& balances = dynamic_cast<VoucherBalancesList&>(*OpenWindow(*context_, "frmVoucherBalances"));
  ShowActive(balances);
  ASSERT_TRUE(ActionCaptioned(balances, "&History")->isEnabled());
  ASSERT_TRUE(balances.Query().Locate("VoucherID;BookID", platform::VarArrayOf({1, 1}), {}));
  context_->refused_flags = {"VoucherHistory"};
  {
    ModalScript script;
    script.Answer(mrOk);
    balances.RunDefaultAction();
    EXPECT_EQ(script.Shown().at(0).text, "tester is not allowed access to Voucher History.");
  }
  // The access check comes before the window is made, so a refusal leaves no form behind, not even
  // a hidden one.
  EXPECT_EQ(platform::Application::Instance().FindForm("frmVoucherHistory"), nullptr);
  context_->refused_flags.clear();

  balances.Grid().setFocus();
  QApplication::processEvents();
  // The key goes to whichever widget has the focus, since the grid may pass the focus on to a
  // child.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  VoucherHistoryList& history = History();
  EXPECT_TRUE(history.isVisible());
  EXPECT_TRUE(history.FilterOn());
  EXPECT_EQ(history.Caption(), "Voucher History (Filtered)");
  EXPECT_EQ(history.Table().Filter(), "(VoucherID = 1) AND (BookID = 1)");
  EXPECT_EQ(ShownValues(history, "HistID"), (std::vector<std::string>{"1", "5"}));
  EXPECT_EQ(HistoryFilter().Key("VoucherID"), 1);
  EXPECT_EQ(HistoryFilter().findChild<NumberNameBox*>()->Box().Text(), "R-100");

  // The next drill-down starts from a reset dialog.
  AllBoxOf(YearBox()).SetChecked(false);
  ASSERT_TRUE(balances.Query().Locate("VoucherID;BookID", platform::VarArrayOf({3, 2}), {}));
  ActionCaptioned(balances, "&History")->trigger();
  // The year box was unticked by hand, so a dialog that kept its state would add a term on the
  // year here.
  EXPECT_EQ(history.Table().Filter(), "(VoucherID = 3) AND (BookID = 2)");
  EXPECT_EQ(YearBox().Text(), "<All>");
  // The history's row of voucher 3 lies in book 1, so the pair of voucher 3 and book 2 matches
  // nothing. The list opens empty and no failure is raised.
  EXPECT_TRUE(ShownValues(history, "HistID").empty());
}

// Enter on a list, the main one or the keypad's, runs the list's default action (here the
// drill-down); held with Shift or Ctrl it runs nothing.
TEST_F(ExampleListsTest, EnterOnAListRunsItsDefaultAction) {
  auto& balances = dynamic_cast<VoucherBalancesList&>(*OpenWindow(*context_, "frmVoucherBalances"));
  ShowActive(balances);
  const struct {
    const char* what;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool runs;
  } presses[] = {{"Return", Qt::Key_Return, Qt::NoModifier, true},
                 {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, true},
                 {"Shift+Return", Qt::Key_Return, Qt::ShiftModifier, false},
                 {"Ctrl+keypad Enter", Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier, false}};
  // The presses that must run nothing come last, after the window opened by the earlier ones is
  // gone; a history left open would look like a drill-down.
  for (const auto& press : presses) {
    SCOPED_TRACE(press.what);
    ASSERT_TRUE(balances.Query().Locate("VoucherID;BookID", platform::VarArrayOf({3, 2}), {}));
    balances.Grid().setFocus();
    QApplication::processEvents();
    QTest::keyClick(QApplication::focusWidget(), press.key, press.modifiers);
    auto* history = dynamic_cast<VoucherHistoryList*>(platform::Application::Instance().FindForm("frmVoucherHistory"));
    if (!press.runs) {
      EXPECT_EQ(history, nullptr);
      continue;
    }
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(history->Table().Filter(), "(VoucherID = 3) AND (BookID = 2)");
    history->Release();
    // Lets the release take effect, so that the next search by name does not find the old window.
    platform::Application::ProcessMessages();
    ShowActive(balances);
  }
}

// A filter that reads by index and range (a history browsed by voucher and year, newest first)
// instead of filtering by text; opening the list again puts its own index back.
TEST_F(ExampleListsTest, AViewBuilderReadsByIndexAndRangeAndOpeningPutsTheListsOwnIndexBack) {
  VoucherHistoryList& history = History();
  FilterDialog& filter = HistoryFilter();
  // The builder gets the dialog and returns the whole view. An empty view stands for no selection
  // and gives the list back its own index and all its rows.
  filter.SetViewBuilder([](const FilterDialog& dialog) {
    const int32_t voucher = dialog.Key("VoucherID");
    if (voucher == 0) return ListView{};
    ListView view{.filter_on = true, .index = "ByVoucherPeriod", .range = {voucher}};
    // The number is absent while All is ticked. The range then holds the voucher alone and covers
    // all its years; adding the year narrows it, from rows 5, 1 and 2 to rows 1 and 2.
    if (const std::optional<int32_t> year = dialog.Number("GLYear")) view.range.emplace_back(*year);
    view.filter_text = dialog.Term("Note");
    return view;
  });
  filter.SetKey("VoucherID", 1);
  filter.Apply();
  EXPECT_EQ(history.Table().IndexName(), "ByVoucherPeriod");
  // The table's text filter is off although fewer rows show: the range does the selecting.
  EXPECT_FALSE(history.Table().Filtered());
  EXPECT_EQ(ShownValues(history, "HistID"), (std::vector<std::string>{"5", "1", "2"}));
  AllBoxOf(YearBox()).SetChecked(false);
  filter.Apply();
  EXPECT_EQ(ShownValues(history, "HistID"), (std::vector<std::string>{"1", "2"}));
  filter.Reset();
  filter.Apply();
  EXPECT_EQ(history.Table().IndexName(), "");
  EXPECT_EQ(history.Table().RecordCount(), 5);

  // The drill-down sets its key in the same dialog, so it goes through the view builder as well.
  OpenDrillDown(*context_, "frmVoucherHistory", {{"VoucherID", 3}});
  EXPECT_EQ(ShownValues(history, "HistID"), std::vector<std::string>{"4"});
  // Opening the window again reuses the same list, which is why the reference taken at the start
  // still shows the result.
  OpenWindow(*context_, "frmVoucherHistory");
  EXPECT_EQ(history.Table().IndexName(), "");
  EXPECT_FALSE(history.FilterOn());
  EXPECT_EQ(history.Table().RecordCount(), 5);
}

TEST_F(ExampleListsTest, SourceOpensTheDocumentAfterTheAccessCheckOfItsOwnFunction) {
  VoucherHistoryList& history = dynamic_cast<VoucherHistoryList&>(*OpenWindow(*context_, "frmVoucherHistory"));
  // Row 4 is a movement of voucher 3, the document that has to open below.
  ASSERT_TRUE(history.Table().Locate("HistID", platform::Variant(4), {}));
  // The refused flag is that of the vouchers, not of the history: the list itself is open and only
  // its source is denied.
  context_->refused_flags = {"Vouchers"};
  {
    ModalScript script;
    script.Answer(mrOk);
    history.RunDefaultAction();
    EXPECT_EQ(script.Shown().at(0).text, "tester is not allowed access to Vouchers.");
  }
  EXPECT_FALSE(Alive("frmVoucher"));
  context_->refused_flags.clear();
  history.source->trigger();
  auto* entry = dynamic_cast<VoucherWindow*>(platform::Application::Instance().FindForm("frmVoucher"));
  ASSERT_NE(entry, nullptr);
  EXPECT_TRUE(entry->isVisible());
  EXPECT_EQ(entry->Header().FieldByName("VoucherID").AsInteger(), 3);
  entry->Close();
  EXPECT_FALSE(Alive("frmVoucher"));

  DeleteRow("Voucher", "VoucherID", 3);
  history.source->trigger();
  EXPECT_FALSE(Alive("frmVoucher")) << "a document gone opens nothing";
  EXPECT_EQ(OpenSource(*context_, "frmNoSuchWindow", {"Vouchers", "Vouchers"}, 1), nullptr);
  // Four attempts were made to open a source, but three asked for access. One of them must thus
  // end before the question.
  EXPECT_EQ(std::count(context_->log.access_asked.begin(), context_->log.access_asked.end(), "Vouchers"), 3);
}

TEST_F(ExampleListsTest, AReadOnlyListWithoutFindShowsNoEmptyMenuAndPrintsAcrossThePage) {
  VoucherHistoryList& history = dynamic_cast<VoucherHistoryList&>(*OpenWindow(*context_, "frmVoucherHistory"));
  ShowActive(history);
  EXPECT_EQ(VisibleCaptions(history.MenuBar()->actions()), (std::vector<std::string>{"&File", "&View"}));
  // The View menu is the second visible one but stands at index 2, because the index also counts
  // the hidden menu before it.
  EXPECT_EQ(VisibleCaptions(history.MenuBar()->actions().at(2)->menu()->actions()),
            (std::vector<std::string>{"&Filter...", "&Source", "&Refresh"}));
  EXPECT_EQ(VisibleCaptions(history.ToolBar()->actions()), (std::vector<std::string>{"&Filter...", "&Refresh"}));

  const std::string pdf = folder() + "/history.pdf";
  context_->on_preview = [&](platform::Report& report) {
    EXPECT_EQ(report.Orientation(), platform::ReportOrientation::kLandscape);
    ASSERT_TRUE(platform::WriteReportPdf(*report.Prepare(), pdf));
  };
  history.Print();
  const std::string text = platform::testing_support::PdfPageText(pdf, 1);
  for (const char* printed : {"Voucher History", "O'Brien's delivery", "1/2024", "12/2023", "Annex"}) {
    EXPECT_NE(text.find(printed), std::string::npos) << printed << " in:\n" << text;
  }
}

// Deleting a voucher takes its lines in the voucher's transaction: a line another copy holds
// fails the delete, and the lines already gone come back with the voucher.
TEST_F(ExampleListsTest, ADocumentAndItsLinesAreDeletedTogetherOrNotAtAll) {
  ShowActive(List());
  auto other = OpenTable("VoucherLine");
  ASSERT_TRUE(other->Locate("VoucherID;Seq", platform::VarArrayOf({1, 2}), {}));
  other->Edit();
  List().Table().Locate("Number", platform::Variant(1001), {});
  {
    ModalScript script;
    // The first answer confirms the question, the second closes the message about the failure.
    script.Answer(mrOk).Answer(mrOk);
    EXPECT_FALSE(platform::RunHandler([&] { List().Delete(); }));
    EXPECT_EQ(script.Shown().size(), 2u) << "the question, then the failure";
  }
  other->Cancel();
  EXPECT_EQ(StoredDescription(1), "Rent");
  EXPECT_EQ(StoredLines(1), (std::vector<LineValue>{{1, 100}, {2, -100}}));
  {
    ModalScript script;
    script.Answer(mrOk);
    List().Delete();
  }
  EXPECT_EQ(StoredDescription(1), "<none>");
  EXPECT_TRUE(StoredLines(1).empty());
  // Voucher 2's lines are untouched, so the delete keeps to the lines of its own voucher.
  EXPECT_EQ(StoredLines(2), (std::vector<LineValue>{{1, 25}, {2, -25}}));
}

TEST_F(ExampleListsTest, ThePickerSearchesOverItsColumnsFiltersByALookUpAndAnswersNothingWhenEmpty) {
  // Starts at 1 so that both outcomes can be seen: a choice changes it to 3, and a picker closed
  // over no records leaves it as it was.
  platform::Variant key(1);
  {
    ModalScript script;
    script.Respond([](QDialog& dialog) {
      auto& picker = dynamic_cast<VoucherCodePicker&>(dialog);
      // Focus changes drive much of what follows, and they need the picker to be the active
      // window.
      QApplication::setActiveWindow(&picker);
      QApplication::processEvents();
      EXPECT_EQ(picker.by_code->placeholderText(), "Code") << "the edits name their columns while empty";
      EXPECT_TRUE(picker.Grid().Options().titles) << "and the grid names them too";
      EXPECT_EQ(picker.by_code->width(), picker.Grid().Columns()[0].width + 1) << "standing over its column";
      EXPECT_EQ(picker.book->toolTip(), "") << "the hint shows only while there are no books";
      picker.by_code->setFocus();
      // The codes are A-300, b-200 and R-100; none begins with a small a, so the key is refused
      // and the edit stays empty.
      QTest::keyClick(picker.by_code, 'a');
      EXPECT_EQ(picker.by_code->Text(), "") << "the code search minds letter case";
      QTest::keyClicks(picker.by_code, "A-3");
      EXPECT_EQ(picker.Table().FieldByName("Code").AsString(), "A-300");
      QTest::keyClick(picker.by_code, Qt::Key_Backspace);
      EXPECT_EQ(picker.by_code->Text(), "A-");
      EXPECT_EQ(picker.Table().FieldByName("Code").AsString(), "A-300") << "Backspace does not search";
      picker.by_description->setFocus();
      QApplication::processEvents();
      EXPECT_EQ(picker.by_code->Text(), "");
      QTest::keyClicks(picker.by_description, "BANK");
      EXPECT_EQ(picker.Table().FieldByName("Code").AsString(), "b-200") << "the description search ignores case";
      QTest::keyClick(picker.by_description, Qt::Key_Down);
      EXPECT_TRUE(picker.Grid().isAncestorOf(QApplication::focusWidget()) ||
                  QApplication::focusWidget() == &picker.Grid());
      picker.book->setFocus();
      QApplication::processEvents();
      EXPECT_EQ(picker.by_description->Text(), "") << "entering the look-up empties the searches";
      picker.book->DropDown();
      picker.book->ChooseRow(0);
      EXPECT_EQ(picker.Table().RecordCount(), 1) << "only the vouchers of the Annex";
      EXPECT_EQ(picker.Table().FieldByName("Code").AsString(), "b-200");
      QTest::keyClick(picker.book, Qt::Key_Delete);
      EXPECT_EQ(picker.Table().RecordCount(), 3);
      // Puts the picker on voucher 3 before OK, as the row it stands on is the answer.
      picker.LocateOn("Code", platform::Variant("A-300"));
      return mrOk;
    });
    EXPECT_TRUE(Pick(*context_, "frmVoucherCodeSearch", key));
  }
  EXPECT_EQ(key.AsInteger(), 3);

  for (const char* table : {"Voucher", "Book"}) {
    // Vouchers and books are both emptied, the first for a picker with no rows and the second for
    // the look-up's hint.
    auto rows = OpenTable(table);
    while (!rows->IsEmpty()) rows->Delete();
  }
  ModalScript script;
  script.Respond([](QDialog& dialog) {
    EXPECT_EQ(dynamic_cast<VoucherCodePicker&>(dialog).book->toolTip(), "No books yet");
    return mrOk;
  });
  EXPECT_FALSE(Pick(*context_, "frmVoucherCodeSearch", key)) << "OK over no records chooses nothing";
  EXPECT_EQ(key.AsInteger(), 3);
}

TEST_F(ExampleListsTest, TheQueryListAndTheFilterDialogAreDrawnOffscreen) {
  auto& balances = dynamic_cast<VoucherBalancesList&>(*OpenWindow(*context_, "frmVoucherBalances"));
  ShowActive(balances);
  ExpectColumnsShownWhole(balances.Grid(), "query list");
  FilterDialog& filter = HistoryFilter();
  filter.SetKey("VoucherID", 1);
  filter.SetKey("BookID", 1);
  AllBoxOf(YearBox()).SetChecked(false);
  ShowActive(filter);
  for (auto [widget, file_name] : {std::pair<QWidget*, const char*>{&balances, "kit_query_list.png"},
                                   std::pair<QWidget*, const char*>{&filter, "kit_filter_dialog.png"}}) {
    QImage image = widget->grab().toImage();
    ASSERT_TRUE(image.save(file_name));
    // The size is a rough sign that something was drawn. The pictures are left in the working
    // directory.
    EXPECT_GT(QFileInfo(file_name).size(), 3000) << file_name;
  }
  filter.Close();
}

}  // namespace
}  // namespace kestal::kit_testing
