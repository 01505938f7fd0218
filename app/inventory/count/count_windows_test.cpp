// The physical count's windows offscreen with scripted answers: Start Count's confirmations, the
// Apply Variances dialog's boxes, checks and questions, the count window's Enter under its
// filters, the posting offered only with the right to post adjustments, what Apply Variances tells
// when a row is not applied, and a screenshot.
#include "app/inventory/count/count_windows.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QPushButton>
#include <QTest>
#include <optional>
#include <string>
#include <vector>

#include "app/inventory/adjustments/adjustment_list.h"
#include "app/inventory/warehouses/warehouse_windows.h"
#include "app/kit/core/gl_period.h"
#include "app/kit/lists/filter_dialog.h"
#include "app/kit/registry/kit_test_support.h"
#include "platform/locale/date_calendar.h"
#include "platform/os/abort.h"
#include "platform/ui/application.h"
#include "platform/ui/modal.h"

namespace kestal {
namespace {

using platform::ModalScript;
using platform::Variant;

// A dialog's OK pressed as a person would; a dialog left open then counts as cancelled.
platform::ModalResult PressOk(QDialog& dialog) {
  // click() runs the button's handlers before it returns, so the dialog has done its checks and
  // work by the time mrCancel is answered.
  for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
    if (button->text() == "OK") button->click();
  }
  return platform::mrCancel;
}

// The shared company: two warehouses, one item type and two items, with stock in North only, 10 of
// item 10 and 4 of item 11. A count without a scope therefore makes four rows, of which Main's two
// have a system quantity of 0. The expected row and variance numbers in the tests follow from
// this, so a new warehouse, item or balance here changes them.
class CountWindowsTest : public kit_testing::WindowTest {
 protected:
  // The period values work together: the default 3/2026 lies inside both ranges and raises no
  // question of its own. 9/2026 lies past the WPeriod range, which ends at 6/2026, but inside the
  // EPeriod range, which ends at 12/2026, so it brings the warning; 3/2027 lies outside both and
  // is refused.
  CountWindowsTest()
      : WindowTest({{"FiscalYear", 2026},
                    {"DefaultPeriodPP", 3},
                    {"DefaultPeriodYYYY", 2026},
                    {"EPeriodFromYYYY", 2026},
                    {"EPeriodFromPP", 1},
                    {"EPeriodToYYYY", 2026},
                    {"EPeriodToPP", 12},
                    {"WPeriodFromYYYY", 2026},
                    {"WPeriodFromPP", 1},
                    {"WPeriodToYYYY", 2026},
                    {"WPeriodToPP", 6}}) {
    RegisterWarehouseWindows(windows_);
    RegisterAdjustmentWindows(windows_);
    RegisterCountWindows(windows_);
    // OpenWindow gets the context and a form name only, so the registry has to be in the context
    // before a test opens the count window.
    context_->windows = &windows_;
    AddRow("Warehse", {{"WarehouseID", 1}, {"WarehouseName", "North"}});
    AddRow("Warehse", {{"WarehouseID", 2}, {"WarehouseName", "Main"}});
    AddRow("ItemType", {{"ItemTypeID", 1}, {"TypeName", "Parts"}, {"Inventory", true}});
    AddRow("Item", {{"ItemID", 10}, {"ItemNo", "A1"}, {"ItemDescription", "Bolts"}, {"ItemTypeID", 1}});
    AddRow("Item", {{"ItemID", 11}, {"ItemNo", "A2"}, {"ItemDescription", "Nuts"}, {"ItemTypeID", 1}});
    AddRow("IBalance", {{"ItemID", 10}, {"WarehouseID", 1}, {"QtyOnHand", 10.0}});
    AddRow("IBalance", {{"ItemID", 11}, {"WarehouseID", 1}, {"QtyOnHand", 4.0}});
  }
  // Called from this body because windows_ is a member of this class: it is still alive here but
  // already destroyed when the base destructor runs.
  ~CountWindowsTest() override { FreeWindows(); }

