// The inventory totals offscreen, with scripted answers, over a scratch company and the sample
// company: what is available, sorting, refreshing, the shared find, the drill-down to the
// history and the report.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/inventory/stock/stock_test_support.h"

namespace kestal::stock_testing {
namespace {

using platform::ModalScript;
using platform::mrOk;

// The stock row of that item and warehouse as stored: on hand less shipped, each empty as 0.
double StoredAvailable(cairn::TCairnTable& balances, int item, int warehouse) {
  // Works from the table itself and not from the list's query, so the list's figure is held
  // against a second calculation. With 8 on hand and nothing shipped it gives 8; with nothing on
  // hand and 5 shipped, -5. Locate moves the cursor of the table passed in.
  EXPECT_TRUE(balances.Locate("ItemID;WarehouseID", platform::VarArrayOf({item, warehouse}), {}));
  const platform::TField& on_hand = balances.FieldByName("QtyOnHand");
  const platform::TField& shipped = balances.FieldByName("QtyShippedNotYetUpd");
  return (on_hand.IsNull() ? 0 : on_hand.AsFloat()) - (shipped.IsNull() ? 0 : shipped.AsFloat());
}

class SampleTotalsTest : public SampleStockTest {
 protected:
  // Beside the sample's rows: 4 shipped of item 1 in the first warehouse, a warehouse "Dockside"
  // whose only row a shipment made (5 of item 1), and 8 on hand of an item gone.
  SampleTotalsTest() {
    auto balances = OpenTable("IBalance");
    // EXPECT and not ASSERT, because gtest's fatal assertions return from the function and cannot
    // be used in a constructor.
    EXPECT_TRUE(balances->Locate("ItemID;WarehouseID", platform::VarArrayOf({1, 1}), {}));
    balances->Edit();
    balances->FieldByName("QtyShippedNotYetUpd").SetAsFloat(4);
    balances->Post();
    AddRow("Warehse", {{"WarehouseID", 3}, {"WarehouseName", "Dockside"}});
    // No QtyOnHand is given, which makes this the row that has to show -5.
    AddRow("IBalance", {{"ItemID", 1}, {"WarehouseID", 3}, {"QtyShippedNotYetUpd", 5.0}});
    // Item 4242 has no row in the item table, so this row stays in the list only because the query
    // uses an outer join.
    AddRow("IBalance", {{"ItemID", 4242}, {"WarehouseID", 1}, {"QtyOnHand", 8.0}});
  }
};

TEST_F(SampleTotalsTest, EveryStockRowShowsOnHandLessShippedAndSortingKeepsTheFilter) {
  auto& totals = dynamic_cast<InvTotalsList&>(*OpenWindow(*context_, "frmInvTotals"));
  EXPECT_EQ(totals.Caption(), "Inventory Totals");
  // An inner join would lose the row of item 4242 and make this count too low.
  EXPECT_EQ(totals.Query().RecordCount(), RowCount("IBalance")) << "one row per stock row";
  // A table of its own, because StoredAvailable moves the cursor and would otherwise disturb the
  // loop over the query.
  auto balances = OpenTable("IBalance");
  // The checks inside the two ifs run only when such a row comes by. The counts prove that each of
  // them did, exactly once.
  int shipped_only = 0, item_gone = 0;
  for (totals.Query().First(); !totals.Query().Eof(); totals.Query().Next()) {
    const int item = totals.Query().FieldByName("ItemID").AsInteger();
    const int warehouse = totals.Query().FieldByName("WarehouseID").AsInteger();
    SCOPED_TRACE(std::to_string(item) + " in " + std::to_string(warehouse));
    const double available = totals.Query().FieldByName("QtyAvailable").AsFloat();
    EXPECT_EQ(available, StoredAvailable(*balances, item, warehouse));
    if (warehouse == 3) {
      ++shipped_only;
      EXPECT_EQ(available, -5) << "a row without on-hand shows minus the shipped quantity";
      EXPECT_EQ(totals.Query().FieldByName("QtyAvailable").DisplayText(), "-5");
    }
    if (item == 4242) {
      ++item_gone;
      EXPECT_EQ(totals.Query().FieldByName("ItemNo").DisplayText(), "") << "an item gone leaves its number empty";
      EXPECT_EQ(totals.Query().FieldByName("WarehouseName").AsString(), "Our Warehouse");
      EXPECT_EQ(available, 8);
    }
  }
  EXPECT_EQ(shipped_only, 1);
  EXPECT_EQ(item_gone, 1);
  // The empty number of item 4242 has to come first for this to hold, since an empty string sorts
  // before any other.
  const std::vector<std::string> numbers = Shown(totals, "ItemNo");
  EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end())) << "by item number at first";

