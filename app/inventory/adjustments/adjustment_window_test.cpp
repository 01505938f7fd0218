// The adjustment window offscreen, with scripted answers, in a scratch company.
#include "app/inventory/adjustments/adjustment_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <functional>
#include <string>
#include <vector>

#include "app/inventory/adjustments/adjustments_test_support.h"
#include "app/inventory/item_picker/item_search.h"
#include "app/kit/lists/list_window.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"
#include "testing/message_of.h"

namespace kestal::adjustments_testing {
namespace {

using platform::ModalScript;
using platform::mrNo;
using platform::mrOk;
using testing_support::MessageOf;

class AdjustmentWindowTest : public AdjustmentsTest {
 protected:
  static void Describe(AdjustmentWindow& entry, const std::string& description, int32_t warehouse) {
    entry.Header().FieldByName("AdjDescription").SetAsString(description);
    if (warehouse != 0) entry.Header().FieldByName("WarehouseID").SetAsInteger(warehouse);
  }
  void Close(AdjustmentWindow& entry) {
    entry.Release();
    platform::Application::ProcessMessages();
  }
};

// A new adjustment numbers its lines from 1 as they are first stored, never giving a deleted
// line's number again while the window is open; taken up again, it goes on after the highest.
TEST_F(AdjustmentWindowTest, LinesAreNumberedFromOneAndGoOnAfterTheHighestWhenReopened) {
  AddRow("ItemCtl", {{"NextInvAdjustmentID", 40}});
  WriteAdjustment(40, "Held by another", kMain, {});  // a key in use is skipped
  AdjustmentWindow& entry = New();
  EXPECT_EQ(entry.Caption(), "New Inventory Adjustment");
  EXPECT_EQ(entry.Header().FieldByName("AdjustmentID").AsInteger(), 41);
  EXPECT_EQ(entry.Header().FieldByName("GLPeriod").AsInteger(), 3);
  EXPECT_EQ(entry.Header().FieldByName("GLYear").AsInteger(), 2026);
  EXPECT_FALSE(entry.Header().FieldByName("Posted").AsBoolean());
  Describe(entry, "Shrinkage", kAnnex);
  EXPECT_EQ(entry.Caption(), "Shrinkage");
  AddLine(entry, kBolts, 5);
  AddLine(entry, kNuts, -2.5);
  AddLine(entry, kBolts, 1);
  entry.Lines()->Last();
  entry.Lines()->Delete();
  AddLine(entry, kNuts, 7);
  EXPECT_EQ(LinesOf(41), (StoredLines{{1, kBolts, 5}, {2, kNuts, -2.5}, {4, kNuts, 7}}));
  EXPECT_TRUE(entry.Save());
  platform::Application::ProcessMessages();
  EXPECT_EQ(Rows("IAdjust", {"AdjustmentID", "AdjDescription", "WarehouseID"}).size(), 2u);

  AdjustmentWindow& again = Open(41);
  AddLine(again, kBolts, 3);
  EXPECT_EQ(again.NextSeq(), 6);
  EXPECT_TRUE(again.Save());
  EXPECT_EQ(LinesOf(41).back(), (StoredLine{5, kBolts, 3}));
}

// An item is refused when it does not exist or is suspended: typed by number with the short
// message, chosen from the description list with its number and description (the number's
// column then selected); a line without an item, or whose item went meanwhile, is refused too.
TEST_F(AdjustmentWindowTest, MissingAndSuspendedItemsAreRefusedWithTheirMessages) {
  AdjustmentWindow& entry = New();
  cairn::TCairnTable& lines = *entry.Lines();
  lines.Append();
  lines.FieldByName("Quantity").SetAsFloat(4);
  struct Case {
    int column;
    int32_t item;
    std::string message;
  };
  for (const Case& c :
       {Case{AdjustmentWindow::kItemColumn, 77, "Item not found...\rPress Esc or enter a different item no"},
        Case{AdjustmentWindow::kItemColumn, kOldWidget, "Item has been suspended"},
        Case{AdjustmentWindow::kDescriptionColumn, kOldWidget, "Item 'Z900: Old widget' has been suspended"}}) {
    entry.DBGrid1->SetSelectedIndex(c.column);
    EXPECT_EQ(MessageOf([&] { lines.FieldByName("ItemID").SetAsInteger(c.item); }), c.message);
    EXPECT_EQ(entry.DBGrid1->SelectedIndex(), AdjustmentWindow::kItemColumn) << c.message;
  }
  entry.DBGrid1->SetSelectedIndex(AdjustmentWindow::kQuantityColumn);
  EXPECT_EQ(MessageOf([&] { lines.Post(); }),
            "Field 'Item no.' must have a value...\rMake changes or press Esc to undo");
  EXPECT_EQ(entry.DBGrid1->SelectedIndex(), AdjustmentWindow::kItemColumn);
  entry.DBGrid1->SetSelectedIndex(AdjustmentWindow::kDescriptionColumn);
  lines.FieldByName("ItemID").SetAsInteger(kNuts);
  EXPECT_EQ(lines.FieldByName("ItemNo").AsString(), "A200");
  {
    auto items = OpenTable("Item");
    ASSERT_TRUE(items->Locate("ItemID", platform::Variant(kNuts), {}));
    items->Delete();
  }
  EXPECT_EQ(MessageOf([&] { lines.Post(); }), "Item not found...\rMake changes or press Esc to undo");
  entry.CancelEdits();
}

// Each refusal of a save, in the order they are checked, with the adjustment left for correction.
TEST_F(AdjustmentWindowTest, EachHeaderCheckRefusesTheSaveInItsTurn) {
  struct Case {
    const char* name;
    std::string description;
    int32_t warehouse;  // 0: none
    int year;
    bool warehouse_gone;
    bool lines;
    std::string message;
  } const cases[] = {
      {"no description", "", kMain, 2026, false, true, "Field 'Description' must have a value"},
      {"no warehouse", "x", 0, 2026, false, true, "Field 'Warehouse' must have a value"},
      {"before the fiscal year", "x", kAnnex, 2025, true, false,
       "GL Period is prior to current fiscal year \ras defined by \"Your Company\""},
      {"warehouse deleted", "x", kAnnex, 2026, true, false, "Warehouse no longer exists"},
      {"no lines", "x", kMain, 2026, false, false, "Quantities have not been entered"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!OpenTable("Warehse")->Locate("WarehouseID", platform::Variant(kAnnex), {})) {
      AddRow("Warehse", {{"WarehouseID", kAnnex}, {"WarehouseName", "Annex"}});
    }
    AdjustmentWindow& entry = New();
    Describe(entry, c.description, c.warehouse);
    entry.Header().FieldByName("GLYear").SetAsInteger(c.year);
    if (c.lines) AddLine(entry, kBolts, 1);
    if (c.warehouse_gone) {
      auto warehouses = OpenTable("Warehse");
      if (warehouses->Locate("WarehouseID", platform::Variant(kAnnex), {})) warehouses->Delete();
    }
    ModalScript script;
    script.Answer(mrOk);
    EXPECT_FALSE(entry.Save());
    EXPECT_EQ(Texts(script), std::vector<std::string>{c.message});
    EXPECT_TRUE(entry.Editing());
    entry.CancelEdits();
    Close(entry);
  }
  // Another copy saved an adjustment under the drawn key meanwhile.
  AdjustmentWindow& entry = New();
  Describe(entry, "Late", kMain);
  AddLine(entry, kBolts, 1);
  WriteAdjustment(entry.Header().FieldByName("AdjustmentID").AsInteger(), "Other copy", kMain, {});
  ModalScript script;
  script.Answer(mrOk);
  EXPECT_FALSE(entry.Save());
  EXPECT_EQ(Texts(script), std::vector<std::string>{"AdjustmentID already exists"});
  EXPECT_EQ(QApplication::focusWidget(), entry.editDate);
  entry.CancelEdits();
}

// Cancel puts back exactly the lines the adjustment had, numbers included; a new adjustment
// closed unsaved leaves none.
TEST_F(AdjustmentWindowTest, CancelPutsBackTheLinesWithTheirNumbers) {
  WriteAdjustment(5, "Recount", kMain, {{kBolts, 5}, {kNuts, -2}, {kBolts, 1}});
  WriteAdjustment(6, "Other", kMain, {{kNuts, 9}});
  AdjustmentWindow& entry = Open(5);
  EXPECT_EQ(entry.Caption(), "Recount");
  cairn::TCairnTable& lines = *entry.Lines();
  lines.First();
  lines.Edit();
  lines.FieldByName("Quantity").SetAsFloat(50);
  lines.Post();
  lines.Next();
  lines.Delete();
  AddLine(entry, kNuts, 3);
  EXPECT_EQ(LinesOf(5), (StoredLines{{1, kBolts, 50}, {3, kBolts, 1}, {4, kNuts, 3}}));
  entry.btnCancel->click();
  platform::Application::ProcessMessages();
  EXPECT_FALSE(WindowExists(kAdjustmentForm));
  EXPECT_EQ(LinesOf(5), (StoredLines{{1, kBolts, 5}, {2, kNuts, -2}, {3, kBolts, 1}}));
  EXPECT_EQ(LinesOf(6), (StoredLines{{1, kNuts, 9}}));

  AdjustmentWindow& fresh = New();
  const int32_t id = fresh.Header().FieldByName("AdjustmentID").AsInteger();
  AddLine(fresh, kBolts, 2);
  ModalScript script;
  script.Answer(mrNo);
  fresh.Close();
  platform::Application::ProcessMessages();
  EXPECT_EQ(Texts(script), std::vector<std::string>{"Do you want to save changes?"});
  EXPECT_TRUE(LinesOf(id).empty());
}

// A posted adjustment refuses every change with the reversal message and shows "POSTED".
TEST_F(AdjustmentWindowTest, APostedAdjustmentIsReadOnly) {
  WriteAdjustment(7, "Posted count", kMain, {{kBolts, 5}}, /*posted=*/true);
  AdjustmentWindow& entry = Open(7);
  EXPECT_TRUE(entry.lblPosted->isVisible());
  const std::string refusal =
      "Posted adjustments cannot be changed...\r\rTo undo an adjustment after posting, you must \"reverse\" it "
      "(enter it again with the opposite amount).";
  for (const auto& change : std::vector<std::function<void()>>{
           [&] { entry.Header().Edit(); }, [&] { entry.Lines()->Edit(); }, [&] { entry.Lines()->Append(); }}) {
    ModalScript script;
    script.Answer(mrOk);
    platform::RunHandler(change);
    EXPECT_EQ(Texts(script), std::vector<std::string>{refusal});
  }
  EXPECT_EQ(LinesOf(7), (StoredLines{{1, kBolts, 5}}));
}

// Entering the item column opens the item picker on the line's item; OK stores the chosen one.
// The calendar is captioned for the adjustment's date; the warehouse button opens the warehouse
// list on the adjustment's warehouse.
TEST_F(AdjustmentWindowTest, ThePickerFillsALineAndTheWarehouseButtonOpensTheList) {
  AdjustmentWindow& entry = New();
  Describe(entry, "Found in the yard", kAnnex);
  cairn::TCairnTable& lines = *entry.Lines();
  lines.Append();
  lines.FieldByName("Quantity").SetAsFloat(8);
  {
    ModalScript script;
    script.Respond([](QDialog& dialog) {
      auto& picker = dynamic_cast<ItemSearch&>(dialog);
      picker.SetItemID(kNuts);
      return mrOk;
    });
    entry.DBGrid1->setFocus();
    QApplication::processEvents();
    entry.DBGrid1->SetSelectedIndex(AdjustmentWindow::kItemColumn);
    EXPECT_EQ(script.Shown().size(), 1u);
  }
  EXPECT_EQ(lines.FieldByName("ItemID").AsInteger(), kNuts);
  EXPECT_EQ(lines.FieldByName("ItemDescription").AsString(), "Nuts");

  entry.btnDate->click();
  EXPECT_EQ(context_->calendar_asked, std::vector<std::string>{"Adjustment Date"});

  entry.btnWarehouse->click();
  platform::Application::ProcessMessages();
  auto* warehouses = dynamic_cast<ListWindow*>(ExistingWindow("frmWarehouses"));
  ASSERT_NE(warehouses, nullptr);
  EXPECT_TRUE(warehouses->isVisible());
  EXPECT_EQ(warehouses->Table().FieldByName("WarehouseID").AsInteger(), kAnnex);
  entry.CancelEdits();
}

// The year stays right after the "/" of its period, the posted mark shown or not, in a window
// wider than it needs.
TEST_F(AdjustmentWindowTest, TheYearStaysBesideItsPeriod) {
  WriteAdjustment(5, "Year-end recount of the yard", kAnnex, {{kBolts, 125}});
  WriteAdjustment(7, "Posted count", kMain, {{kBolts, 5}}, /*posted=*/true);
  for (int32_t id : {5, 7}) {
    AdjustmentWindow& entry = Open(id);
    entry.resize(entry.width() + 300, entry.height());
    QApplication::processEvents();
    kit_testing::ExpectYearBesideItsPeriod(entry, *entry.editGLYear, "adjustment " + std::to_string(id));
    Close(entry);
  }
}

TEST_F(AdjustmentWindowTest, TheWindowIsDrawn) {
  WriteAdjustment(5, "Year-end recount of the yard", kAnnex, {{kBolts, 125}, {kNuts, -12.5}, {kBolts, 1}});
  AdjustmentWindow& entry = Open(5);
  QApplication::processEvents();
  kit_testing::ExpectColumnsShownWhole(*entry.DBGrid1, "adjustment window");
  EXPECT_EQ(entry.DBGrid1->CellText(0, AdjustmentWindow::kItemColumn), "A100");
  EXPECT_EQ(entry.DBGrid1->CellText(1, AdjustmentWindow::kDescriptionColumn), "Nuts");
  EXPECT_EQ(entry.DBGrid1->CellText(1, AdjustmentWindow::kQuantityColumn), "-12.5");
  const char* file_name = "inventory_adjustment_window.png";
  QImage image = entry.grab().toImage();
  ASSERT_TRUE(image.save(file_name));
  EXPECT_GT(QFileInfo(file_name).size(), 3000);
}

}  // namespace
}  // namespace kestal::adjustments_testing