  // Gives each count row as "item:counted", for example "10:9", or "10:<null>" for a row not
  // counted yet. The warehouse is left out, so rows of one item in two warehouses can read alike
  // and are told apart by position only.
  std::vector<std::string> Physical() const {
    std::vector<std::string> values;
    for (const auto& row : Rows("ICount", {"ItemID", "PhysicalQtyOnHand"})) {
      values.push_back(row.at("ItemID") + ":" + row.at("PhysicalQtyOnHand"));
    }
    return values;
  }
  // Locate stops at one row, so in a count of both warehouses only one of the item's two rows gets
  // the quantity. A failed ASSERT_TRUE leaves this helper but not the test that called it.
  void Count(int32_t item, double counted) {
    auto counts = OpenTable("ICount");
    ASSERT_TRUE(counts->Locate("ItemID", Variant(item), {}));
    counts->Edit();
    counts->FieldByName("PhysicalQtyOnHand").SetAsFloat(counted);
    counts->Post();
  }

  WindowRegistry windows_;
};

// One count of four rows serves all the cases, so their order matters: the cancelled ones come
// first and must leave the 9 in place, and the one answered OK comes last because it removes it.
// With both a warehouse and a type chosen, the question names the type.
TEST_F(CountWindowsTest, StartCountAsksBeforeReplacingACountAndCancelChangesNothing) {
  StartCount(*database_, {}, Variant(platform::EncodeDate(2026, 3, 1)));
  Count(10, 9);
  struct Case {
    std::optional<int32_t> warehouse, type;
    std::string question;
    platform::ModalResult answer;
  };
  const std::string replaced = "...\rIt will be deleted and a new count started if you continue.";
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, "Count already exists" + replaced, platform::mrCancel},
      {2, std::nullopt, "Count already exists for warehouse 'Main'" + replaced, platform::mrCancel},
      {1, 1, "Count already exists for item type 'Parts'" + replaced, platform::mrCancel},
      {std::nullopt, 1, "Count already exists for item type 'Parts'" + replaced, platform::mrCancel},
      {1, std::nullopt, "Count already exists for warehouse 'North'" + replaced, platform::mrOk},
  };
  for (const Case& test : cases) {
    TfrmStartCount dialog(*context_);
    if (test.warehouse) dialog.WarehouseBox().SetKeyValue(Variant(*test.warehouse));
    if (test.type) dialog.TypeBox()->SetKeyValue(Variant(*test.type));
    ModalScript script;
    script.Answer(test.answer);
    dialog.btnOKClick();
    // Stops the test here if no question came, since the next line reads the first one.
    ASSERT_EQ(script.Shown().size(), 1u);
    EXPECT_EQ(script.Shown()[0].text, test.question);
    const bool started = test.answer == platform::mrOk;
    EXPECT_EQ(dialog.GetModalResult(), started ? platform::mrOk : platform::mrCancel);
    // Replacing North's count deletes its two rows and adds new ones after Main's two, so item 10
    // of North moves from position 0 to position 2 and is uncounted again.
    EXPECT_EQ(Physical()[0 + (started ? 2 : 0)], started ? "10:<null>" : "10:9") << test.question;
  }
  // A warehouse without a count starts without a question.
  AddRow("Warehse", {{"WarehouseID", 3}, {"WarehouseName", "Annex"}});
  TfrmStartCount dialog(*context_);
  dialog.WarehouseBox().SetKeyValue(Variant(3));
  ModalScript script;
  dialog.btnOKClick();
  EXPECT_TRUE(script.Shown().empty());
  // Four rows from the first count, unchanged in number by the replacement, and two for Annex, one
  // for each item.
  EXPECT_EQ(RowCount("ICount"), 6);
}

TEST(CountDateTest, TheTwentyNinthOfFebruaryOfYearZeroIsTheYear2000) {
  // This parser refuses everything, so a date that comes back can only be ParseCountDate's own
  // reading of 29 February, and any other text has to pass the refusal on.
  const auto refuse = [](std::string_view) -> platform::DateTime { throw std::runtime_error("not a date"); };
  for (const char* text : {"29/02/00", "02/29/00", "29-02-00", "2/29/00"}) {
    EXPECT_EQ(ParseCountDate(text, refuse), platform::EncodeDate(2000, 2, 29)) << text;
  }
  for (const char* text : {"28/02/00", "29/02/01", "29/02", "ab"})
    EXPECT_THROW(ParseCountDate(text, refuse), std::exception) << text;
  // A text the parser accepts gets the parser's answer unchanged, whatever the text looks like.
  EXPECT_EQ(ParseCountDate("x", [](std::string_view) { return platform::EncodeDate(2026, 3, 4); }),
            platform::EncodeDate(2026, 3, 4));
}