  // The filter is set before the sort order is changed, so the caption and the rows below show
  // whether it outlives the query's new ORDER BY.
  FilterDialog& filter = TotalsFilter();
  filter.SetKey("WarehouseID", 1);
  filter.Apply();
  ActionCaptioned(totals, "&Description")->trigger();
  // The sort item is looked up by its ORDER BY text, so this string has to match kByDescription
  // letter for letter.
  EXPECT_TRUE(totals.SortItem("ORDER BY I.ItemDescription, W.WarehouseName")->Checked());
  EXPECT_EQ(totals.Caption(), "Inventory Totals (Filtered)");
  const std::vector<std::string> warehouses = Shown(totals, "WarehouseName");
  // The list has to hold ten equal names and nothing else, so a row of another warehouse fails the
  // check just as a missing one does.
  EXPECT_EQ(warehouses, std::vector<std::string>(10, "Our Warehouse")) << "the nine items and the one gone";
  const std::vector<std::string> descriptions = Shown(totals, "ItemDescription");
  EXPECT_TRUE(std::is_sorted(descriptions.begin(), descriptions.end())) << "by description now";
}

// The report prints each row as the list shows it, in the list's order and under its filter.
TEST_F(SampleTotalsTest, TheReportPrintsTheRowsAsTheListShowsThem) {
  auto& totals = dynamic_cast<InvTotalsList&>(*OpenWindow(*context_, "frmInvTotals"));
  const std::string pdf = PrintToPdf(totals, "inventory_totals");
  std::vector<std::string> lines = PdfLines(pdf);
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(HoldsInOrder(lines[0] + " " + lines[1], {"Inventory Totals"}));
  const auto header = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return HoldsInOrder(line, {"Item no.", "Description", "Warehouse", "Available"});
  });
  ASSERT_NE(header, lines.end());
  // Only the lines after the header are passed on, so the title and the captions cannot be taken
  // for rows.
  ExpectRowsPrinted(totals, {"ItemNo", "ItemDescription", "WarehouseName", "QtyAvailable"},
                    std::vector<std::string>(header + 1, lines.end()));
  const std::string text = platform::testing_support::PdfPageText(pdf, 1);
  EXPECT_NE(text.find("Printed at"), std::string::npos);
  EXPECT_NE(text.find("Page 1"), std::string::npos);
  ExpectNoWordCut(pdf);

  // The second print changes both the order and the filter, so a report that kept its first query
  // would fail here.
  ActionCaptioned(totals, "&Description")->trigger();
  totals.SetFilterOn("(WarehouseID = 3)");
  lines = PdfLines(PrintToPdf(totals, "inventory_totals_dockside"));
  ExpectRowsPrinted(totals, {"ItemNo", "ItemDescription", "WarehouseName", "QtyAvailable"}, lines);
  // "Our Warehouse" is the name of warehouse 1, so a single line with it would mean that rows
  // outside the filter were printed.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) { return line.find("Our Warehouse") != std::string::npos; }),
            0)
      << "the list's filter goes with it";
}

// Drawn over the sample company as it stands, without the rows above that test the odd cases.
TEST_F(SampleStockTest, TheTotalsAndTheirFilterAreDrawnOffscreen) {
  auto& totals = dynamic_cast<InvTotalsList&>(*OpenWindow(*context_, "frmInvTotals"));
  ShowActive(totals);
  kit_testing::ExpectColumnsShownWhole(totals.Grid(), "inventory totals");
  ASSERT_TRUE(totals.grab().toImage().save("inventory_totals.png"));
  FilterDialog& filter = TotalsFilter();
  filter.SetKey("WarehouseID", 2);
  filter.SetKey("ItemID", 5);
  ShowActive(filter);
  ASSERT_TRUE(filter.grab().toImage().save("inventory_totals_filter.png"));
  EXPECT_GT(QFileInfo("inventory_totals_filter.png").size(), 2000);
  filter.Close();
}

class TotalsTest : public StockTest {
 protected:
  TotalsTest() { WriteStock(); }
};

TEST_F(TotalsTest, RefreshComesBackToItsRowOrToTheFirstWhenTheRowIsGone) {
  InvTotalsList& totals = Totals();
  ASSERT_TRUE(totals.Query().Locate("ItemID;WarehouseID", platform::VarArrayOf({101, 1}), {}));
  // The row is changed through a second table while the list stands on it, so the new quantity can
  // reach the list only by Refresh.
  auto balances = OpenTable("IBalance");
  ASSERT_TRUE(balances->Locate("ItemID;WarehouseID", platform::VarArrayOf({101, 1}), {}));
  balances->Edit();
  balances->FieldByName("QtyOnHand").SetAsFloat(12.5);
  balances->Post();
  totals.Refresh();
  EXPECT_EQ(totals.Query().FieldByName("ItemID").AsInteger(), 101);
  // Item 101 also has a row in warehouse 2, so the item alone would not prove that the list came
  // back to the same row.
  EXPECT_EQ(totals.Query().FieldByName("WarehouseID").AsInteger(), 1);
  // The new 12.5 on hand less the 4 shipped on this row.
  EXPECT_EQ(totals.Query().FieldByName("QtyAvailable").AsFloat(), 8.5);
  // This table still stands on the row it changed, so Delete takes away the very row the list is
  // on, and Refresh has nothing to come back to.
  balances->Delete();
  totals.Refresh();
  EXPECT_EQ(totals.Query().FieldByName("ItemID").AsInteger(), 999) << "the first row";
  EXPECT_EQ(totals.Query().RecordCount(), 3);
}

