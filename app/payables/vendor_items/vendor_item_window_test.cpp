// The vendor item window offscreen, with scripted answers, over a scratch company; another copy of
// the program holding the inventory control row in a child process.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/kit/core/company_test_support.h"
#include "app/kit/core/table_holder_test_support.h"
#include "app/payables/vendor_items/vendor_items_test_support.h"
#include "engine/components/cairn_database.h"
#include "engine/components/cairn_engine.h"
#include "engine/components/cairn_table.h"
#include "engine/cursor/local/local_kinds.h"
#include "platform/locale/date_calendar.h"
#include "platform/ui/qt_environment_test_support.h"
#include "testing/child_process.h"

namespace kestal::vendor_items_testing {
namespace {

using platform::mrOk;

// The focus may sit on a child of a compound control, which counts as being in the control. With
// no focus at all the answer is false.
bool FocusIn(const QWidget* control) {
  const QWidget* focus = QApplication::focusWidget();
  return focus != nullptr && (focus == control || control->isAncestorOf(focus));
}

// Types `text` into `box` as a person does, then leaves it with Tab.
void TypeAndLeave(QWidget* box, const char* text) {
  box->setFocus();
  QTest::keyClicks(box, text);
  QTest::keyClick(box, Qt::Key_Tab);
}

using VendorItemWindowTest = VendorItemsTest;

// Follows one vendor item from its drawn key to the stored row, then starts two more to see how
// the counter moves on.
TEST_F(VendorItemWindowTest, ANewVendorItemIsKeyedFromTheControlRowAndCostedPerStockUnit) {
  VendorItemWindow& entry = New();
  EXPECT_EQ(entry.Caption(), "New Vendor Item");
  EXPECT_EQ(entry.pages->ActivePageIndex(), VendorItemWindow::kGeneral);
  EXPECT_TRUE(FocusIn(entry.editVItemNo));
  EXPECT_EQ(entry.Header().FieldByName("VItemID").AsInteger(), 5);
  // The control row holds the next key to give out: it stood at 5, the new vendor item took that,
  // and 6 is left for the one after.
  EXPECT_EQ(Rows("ItemCtl", {"NextVItemID"}), (std::vector<kit_testing::ScratchCompany::Row>{{{"NextVItemID", "6"}}}));
  EXPECT_FALSE(entry.chkSuspended->isChecked());
  EXPECT_EQ(entry.editPreference->Text(), "3");
  TypeAndLeave(entry.editVItemNo, "X-100");
  TypeAndLeave(entry.editVItemDescription, "Widget crate");
  // The caption follows the description while the vendor item is still unsaved.
  EXPECT_EQ(entry.Caption(), "Widget crate");

  // Enter in a number box that holds a number goes on past the look-up list.
  platform::Edit& vendor = entry.vendors.Box("VendorID");
  vendor.setFocus();
  QTest::keyClicks(&vendor, "V-2");
  QTest::keyClick(&vendor, Qt::Key_Return);
  EXPECT_TRUE(FocusIn(entry.editVCost)) << "from the vendor to its cost";
  // Return also resolved the typed number to the vendor's key, which is what the field holds.
  EXPECT_EQ(entry.Header().FieldByName("VendorID").AsInteger(), 10002);
  QTest::keyClicks(entry.editVCost, "10");
  QTest::keyClick(entry.editVCost, Qt::Key_Tab);
  EXPECT_EQ(entry.Header().FieldByName("VCostDate").AsDateTime(), platform::Date()) << "a new cost is dated today";
  platform::Edit& item = entry.items.Box("ItemID");
  item.setFocus();
  QTest::keyClicks(&item, "A-1");
  QTest::keyClick(&item, Qt::Key_Return);
  EXPECT_TRUE(FocusIn(entry.editQtyPerVItem)) << "from the item to the quantity";
  QTest::keyClicks(entry.editQtyPerVItem, "8");
  QTest::keyClick(entry.editQtyPerVItem, Qt::Key_Tab);
  // In 1/10,000 units this is 100'000 times 1.5, divided by 8, which makes 18'750.
  EXPECT_EQ(entry.editCost->Text(), "1.875") << "10.00 in euros at 1.5, per 8";
  EXPECT_TRUE(entry.editCost->ReadOnly());
  EXPECT_EQ(SaveRefusal(entry), "") << "a vendor's item number may repeat";
  EXPECT_EQ(Stored(5, "VItemNo"), "X-100");
  EXPECT_EQ(Stored(5, "Preference"), "3");
  EXPECT_EQ(Stored(5, "QtyPerVItem"), "8");
  EXPECT_EQ(List().Table().FieldByName("VItemID").AsInteger(), 5) << "the list shows the saved vendor item";

  VendorItemWindow& next = New();
  EXPECT_EQ(next.Header().FieldByName("VItemID").AsInteger(), 6);
  // The counter moves when the key is drawn and not when the vendor item is saved, so key 6 is
  // lost here and the next window gets 7. Gaps between keys are normal.
  next.Close();  // untouched: cancelled without a question, the key used up
  platform::Application::ProcessMessages();
  EXPECT_EQ(New().Header().FieldByName("VItemID").AsInteger(), 7);
}

// A control row whose counter was set back draws a key a vendor item holds: the save is refused
// at the vendor's item number, and nothing is overwritten.
TEST_F(VendorItemWindowTest, ADrawnKeyAnotherVendorItemHoldsIsRefused) {
  {
    // The inner block ends the use of the control table before New() needs it exclusively for its
    // own draw.
    auto control = OpenTable("ItemCtl");
    control->Edit();
    // Key 2 belongs to the stored vendor item "x-200", so the next draw is bound to clash.
    control->FieldByName("NextVItemID").SetAsInteger(2);
    control->Post();
  }
  VendorItemWindow& entry = New();
  platform::TDataSet& row = entry.Header();
  // Everything SaveChecks asks for is filled in, so that the clash of keys is the only reason left
  // to refuse the save.
  row.FieldByName("VItemNo").SetAsString("Z-1");
  row.FieldByName("VItemDescription").SetAsString("Clash");
  row.FieldByName("VendorID").SetAsInteger(10001);
  row.FieldByName("ItemID").SetAsInteger(1);
  row.FieldByName("QtyPerVItem").SetAsFloat(1);
  EXPECT_EQ(SaveRefusal(entry), "Vendor's Item no. already exists");
  EXPECT_TRUE(FocusIn(entry.editVItemNo));
  // The row that held the key first is unchanged.
  EXPECT_EQ(Stored(2, "VItemNo"), "x-200");
}

// Each save is refused by the first check that fails, in this order, at the control it focuses;
// each case mends the one before it. Vendor items are checked against their vendor and item as
// stored at the save.
TEST_F(VendorItemWindowTest, SavingChecksInOrderEachAtItsControl) {
  // One window serves the whole table, and what a case sets stays for those after it. The order of
  // the cases therefore matters: a new check needs its case at the same place as in SaveChecks.
  VendorItemWindow& entry = New();
  platform::TDataSet& row = entry.Header();
  struct Case {
    const char* what;
    std::function<void()> change;
    std::string message;
    std::function<QWidget*()> control;
  };
  // Takes a pointer to a member so that the table can name a control, and looks the control up
  // only when the focus is checked.
  const auto edit = [&entry](platform::DBEdit* VendorItemWindow::*control) {
    return [&entry, control]() -> QWidget* { return entry.*control; };
  };
  const auto vendor_box = [&entry]() -> QWidget* { return &entry.vendors.Box("VendorID"); };
  const auto item_box = [&entry]() -> QWidget* { return &entry.items.Box("ItemID"); };
  const auto remove = [this](const char* table, const char* key, int id) {
    auto rows = OpenTable(table);
    // A fatal assertion leaves only this lambda and not the test, so a row that is not found also
    // skips the delete.
    ASSERT_TRUE(rows->Locate(key, platform::Variant(id), {}));
    rows->Delete();
  };
  const Case cases[] = {
      {"no number", [] {}, "Field 'Vendor's Item no.' must have a value", edit(&VendorItemWindow::editVItemNo)},
      {"no description", [&] { row.FieldByName("VItemNo").SetAsString("N-1"); },
       "Field 'Description' must have a value", edit(&VendorItemWindow::editVItemDescription)},
      {"no vendor", [&] { row.FieldByName("VItemDescription").SetAsString("Nut"); }, "Field 'Vendor' must have a value",
       vendor_box},
      {"the vendor gone",
       [&] {
         // The vendor is entered while it still exists and deleted afterwards, so only a fresh
         // look at the table during the save can find it gone.
         row.FieldByName("VendorID").SetAsInteger(10003);
         remove("Vendor", "VendorID", 10003);
       },
       "Vendor no longer exists", vendor_box},
      {"no item", [&] { row.FieldByName("VendorID").SetAsInteger(10001); }, "Field 'Item' must have a value", item_box},
      {"the item gone",
       [&] {
         // The same for the item: entered first, then deleted behind the window.
         row.FieldByName("ItemID").SetAsInteger(3);
         remove("Item", "ItemID", 3);
       },
       "Item no longer exists", item_box},
      {"no quantity", [&] { row.FieldByName("ItemID").SetAsInteger(1); },
       "Field 'Quantity per Vendor's Item' must be greater than zero", edit(&VendorItemWindow::editQtyPerVItem)},
      {"quantity 0", [&] { row.FieldByName("QtyPerVItem").SetAsFloat(0); },
       "Field 'Quantity per Vendor's Item' must be greater than zero", edit(&VendorItemWindow::editQtyPerVItem)},
      {"a negative quantity", [&] { row.FieldByName("QtyPerVItem").SetAsFloat(-1); },
       "Field 'Quantity per Vendor's Item' must be greater than zero", edit(&VendorItemWindow::editQtyPerVItem)},
      {"all given", [&] { row.FieldByName("QtyPerVItem").SetAsFloat(12); }, "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    // A refused save has to leave the window open with its values, since the next case builds on
    // them. An empty message means the save went through.
    EXPECT_EQ(SaveRefusal(entry), c.message);
    // The last case saves and names no control, so there is no focus to check.
    if (c.control) {
      EXPECT_TRUE(FocusIn(c.control()));
    }
  }
  // The row is stored under the key drawn when the window opened; the refused saves before it did
  // not draw another.
  EXPECT_EQ(Stored(5, "VItemNo"), "N-1");
}

// A number typed in a box that names no record keeps the focus there; an empty box clears the key.
TEST_F(VendorItemWindowTest, TypedNumbersNameTheirRecordsOrAreRefused) {
  // The cases share this window, so each starts from the keys the one before it left: the vendor
  // goes from 10001 through none to 10002, the item from 2 to 3.
  VendorItemWindow& entry = Edit(2);
  EXPECT_EQ(entry.Caption(), "bracket single");
  EXPECT_EQ(entry.vendors.Box("VendorID").Text(), "V-1");
  EXPECT_EQ(entry.items.Box("ItemID").Text(), "B-2");
  EXPECT_EQ(entry.editCost->Text(), "0.3333") << "1.00 per 3 in the home currency";
  struct Case {
    bool vendor;  // else the item
    const char* typed;
    std::vector<std::string> shown;
    std::string key;  // after leaving
  };
  const Case cases[] = {
      {true, "V-9", {"Vendor no. 'V-9' not found"}, "10001"}, {true, "", {}, "<null>"}, {true, "V-2", {}, "10002"},
      {false, "Q-1", {"Item no. 'Q-1' not found"}, "2"},      {false, "C-3", {}, "3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    LookupSlots& lookups = c.vendor ? entry.vendors : entry.items;
    const std::string field = c.vendor ? "VendorID" : "ItemID";
    platform::Edit& box = lookups.Box(field);
    box.setFocus();
    box.SetText(c.typed);
    // Leaves the box by calling its exit step directly and collects the messages shown. A number
    // that is found, or an empty box, must show none.
    EXPECT_EQ(ShownBy({mrOk}, [&] { lookups.ExitBox(field); }), c.shown);
    const platform::TField& key = entry.Header().FieldByName(field);
    // A cleared key has to be null and not 0, so null gets a text of its own here.
    EXPECT_EQ(key.IsNull() ? "<null>" : key.AsString(), c.key);
    if (!c.shown.empty()) {
      EXPECT_TRUE(FocusIn(&box));
    }
  }
  // The vendor now brings a rate of 1.5 while cost and quantity are unchanged: 10'000 times 1.5,
  // divided by 3, is 5'000 units of 1/10,000. The new item has no part in it.
  EXPECT_EQ(entry.editCost->Text(), "0.50") << "1.00 in euros at 1.5, per 3";
}

// The cost dates itself; "+" and "-" move the date and step the preference, as its arrows do.
TEST_F(VendorItemWindowTest, TheCostDatesItselfAndTheKeysStepDateAndPreference) {
  VendorItemWindow& entry = Edit(1);
  const platform::DateTime stored = platform::EncodeDate(2026, 3, 2);
  platform::TField& date = entry.Header().FieldByName("VCostDate");
  EXPECT_EQ(date.AsDateTime(), stored);
  entry.editVCostDate->setFocus();
  // Two steps forward and one back leave the date one day later.
  QTest::keyClick(entry.editVCostDate, '+');
  QTest::keyClick(entry.editVCostDate, '+');
  QTest::keyClick(entry.editVCostDate, '-');
  EXPECT_EQ(date.AsDateTime(), stored + 1);
  // Set through the field and not typed, which shows that the dating hangs on the field's change
  // and not on the box.
  entry.Header().FieldByName("VCost").SetAsFloat(12);
  EXPECT_EQ(date.AsDateTime(), platform::Date());
  entry.Header().FieldByName("VCost").Clear();
  EXPECT_TRUE(date.IsNull()) << "no cost, no date";

  struct Step {
    std::string start;  // "" for none
    const char* keys;   // "+" and "-" typed, "^" and "v" the arrows
    std::string after;
  };
  // Each start sets the rank anew, so the steps do not depend on each other. "98" with "++"
  // reaches 99 and stays there; "5" with "^^v" goes 6, 7, 6.
  const Step steps[] = {{"98", "++", "99"}, {"2", "--", "1"}, {"", "+", "3"},   {"", "-", "3"},
                        {"5", "^^v", "6"},  {"1", "v", "1"},  {"99", "^", "99"}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.start + " " + step.keys);
    // No rank at all is a cleared field, which leaves the box without a number to step from.
    if (step.start.empty()) {
      entry.Header().FieldByName("Preference").Clear();
    } else {
      entry.Header().FieldByName("Preference").SetAsString(step.start);
    }
    entry.editPreference->setFocus();
    for (const char* key = step.keys; *key != '\0'; ++key) {
      if (*key == '^') {
        entry.btnPreferenceUp->click();
      } else if (*key == 'v') {
        entry.btnPreferenceDown->click();
      } else {
        QTest::keyClick(entry.editPreference, *key);
      }
    }
    EXPECT_EQ(entry.Header().FieldByName("Preference").AsString(), step.after);
    EXPECT_EQ(entry.editPreference->Text(), step.after) << "the key itself is not typed";
  }
}

TEST_F(VendorItemWindowTest, TheCalendarStartsAtTheCostDateOrToday) {
  VendorItemWindow& entry = Edit(1);
  // The test context plays the calendar: it notes the title and the starting date it was asked
  // for, and answers with this date.
  context_->picked_date = platform::EncodeDate(2026, 4, 9);
  entry.btnVCostDate->click();
  EXPECT_EQ(context_->calendar_asked, std::vector<std::string>{"Cost Date"});
  EXPECT_EQ(context_->calendar_shown, platform::EncodeDate(2026, 3, 2));
  EXPECT_EQ(entry.Header().FieldByName("VCostDate").AsDateTime(), platform::EncodeDate(2026, 4, 9));
  entry.Header().FieldByName("VCostDate").Clear();
  // With no date to pick, the calendar counts as cancelled, and the field must stay as it was.
  context_->picked_date.reset();
  entry.btnVCostDate->click();
  EXPECT_EQ(context_->calendar_shown, platform::Date());
  EXPECT_TRUE(entry.Header().FieldByName("VCostDate").IsNull()) << "cancelled: nothing picked";
}

// While another copy holds the control row through every attempt no window is shown (a vendor
// item is never started without its key); once it lets go, New and Copy go on.
TEST_F(VendorItemWindowTest, NoVendorItemStartsWhileTheControlRowIsHeld) {
  // The list stands on a vendor item so that Copy has a source.
  VendorItemsList& list = ListOn(2);
  // Holds the control table exclusively from another process until Release, so every attempt to
  // draw a key fails.
  kit_testing::TableHolder holder(CompanyFolder(), "ItemCtl", kit_testing::Holding::kExclusive, folder());
  for (const auto& [what, command] :
       {std::pair<const char*, std::function<void()>>{"New", [&] { list.New(); }}, {"Copy", [&] { list.Copy(); }}}) {
    SCOPED_TRACE(what);
    // Exactly one message per command: the attempts made in between show nothing to the user.
    EXPECT_EQ(ShownBy({mrOk}, command), std::vector<std::string>{"Unable to open Item Control table exclusively."});
    // The window is let go through the event queue, so pending events are worked off before asking
    // whether it is open.
    platform::Application::ProcessMessages();
    EXPECT_FALSE(WindowOpen(kVendorItemForm));
  }
  // The holder has to let go before the control row can be read below.
  EXPECT_EQ(holder.Release(), 0);
  EXPECT_EQ(Rows("ItemCtl", {"NextVItemID"}), (std::vector<kit_testing::ScratchCompany::Row>{{{"NextVItemID", "5"}}}))
      << "no key was used";
  list.Copy();
  ASSERT_TRUE(WindowOpen(kVendorItemForm));
  // The first draw that succeeds gets 5, the key both failed commands left alone.
  EXPECT_EQ(list.LastEntry()->Header().FieldByName("VItemID").AsInteger(), 5);
}

// A copy takes every field but the vendor's item number, and keeps its source's cost date.
TEST_F(VendorItemWindowTest, ACopyKeepsTheSourcesCostDateAndWaitsForItsNumber) {
  VendorItemsList& list = ListOn(3);
  list.Copy();
  VendorItemWindow& copy = *list.LastEntry();
  ShowActive(copy);
  EXPECT_EQ(copy.Caption(), "New (copied) Vendor Item");
  const platform::TDataSet& row = copy.Header();
  EXPECT_EQ(row.FieldByName("VItemID").AsInteger(), 5);
  // The number is left blank on purpose, as SaveChecks then makes the user give one.
  EXPECT_EQ(row.FieldByName("VItemNo").AsString(), "");
  EXPECT_EQ(row.FieldByName("VCostDate").AsDateTime(), platform::EncodeDate(2026, 3, 2));
  // Compares the copy with the row the list still stands on, which is the source until the copy is
  // saved. The cost date was checked above.
  for (const char* field :
       {"VItemDescription", "VCost", "VendorID", "ItemID", "QtyPerVItem", "Preference", "Suspended"}) {
    EXPECT_EQ(row.FieldByName(field).AsString(), list.Table().FieldByName(field).AsString()) << field;
  }
  EXPECT_EQ(SaveRefusal(copy), "Field 'Vendor's Item no.' must have a value");
  copy.Header().FieldByName("VItemNo").SetAsString("X-301");
  EXPECT_EQ(SaveRefusal(copy), "");
  // The source's date survives the save as well, so storing the copy does not date the cost again.
  EXPECT_EQ(Stored(5, "VCostDate"), Stored(3, "VCostDate"));
  EXPECT_EQ(list.Table().FieldByName("VItemID").AsInteger(), 5) << "the list shows the copy";
}

// Saves a picture of each page under a relative name, so the files land in the working directory
// of the test run.
TEST_F(VendorItemWindowTest, BothPagesAreDrawnOffscreen) {
  VendorItemWindow& entry = Edit(1);
  for (const auto& [page, file] : {std::pair{VendorItemWindow::kGeneral, "vendor_item_general.png"},
                                   std::pair{VendorItemWindow::kNotes, "vendor_item_notes.png"}}) {
    entry.pages->SetActivePageIndex(page);
    // Lets the page just turned to settle before it is grabbed.
    QApplication::processEvents();
    EXPECT_TRUE(entry.grab().toImage().save(file));
    EXPECT_GT(QFileInfo(file).size(), 3000);
  }
}

}  // namespace
}  // namespace kestal::vendor_items_testing