// The checks before anything is applied, each with its message, in order.
TEST_F(CountWindowsTest, ApplyVariancesChecksTheCountAndThePeriodInOrder) {
  struct Case {
    std::string period, year;
    std::string message;
  };
  {
    TfrmApplyVariances dialog(*context_);
    ModalScript script;
    EXPECT_EQ(kit_testing::MessageOf([&] { dialog.btnOKClick(); }),
              "No count exists...\rYou must start a count before you can apply the variances");
  }
  // Only North is counted, so the check for any count at all now passes and the one for the chosen
  // warehouse is reached with Main.
  StartCount(*database_, {.warehouse_id = 1}, Variant(platform::EncodeDate(2026, 3, 1)));
  {
    TfrmApplyVariances dialog(*context_);
    dialog.WarehouseBox().SetKeyValue(Variant(2));
    EXPECT_EQ(kit_testing::MessageOf([&] { dialog.btnOKClick(); }), "Count does not exist for warehouse 'Main'");
  }
  const std::vector<Case> cases = {
      {"3", "2025", "GL Period is prior to current fiscal year \ras defined by \"Your Company\""},
      {"3", "2027", "GL Period is not within allowed range \ras defined by \"Your Company\""},
  };
  for (const Case& test : cases) {
    TfrmApplyVariances dialog(*context_);
    // Qt gives a widget the keyboard focus only in an active window, so the dialog is shown before
    // setFocus is called on its boxes.
    kit_testing::ShowActive(dialog);
    dialog.PeriodEdit().SetText(test.period);
    dialog.YearEdit().setFocus();
    dialog.YearEdit().SetText(test.year);
    // A four-digit year typed is refused; the year is typed with two digits.
    EXPECT_EQ(kit_testing::MessageOf([&] { dialog.btnOKClick(); }), "Period invalid...\rEnter year as 2 digits");
    // "2025" becomes "25". The same dialog is used again, which also shows that the refusal before
    // it left the dialog usable.
    dialog.YearEdit().SetText(test.year.substr(2));
    EXPECT_EQ(kit_testing::MessageOf([&] { dialog.btnOKClick(); }), test.message);
  }
  TfrmApplyVariances dialog(*context_);
  kit_testing::ShowActive(dialog);
  dialog.PeriodEdit().SetText("13");
  dialog.PeriodEdit().setFocus();
  EXPECT_EQ(kit_testing::MessageOf([&] { dialog.btnOKClick(); }), "Period must be between 1 and 12");
  // Outside the expected range: the warning's Cancel ends silently; the question's No changes
  // nothing.
  dialog.PeriodEdit().SetText("9");
  ModalScript script;
  script.Answer(platform::mrCancel);
  EXPECT_THROW(dialog.btnOKClick(), platform::EAbort) << "silently";
  // The script goes on collecting over both clicks: text 0 is the warning that was cancelled, text
  // 1 the same warning accepted, and text 2 the question answered No.
  script.Answer(platform::mrOk).Answer(platform::mrNo);
  dialog.btnOKClick();
  ASSERT_EQ(script.Shown().size(), 3u);
  EXPECT_EQ(script.Shown()[0].text, kExpectedRangeWarning);
  EXPECT_EQ(script.Shown()[2].text, "Apply variances for period 9/2026?");
  EXPECT_EQ(RowCount("ICount"), 2);
  EXPECT_EQ(RowCount("IAdjust"), 0);
}