// Find is the item windows' "Find Item", told that the totals ask: an item without a stock row
// here is refused by its description, one with rows is found at its first.
TEST_F(TotalsTest, FindItemLocatesTheItemsFirstRowAndNamesAnItemWithoutStock) {
  InvTotalsList& totals = Totals();
  ShowActive(totals);
  ASSERT_TRUE(ActionCaptioned(totals, "&Find...")->isEnabled());
  {
    ModalScript script;
    // The function runs while the find dialog is open and plays the user: a search that fails,
    // then one that succeeds in the same dialog, then its closing.
    script.Respond([&](QDialog& dialog) {
      auto& find = dynamic_cast<CallerFindDialog&>(dialog);
      EXPECT_EQ(find.Name(), "frmItemsFind");
      EXPECT_EQ(find.CallerName(), "frmInvTotals");
      find.Box().Box().SetText("C-300");
      // RunHandler gives false for the refused search, and the test can carry on with the next
      // one.
      EXPECT_FALSE(platform::RunHandler([&] { find.FindChosen(); })) << "Cable ties has no stock row";
      find.Box().Box().SetText("B-200");
      find.FindChosen();
      return mrOk;
    });
    // This answers the message of the refused search, which comes up while the find dialog is
    // still open. It has to be scripted before ShowFind, which opens both; the dialog is then
    // entry 0 of Shown and the message entry 1.
    script.Answer(mrOk);
    totals.ShowFind();
    ASSERT_EQ(script.Shown().size(), 2u);
    EXPECT_EQ(script.Shown()[1].text, "'Cable ties' not found");
  }
  // Item 102 is the "B-200" of the second search, so the refused one did not keep the list from
  // moving.
  EXPECT_EQ(totals.Query().FieldByName("ItemID").AsInteger(), 102);

  // Without the item windows nobody made the dialog: Find is disabled.
  WindowRegistry bare;
  // The registry gets the stock windows alone, so "frmItemsFind" is not known in it.
  RegisterStockWindows(bare);
  context_->windows = &bare;
  // A new window is made while the context points to the bare registry; the one opened above was
  // made with the full one.
  auto& alone = platform::Application::Instance().CreateForm<InvTotalsList>(*context_);
  EXPECT_FALSE(ActionCaptioned(alone, "&Find...")->isEnabled());
  alone.Release();
  platform::Application::ProcessMessages();
  // The registry "bare" ends with this function, so the context is pointed back to the fixture's
  // own. The window made with it is released first, and the messages are run while it still
  // exists.
  context_->windows = &windows_;
}

TEST_F(TotalsTest, HistoryOpensTheRowsItemInItsWarehouseAfterTheAccessCheck) {
  InvTotalsList& totals = Totals();
  ShowActive(totals);
  ASSERT_TRUE(totals.Query().Locate("ItemID;WarehouseID", platform::VarArrayOf({101, 2}), {}));
  // Access is refused first, so the check that no history window exists cannot be upset by one
  // opened earlier in the test.
  context_->refused_flags = {"InvHistory"};
  {
    ModalScript script;
    script.Answer(mrOk);
    totals.RunDefaultAction();
    ASSERT_EQ(script.Shown().size(), 1u);
    EXPECT_EQ(script.Shown()[0].text, "tester is not allowed access to Inventory History.");
  }
  EXPECT_EQ(platform::Application::Instance().FindForm("frmInvHistory"), nullptr);
  context_->refused_flags.clear();

  totals.Grid().setFocus();
  // The key is sent to whichever widget has the focus, so the focus change to the grid has to be
  // processed before it is asked for.
  QApplication::processEvents();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  InvHistoryList& history = History();
  EXPECT_TRUE(history.isVisible());
  EXPECT_EQ(history.Caption(), "Inventory History (Filtered)");
  EXPECT_EQ(history.Table().Filter(), "(ItemID = 101) AND (WarehouseID = 2)");
  // Row 4 alone proves that both keys are used: item 101 by itself would also leave rows 6, 2 and
  // 1, and warehouse 2 by itself row 3.
  EXPECT_EQ(Shown(history, "IHistID"), std::vector<std::string>{"4"});
}

}  // namespace
}  // namespace kestal::stock_testing
