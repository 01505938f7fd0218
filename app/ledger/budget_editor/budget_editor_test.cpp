// The budget editor offscreen, with scripted answers, over a scratch company.
#include "app/ledger/budget_editor/budget_editor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <map>
#include <string>
#include <vector>

#include "app/kit/registry/kit_test_support.h"
#include "app/ledger/budget_editor/budget_editor_test_support.h"
#include "app/ledger/ledger_tables.h"
#include "platform/ui/application.h"
#include "platform/ui/modal.h"

namespace kestal::budget_testing {
namespace {

using kit_testing::SaveRefusal;

using platform::ModalScript;

// Types `text` into the box as a person does, then leaves it for the next control.
void TypeInto(QWidget& box, const std::string& text, QWidget& next) {
  // Ctrl+A selects what the box holds, so the typed text replaces it instead of being added to it.
  // Moving the focus on is what makes the box hand over its text, and the events are processed
  // after each focus change so that its handlers have run before the caller looks.
  box.setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  QTest::keyClick(&box, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(&box, QString::fromStdString(text));
  next.setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
}

// Element 0 is the opening balance's bar, elements 1 to 12 the periods'.
std::vector<int> Positions(const BudgetEditor& editor) {
  std::vector<int> positions;
  for (int index = 0; index < BudgetEditor::kAmounts; ++index) positions.push_back(editor.Bar(index).Position());
  return positions;
}

// The editor opened on a row chooses its scale from the account's largest amount in its direction.
TEST_F(BudgetEditorTest, TheScaleIsChosenWhenShownAndTheBarsStandAtTheirAmounts) {
  struct Case {
    int32_t account;
    std::map<int, platform::Currency> amounts;
    platform::Currency scale;
    std::map<int, int> positions;  // the others stand at 0
  };
  // Expense: 1.5 x 3,000 = 4,500 steps up to 10,000, so 3,000 stands at 3000. Revenue: 1.5 x
  // 70,000 = 105,000 gives 200,000, so 12,000 of credit stands at 600, and the opening debit of
  // 500 stays at 0. Asset: 1.5 x 1,333.34 = 2,000.01 just passes 2,000 and gives 4,000, where the
  // amount stands at 3333.35, rounded to 3333.
  const Case cases[] = {
      {3, {{1, Money(1000)}, {2, Money(3000)}}, Money(10000), {{1, 1000}, {2, 3000}}},
      {2, {{0, Money(500)}, {4, Money(-12000)}, {5, Money(-70000)}}, Money(200000), {{4, 600}, {5, 3500}}},
      {1, {{12, Money(1333.34)}}, Money(4000), {{12, 3333}}},
  };
  // Counted up before use, so the three rows get the years 2021 to 2023.
  int32_t year = 2020;
  for (const Case& c : cases) {
    WriteBudget(c.account, ++year, c.amounts);
    BudgetEditor& editor = EditBudget(c.account, year);
    EXPECT_EQ(editor.TrackBarScale(), c.scale) << c.account;
    std::vector<int> expected(BudgetEditor::kAmounts, 0);
    for (const auto& [index, position] : c.positions) expected[static_cast<size_t>(index)] = position;
    EXPECT_EQ(Positions(editor), expected) << c.account;
    editor.Close();
  }
  // With no amounts the general rule would give 2,000; a new budget has its own scale of 10,000.
  BudgetEditor& fresh = NewBudget();
  EXPECT_EQ(fresh.TrackBarScale(), Money(10000));
  EXPECT_EQ(Positions(fresh), std::vector<int>(BudgetEditor::kAmounts, 0));
}

// A new budget takes the list's account; a bar dragged sets its amount; the year is typed with
// two digits; saving puts the list on the new row.
TEST_F(BudgetEditorTest, ANewBudgetIsEnteredWithTheBarsAndTheListShowsIt) {
  // This budget belongs to another account, so the row for account 1000 has no year, and the new
  // budget can take nothing but the account from it.
  WriteBudget(3, 2026, {{1, Money(10)}});
  auto& list = dynamic_cast<BudgetListStandIn&>(*OpenWindow(*context_, "frmGLBudget"));
  ASSERT_TRUE(list.Query().Locate("GLAccount", "1000", {}));
  BudgetEditor& editor = NewBudget();
  EXPECT_EQ(editor.Header().FieldByName("GLAccountID").AsInteger(), 1) << "the list's account";
  EXPECT_EQ(editor.AccountBox().Text(), "1000");
  EXPECT_EQ(editor.Caption(), "Budget: Cash");
  EXPECT_FALSE(editor.Header().Modified()) << "nobody changed it yet";

  platform::TrackBar& third = editor.Bar(3);
  third.setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  // At the new budget's scale of 10,000 a step is worth 1.00, so position 2500 is 2,500.00.
  third.SetPosition(2500);
  EXPECT_EQ(editor.Header().FieldByName("Amount3").AsCurrency(), Money(2500));
  editor.AmountBox(0).setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  EXPECT_EQ(editor.AmountBox(3).Text(), "2,500.00");

  TypeInto(editor.YearBox(), "07", editor.AmountBox(0));
  EXPECT_EQ(editor.Header().FieldByName("GLYear").AsInteger(), 2007);
  EXPECT_EQ(editor.YearBox().Text(), "2007") << "four digits when it has not the focus";
  EXPECT_EQ(editor.Caption(), "2007 Budget: Cash");
  // An empty refusal means the save went through; the checks below then read the list's query, not
  // the editor's row.
  EXPECT_EQ(SaveRefusal(editor), "");
  EXPECT_EQ(list.Query().FieldByName("GLAccountID").AsInteger(), 1) << "the list stands on the saved row";
  EXPECT_EQ(list.Query().FieldByName("GLYear").AsInteger(), 2007);
  EXPECT_EQ(list.Query().FieldByName("Amount3").AsCurrency(), Money(2500));
  EXPECT_EQ(list.Query().FieldByName("ActualBudget").AsString(), "B");
}

// The scale comes from the 1,000 of period 1 (1.5 x 1,000 = 1,500, stepped up to 2,000); the
// credit of 400 does not count for an expense account.
TEST_F(BudgetEditorTest, TypedAmountsMoveTheirBarsAndAnotherAccountMovesThemAll) {
  WriteBudget(3, 2026, {{1, Money(1000)}, {2, Money(-400)}});
  BudgetEditor& editor = EditBudget(3, 2026);
  ASSERT_EQ(editor.TrackBarScale(), Money(2000));
  struct Case {
    int index;
    const char* typed;
    int position;
  };
  // At a scale of 2,000 an amount of 500 is a quarter of the bar, 2500. An amount of 2,500 lies
  // beyond the scale and pins the bar at 10000, and -3 is a credit on a debit account, so its bar
  // stands at 0.
  for (const Case& c : {Case{1, "500", 2500}, Case{6, "2500", 10000}, Case{0, "-3", 0}}) {
    TypeInto(editor.AmountBox(c.index), c.typed, editor.YearBox());
    EXPECT_EQ(editor.Bar(c.index).Position(), c.position) << c.typed;
  }
  EXPECT_EQ(editor.TrackBarScale(), Money(2000)) << "the scale stays while the window is open";
  // The scale of 2,000 is kept but the direction turns: the opening balance of -3 now stands at 3
  // / 2,000 x 10,000 = 15 and the -400 of period 2 at 2000, while the debits of periods 1 and 6
  // drop to 0.
  editor.AccountBox().SetText("4000");  // revenue: credits count
  editor.Account().ExitBox("GLAccountID");
  EXPECT_EQ(Positions(editor), (std::vector<int>{15, 0, 2000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(editor.Caption(), "2026 Budget: Sales");
}

// A box is left for its own bar, with Tab or with Enter: the bar shows the amount typed, and the
// amount stays as typed (the bar's position is only a rounding of it); thousands separators may
// be typed.
TEST_F(BudgetEditorTest, AnAmountLeftForItsBarMovesTheBar) {
  WriteBudget(3, 2026, {{1, Money(3000)}});
  BudgetEditor& editor = EditBudget(3, 2026);
  ASSERT_EQ(editor.TrackBarScale(), Money(10000));
  struct Case {
    int index;
    const char* typed;
    Qt::Key leaving;
    int position;
    platform::Currency amount;
  };
  // A step is worth 1.00 here, so 1,234.56 rounds up to 1235, while 1,234.5 lies halfway and goes
  // to the even 1234. The field must still hold the typed amount: had the bar's move been written
  // back, it would read 1,235 or 1,234.
  for (const Case& c :
       {Case{2, "8000", Qt::Key_Tab, 8000, Money(8000)}, Case{5, "1234.56", Qt::Key_Return, 1235, Money(1234.56)},
        Case{7, "1,234.5", Qt::Key_Tab, 1234, Money(1234.5)}}) {
    SCOPED_TRACE(c.typed);
    platform::DBEdit& box = editor.AmountBox(c.index);
    box.setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    // Nothing needs selecting first: period 1 is the one amount written, and the boxes typed into
    // here are empty.
    QTest::keyClicks(&box, c.typed);
    QTest::keyClick(&box, c.leaving);
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), &editor.Bar(c.index)) << "the next control is the box's bar";
    EXPECT_EQ(editor.Bar(c.index).Position(), c.position);
    EXPECT_EQ(editor.Header().FieldByName(PeriodAmountField(c.index)).AsCurrency(), c.amount);
  }
}

TEST_F(BudgetEditorTest, TheYearIsTypedWithTwoDigits) {
  BudgetEditor& editor = NewBudget();
  struct Case {
    const char* typed;
    std::string refusal;
    int year;  // afterwards, 0 for none
  };
  // The cases run on one row, so order matters: 150 is refused and leaves the 2007 of the case
  // before it. The century turns between 49 (2049) and 50 (1950), and an empty text clears the
  // year.
  for (const Case& c : {Case{"07", "", 2007}, Case{"150", "Year invalid...\rEnter year as 2 digits", 2007},
                        Case{"49", "", 2049}, Case{"50", "", 1950}, Case{"", "", 0}}) {
    platform::TField& year = editor.Header().FieldByName("GLYear");
    EXPECT_EQ(MessageOf([&] { year.SetText(c.typed); }), c.refusal) << c.typed;
    EXPECT_EQ(year.IsNull() ? 0 : year.AsInteger(), c.year) << c.typed;
  }
  // The last case left the year null. With the account filled in, the year is the one value the
  // save can miss.
  editor.Header().FieldByName("GLAccountID").SetAsInteger(1);
  EXPECT_EQ(SaveRefusal(editor), "Field 'Year' must have a value");
}

// The account is checked along three ways in: a number typed in the box, a key set straight into
// the field, and the key looked up again when the row is saved.
TEST_F(BudgetEditorTest, TheAccountBoxSpeaksOfAccounts) {
  BudgetEditor& editor = NewBudget();
  EXPECT_EQ(SaveRefusal(editor), "Field 'Account' must have a value");
  EXPECT_EQ(QApplication::focusWidget(), &editor.AccountBox());
  editor.AccountBox().SetText("9999");
  EXPECT_EQ(MessageOf([&] { editor.Account().ExitBox("GLAccountID"); }), "Account no. '9999' not found");
  EXPECT_EQ(MessageOf([&] { editor.Header().FieldByName("GLAccountID").SetAsInteger(77); }), "Account not found");
  editor.AccountBox().SetText("5000");
  editor.Account().ExitBox("GLAccountID");
  editor.Header().FieldByName("GLYear").SetAsInteger(2026);
  // The account is deleted through a table of its own while the editor still holds its key, so the
  // refusal shows that saving looks the account up afresh.
  auto accounts = OpenTable("GLAccnt");
  ASSERT_TRUE(accounts->Locate("GLAccountID", 3, {}));
  accounts->Delete();
  EXPECT_EQ(SaveRefusal(editor), "GL Account no longer exists");
  EXPECT_EQ(QApplication::focusWidget(), &editor.AccountBox());
}

// The refused save must leave the editor open for a correction and the table with its one row.
TEST_F(BudgetEditorTest, ASecondBudgetOfAnAccountForAYearIsRefused) {
  WriteBudget(1, 2026, {{1, Money(5)}});
  BudgetEditor& editor = NewBudget();
  editor.AccountBox().SetText("1000");
  editor.Account().ExitBox("GLAccountID");
  editor.Header().FieldByName("GLYear").SetAsInteger(2026);
  EXPECT_EQ(SaveRefusal(editor), "Budget for this account and year already exists");
  EXPECT_EQ(QApplication::focusWidget(), &editor.AccountBox());
  EXPECT_TRUE(editor.isVisible());
  EXPECT_EQ(RowCount("GLBudget"), 1);
}

// No budget list is open here. An empty script.Shown() means that closing put up no question, and
// the row count that the inserted row was dropped, not posted.
TEST_F(BudgetEditorTest, ANewBudgetNobodyChangedClosesWithoutAQuestion) {
  BudgetEditor& editor = NewBudget();
  ModalScript script;
  editor.Close();
  EXPECT_TRUE(script.Shown().empty());
  EXPECT_EQ(RowCount("GLBudget"), 0);
}

// Amounts of different lengths are written, up to 12,500.00, to try the boxes' width as formatted
// text. The picture goes to the working directory.
TEST_F(BudgetEditorTest, TheEditorIsDrawnOffscreen) {
  WriteBudget(3, 2026, {{0, Money(1200)}, {1, Money(2450.5)}, {2, Money(3100)}, {7, Money(12500)}, {12, Money(980)}});
  BudgetEditor& editor = EditBudget(3, 2026);
  QApplication::processEvents();
  for (int index = 0; index < BudgetEditor::kAmounts; ++index) {
    const platform::DBEdit& box = editor.AmountBox(index);
    // The text's width in the box's own font is compared with the whole width of the box.
    EXPECT_LE(box.fontMetrics().horizontalAdvance(box.text()), box.width()) << index << " is cut";
  }
  EXPECT_TRUE(editor.grab().toImage().save("budget_editor.png"));
}

}  // namespace
}  // namespace kestal::budget_testing