// The uncounted rows asked about both ways; the moved stock named; the posting offered only to a
// user allowed to post adjustments.
TEST_F(CountWindowsTest, ApplyVariancesAsksAboutUncountedRowsAndOffersThePostingWithTheRight) {
  StartCount(*database_, {}, Variant(platform::EncodeDate(2026, 3, 1)));
  Count(10, 12);
  // The cast to a reference throws when the opened window is of another class, so the test cannot
  // go on with a wrong one.
  auto& count = dynamic_cast<TfrmPhysicalCount&>(*OpenWindow(*context_, kPhysicalCountForm));
  context_->refused_flags = {"InvAdjustments"};
  {
    ModalScript script;
    script.Respond(PressOk);
    script.Answer(platform::mrYes).Answer(platform::mrNo);  // apply; keep the uncounted rows
    script.Answer(platform::mrOk);                          // the refusal of the posting's right
    count.ApplyVariances();
    ASSERT_GE(script.Shown().size(), 4u);
    // Texts 0 and 1 are the dialog itself and the period question, so the uncounted rows come
    // third. Of the four rows only item 10 in North was counted, which leaves 3.
    EXPECT_EQ(script.Shown()[2].text, "3 item(s) were not counted and will be set to 0. Continue?");
    EXPECT_EQ(script.Shown().back().text, "tester is not allowed access to Inventory Adjustments.");
  }
  // The one counted row has a variance of 12 - 10 = 2 and gives the single adjustment line.
  EXPECT_EQ(Rows("IAdjDet", {"Quantity"}).size(), 1u);
  EXPECT_EQ(RowCount("ICount"), 3) << "the uncounted rows stay";

  context_->refused_flags.clear();
  // Stock that appears in Main after the count started makes its row for item 11 differ from the
  // quantity the count recorded, which is what the warning looks for.
  AddRow("IBalance", {{"ItemID", 11}, {"WarehouseID", 2}, {"QtyOnHand", 1.0}});
  ModalScript script;
  script.Respond(PressOk);
  script.Answer(platform::mrYes).Answer(platform::mrYes);  // apply; set the uncounted to 0
  script.Answer(platform::mrOk);                           // the moved stock
  script.Answer(platform::mrCancel);                       // the posting offered
  count.ApplyVariances();
  ASSERT_EQ(script.Shown().size(), 5u);
  // 52 is the length of the expected opening words; the list of items after them is checked
  // separately on the next line.
  EXPECT_EQ(script.Shown()[3].text.substr(0, 52), "1 item(s) moved in stock since the count was started");
  EXPECT_NE(script.Shown()[3].text.find("A2 in Main"), std::string::npos);
  EXPECT_EQ(RowCount("ICount"), 0);
  // One adjustment is from the first run. The other is North's item 11, set to 0 against 4, a
  // variance of -4.
  EXPECT_EQ(RowCount("IAdjust"), 2) << "Main's uncounted rows held no stock";
}

// A row whose item was deleted after the count started is not applied; the dialog says how many
// rows were and names the one that was not, with its item, warehouse and reason.
TEST_F(CountWindowsTest, ApplyVariancesTellsTheRowsAppliedAndNamesARowNotApplied) {
  StartCount(*database_, {}, Variant(platform::EncodeDate(2026, 3, 1)));
  Count(10, 12);
  {
    auto items = OpenTable("Item");
    ASSERT_TRUE(items->Locate("ItemID", Variant(11), {}));
    items->Delete();
  }
  auto& count = dynamic_cast<TfrmPhysicalCount&>(*OpenWindow(*context_, kPhysicalCountForm));
  ModalScript script;
  script.Respond(PressOk);
  script.Answer(platform::mrYes).Answer(platform::mrYes);  // apply; set the uncounted to 0
  script.Answer(platform::mrOk);                           // what was applied
  script.Answer(platform::mrCancel);                       // the posting offered
  count.ApplyVariances();
  ASSERT_EQ(script.Shown().size(), 5u);
  // The three applied rows are item 10 in both warehouses and item 11 in Main, whose variance is 0
  // - 0 and so needs no adjustment. Only North's row of item 11, with 0 - 4, has stock to move for
  // the deleted item.
  EXPECT_EQ(script.Shown()[3].text,
            "3 count row(s) applied.\r"
            "Count row of item ID 11 in warehouse 'North' not applied: Item no longer exists");
  // The row not applied stays in the count, and stays uncounted: the 0 agreed to in the question
  // is not left in it.
  EXPECT_EQ(Physical(), std::vector<std::string>{"11:<null>"});
}

