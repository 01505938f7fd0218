// The item type list and window offscreen, with scripted answers, over a scratch company and the
// sample company.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QTest>
#include <string>
#include <vector>

#include "app/inventory/item_types/item_type_windows.h"
#include "app/kit/registry/kit_test_support.h"
#include "app/kit/registry/window_opener.h"
#include "app/sample/sample_company.h"
#include "app/sample/sample_dates.h"
#include "app/sample/sample_writer.h"
#include "platform/report/report.h"
#include "platform/report/report_output.h"
#include "platform/report/report_test_support.h"
#include "platform/ui/application.h"
#include "platform/ui/modal.h"
#include "platform/ui/qt_environment_test_support.h"

namespace kestal {
namespace {

using kit_testing::SaveRefusal;
using kit_testing::ShowActive;
using kit_testing::ShownBy;

using platform::mrCancel;
using platform::mrOk;

class ItemTypesTest : public kit_testing::RecordWindowsTest<ItemTypesList, ItemTypeWindow> {
 protected:
  // The row argument lets a derived fixture start without the company row that is written by
  // default.
  explicit ItemTypesTest(kit_testing::CompanyRow row = kit_testing::CompanyRow::kWritten)
      : RecordWindowsTest("frmItemTypes", "ItemType", "ItemTypeID", {}, row) {
    RegisterItemTypeWindows(windows_);
  }

  // `method` is a Variant so that a test can also store a type without a method.
  void WriteType(int id, const std::string& name, const platform::Variant& method, bool inventory = true) {
    AddRow("ItemType", {{"ItemTypeID", id}, {"TypeName", name}, {"Inventory", inventory}, {"CostingMethod", method}});
  }
};

TEST_F(ItemTypesTest, ANewTypeIsAStockTypeAtWeightedAverageAndNeedsAName) {
  ItemTypesList& list = List();
  list.New();
  ItemTypeWindow& entry = *list.LastEntry();
  // The window must be active before the focus is looked at: QApplication::focusWidget() answers
  // for the active window.
  ShowActive(entry);
  EXPECT_EQ(entry.Caption(), "New Item Type");
  EXPECT_TRUE(entry.chkInventory->isChecked());
  EXPECT_EQ(entry.radioCostingMethod->ItemIndex(), 0) << "Weighted Average";
  EXPECT_TRUE(entry.radioCostingMethod->isEnabled());
  // SaveRefusal tries the save and gives the message it was refused with, "" when it went through.
  // The first try fails on the empty name and leaves the focus in that box; the same window saves
  // once the name is filled.
  EXPECT_EQ(SaveRefusal(entry), "Field 'Type Name' must have a value");
  EXPECT_EQ(QApplication::focusWidget(), entry.name);
  entry.Header().FieldByName("TypeName").SetAsString("Gadgets");
  EXPECT_EQ(entry.Caption(), "Gadgets");
  EXPECT_EQ(SaveRefusal(entry), "");
  EXPECT_EQ(Stored(1, "TypeName"), "Gadgets") << "the first key is 1";
  EXPECT_EQ(Stored(1, "Inventory"), "True");
  EXPECT_EQ(Stored(1, "CostingMethod"), "1");
  EXPECT_EQ(list.Table().FieldByName("ItemTypeID").AsInteger(), 1) << "the list shows the saved type";
}

TEST_F(ItemTypesTest, UntickingInventoryGreysTheCostingMethodAndKeepsIt) {
  // Method 2 is the second choice, so ItemIndex is 1. Three clicks follow: off, on, off. The group
  // is greyed, enabled and greyed again while the index stays 1, and the save stores Inventory
  // False beside the untouched 2.
  WriteType(1, "Widgets", 2);
  ItemTypeWindow& entry = Edit(1);
  EXPECT_EQ(entry.radioCostingMethod->ItemIndex(), 1) << "Standard";
  QTest::mouseClick(entry.chkInventory, Qt::LeftButton);
  EXPECT_FALSE(entry.chkInventory->isChecked());
  EXPECT_FALSE(entry.radioCostingMethod->isEnabled());
  EXPECT_EQ(entry.radioCostingMethod->ItemIndex(), 1);
  QTest::mouseClick(entry.chkInventory, Qt::LeftButton);
  EXPECT_TRUE(entry.radioCostingMethod->isEnabled());
  EXPECT_EQ(entry.radioCostingMethod->ItemIndex(), 1) << "the same choice again";
  QTest::mouseClick(entry.chkInventory, Qt::LeftButton);
  EXPECT_EQ(SaveRefusal(entry), "");
  EXPECT_EQ(Stored(1, "Inventory"), "False");
  EXPECT_EQ(Stored(1, "CostingMethod"), "2");

  WriteType(2, "Labor", platform::Variant(), false);
  ItemTypeWindow& labor = Edit(2);
  EXPECT_FALSE(labor.radioCostingMethod->isEnabled()) << "greyed as the type is shown";
}

// A type read with a method the window does not offer is saved at weighted average, the cost
// every reader takes it at; the two methods offered are saved as they are.
TEST_F(ItemTypesTest, OnlyWeightedAverageOrStandardIsStored) {
  // Null, 0, 3 and -1 lie outside the two methods and become 1; 1 and 2 come back unchanged. Each
  // case gets a row of its own, keys 1 to 6.
  const std::pair<platform::Variant, std::string> cases[] = {
      {platform::Variant(), "1"}, {0, "1"}, {3, "1"}, {-1, "1"}, {1, "1"}, {2, "2"}};
  int id = 0;
  for (const auto& [method, saved] : cases) {
    ++id;
    WriteType(id, "Type " + std::to_string(id), method);
    ItemTypeWindow& entry = Edit(id);
    entry.Header().Edit();
    // Renaming changes the record without touching the method, so a different method in the table
    // comes from the save and not from this test.
    entry.Header().FieldByName("TypeName").SetAsString("Renamed");
    EXPECT_EQ(SaveRefusal(entry), "");
    EXPECT_EQ(Stored(id, "CostingMethod"), saved) << saved;
  }
}

// The key is the largest + 1; a key another copy saves between the draw and the save is drawn
// again, and names may repeat.
TEST_F(ItemTypesTest, KeysAreDrawnAfterTheLargestAndAgainWhenAnotherCopyTookOne) {
  // With 3 and 7 stored the next key is 8, not the free 4: gaps are not filled.
  WriteType(3, "Widgets", 1);
  WriteType(7, "Sprockets", 1);
  ItemTypesList& list = List();
  list.New();
  ItemTypeWindow& entry = *list.LastEntry();
  entry.Header().FieldByName("TypeName").SetAsString("Widgets");
  bool taken = false;
  // Plays another copy that saves first: just before the entry's row is posted, the same key 8 is
  // written. The post then clashes, 9 is drawn and the handler runs again, where `taken` keeps it
  // from writing a second row. Keys 3, 7, 8 and 9 make the four rows.
  entry.HeaderEvents().BeforePost.Add([&](platform::TDataSet& type) {
    if (taken) return;
    taken = true;
    AddRow("ItemType", {{"ItemTypeID", type.FieldByName("ItemTypeID").AsInteger()}, {"TypeName", "Other copy"}});
  });
  EXPECT_EQ(SaveRefusal(entry), "");
  EXPECT_EQ(Stored(8, "TypeName"), "Other copy");
  EXPECT_EQ(Stored(9, "TypeName"), "Widgets") << "the same name as type 3";
  EXPECT_EQ(RowCount("ItemType"), 4);
}

TEST_F(ItemTypesTest, ATypeAnItemHasIsNotDeleted) {
  WriteType(1, "Widgets", 1);
  WriteType(2, "Sprockets", 1);
  AddRow("Item", {{"ItemID", 10000}, {"ItemTypeID", 2}});
  ItemTypesList& list = List();
  ASSERT_TRUE(list.Table().Locate("ItemTypeID", platform::Variant(2), {}));
  // Two answers are scripted, one for the question and one for the refusal that follows; the texts
  // are compared in the order they were shown.
  EXPECT_EQ(ShownBy({mrOk, mrOk}, [&] { list.Delete(); }),
            (std::vector<std::string>{"Delete 'Sprockets'?",
                                      "Unable to delete 'Sprockets'...\rItem(s) exist for this item type"}));
  ASSERT_TRUE(list.Table().Locate("ItemTypeID", platform::Variant(1), {}));
  EXPECT_EQ(ShownBy({mrCancel}, [&] { list.Delete(); }), std::vector<std::string>{"Delete 'Widgets'?"});
  EXPECT_EQ(RowCount("ItemType"), 2) << "cancelled silently";
  EXPECT_EQ(ShownBy({mrOk}, [&] { list.Delete(); }), std::vector<std::string>{"Delete 'Widgets'?"});
  EXPECT_EQ(RowCount("ItemType"), 1);
  EXPECT_EQ(list.Table().FieldByName("TypeName").AsString(), "Sprockets");
}

TEST_F(ItemTypesTest, TheListOpensOnTheTypeItIsAskedFor) {
  WriteType(1, "Widgets", 1);
  WriteType(2, "Brackets", 1);
  // Type 1 is asked for because it is not the first by name: a list that ignored the argument
  // would stand on Brackets.
  auto* list = dynamic_cast<ItemTypesList*>(OpenWindow(*context_, "frmItemTypes", {{"ItemTypeID", 1}}));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->Caption(), "Item Types");
  EXPECT_EQ(list->Table().FieldByName("TypeName").AsString(), "Widgets");
  list->Table().First();
  EXPECT_EQ(list->Table().FieldByName("TypeName").AsString(), "Brackets") << "in name order";
}

TEST_F(ItemTypesTest, TheListAndTheWindowAreDrawnOffscreen) {
  WriteType(1, "Widgets", 1);
  WriteType(2, "Sundry items", platform::Variant(), false);
  ItemTypesList& list = List();
  QApplication::processEvents();
  kit_testing::ExpectColumnsShownWhole(list.Grid(), "item type list");
  ASSERT_TRUE(list.grab().toImage().save("item_type_list.png"));
  ItemTypeWindow& entry = Edit(1);
  QApplication::processEvents();
  ASSERT_TRUE(entry.grab().toImage().save("item_type_window.png"));
  EXPECT_GT(QFileInfo("item_type_window.png").size(), 2000);
}

class SampleItemTypesTest : public ItemTypesTest {
 protected:
  // The base fixture is told to write no company row, as the sample data is written afterwards.
  // The base was set up before that data existed, so company_ has to be refreshed to show it.
  SampleItemTypesTest() : ItemTypesTest(kit_testing::CompanyRow::kNone) {
    QuietSampleShell shell;
    WriteSampleData(SampleTarget{"mySession", "myDatabase"}, LocalToday, shell);
    company_->Refresh();
  }
};

TEST_F(SampleItemTypesTest, TheReportListsTheSampleTypesByName) {
  const std::string pdf = folder() + "/item_types.pdf";
  // Printing ends in the context's preview hook, so the report is caught here and written to a PDF
  // whose text can be read back. A failed ASSERT leaves just this lambda; the reading below still
  // runs.
  context_->on_preview = [&](platform::Report& report) {
    ASSERT_TRUE(platform::WriteReportPdf(*report.Prepare(), pdf));
  };
  platform::RunHandler([&] { List().Print(); });
  const std::string text = platform::testing_support::PdfPageText(pdf, 1);
  // `at` moves past the start of each find, so the words must come in this order: "Brackets"
  // before "Labor" before "Sprockets". Searching from the beginning each time would prove their
  // presence but not their order.
  size_t at = 0;
  for (const char* printed :
       {"Item Types", "Name", "Brackets", "Labor", "Sprockets", "Sundry items", "Widgets", "Printed at", "Page 1"}) {
    const size_t found = text.find(printed, at);
    ASSERT_NE(found, std::string::npos) << printed << " after " << at << " in:\n" << text;
    at = found + 1;
  }
}

}  // namespace
}  // namespace kestal