// The count's Enter is the main one or the keypad's; held with Shift it is the grid's own, which
// stays in its column.
TEST_F(CountWindowsTest, EnterOfEitherKeyGoesToTheCountedColumn) {
  StartCount(*database_, {}, Variant(platform::EncodeDate(2026, 3, 1)));
  auto& count = dynamic_cast<TfrmPhysicalCount&>(*OpenWindow(*context_, kPhysicalCountForm));
  kit_testing::ShowActive(count);
  const struct {
    const char* what;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    // Column 5 is the counted quantity, after item number, description, warehouse, date and system
    // quantity. Qt reports the keypad's key as Key_Enter with KeypadModifier, so a handler that
    // asks for no modifier at all would miss it.
    int column;
  } presses[] = {{"Return", Qt::Key_Return, Qt::NoModifier, 5},
                 {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, 5},
                 {"Shift+Return", Qt::Key_Return, Qt::ShiftModifier, 0}};
  for (const auto& press : presses) {
    SCOPED_TRACE(press.what);
    // Row and column are set back on each pass, because the press before may have left the grid in
    // column 5 and the next one would then start from there.
    count.Table().First();
    count.Grid().SetSelectedIndex(0);
    count.Grid().setFocus();
    QApplication::processEvents();
    // The key goes to the widget that really has the focus, which may be a child of the grid, so
    // the test takes the path of a real key press.
    QTest::keyClick(QApplication::focusWidget(), press.key, press.modifiers);
    EXPECT_EQ(count.Grid().SelectedIndex(), press.column);
  }
}

TEST_F(CountWindowsTest, EnterUnderTheUncountedFilterSavesTheRowAndStandsOnTheNextUncounted) {
  StartCount(*database_, {}, Variant(platform::EncodeDate(2026, 3, 1)));
  auto& count = dynamic_cast<TfrmPhysicalCount&>(*OpenWindow(*context_, kPhysicalCountForm));
  EXPECT_EQ(count.Data().RecordCount(), 4);
  FilterDialog& filter = *count.MakeFilterDialog();
  // The group's buttons are Yes, No and All, at index 0, 1 and 2.
  filter.findChildren<platform::RadioGroup*>().at(0)->SetItemIndex(1);  // Counted: No
  filter.Apply();
  EXPECT_EQ(count.Caption(), "Physical Count (Filtered)");
  cairn::TCairnTable& rows = count.Table();
  rows.First();
  count.Grid().SetSelectedIndex(0);
  count.EnterPressed();
  EXPECT_EQ(count.Grid().SelectedIndex(), 5) << "Enter left of the counted column goes to it";
  rows.Edit();
  // The edit is left unposted so that EnterPressed has to write it. A typed 0 is a count, unlike
  // an empty quantity, so the row leaves the uncounted view.
  rows.FieldByName("PhysicalQtyOnHand").SetAsFloat(0);
  count.EnterPressed();
  EXPECT_EQ(rows.FieldByName("ItemID").AsInteger(), 11) << "on the next uncounted row";
  EXPECT_EQ(Physical().at(0), "10:0");
  EXPECT_EQ(count.Data().RecordCount(), 3);

  // Variances only: a row counted as the system holds leaves; an uncounted row with stock stays.
  filter.findChildren<platform::RadioGroup*>().at(0)->SetItemIndex(2);
  filter.findChildren<platform::CheckBox*>().at(0)->SetChecked(true);
  filter.Apply();
  // With an empty count taken as 0, North's variances are 0 - 10 and 0 - 4, while Main's are 0 - 0
  // and drop out. Counting 10 for the first row then makes its variance 0, which leaves one row.
  EXPECT_EQ(count.Data().RecordCount(), 2) << "North's rows with stock";
  rows.First();
  rows.Edit();
  rows.FieldByName("PhysicalQtyOnHand").SetAsFloat(10);
  count.EnterPressed();
  EXPECT_EQ(count.Data().RecordCount(), 1);

  kit_testing::ShowActive(count);
  ASSERT_TRUE(count.grab().toImage().save("physical_count.png"));
  // The size is only a floor that tells a drawn window from an empty picture; the contents are not
  // compared.
  EXPECT_GT(QFileInfo("physical_count.png").size(), 2000);
}

}  // namespace
}  // namespace kestal
