// The inventory reports read as data over a scratch company: every report's SQL with its options
// runs on the engine, the values priced by the cost rule and rounded to cents, the warehouse
// lines and totals, the perpetual balances worked back; and the window's options per report.
#include "app/inventory/reports/inventory_reports.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <cmath>
#include <string>
#include <vector>

#include "app/inventory/reports/inv_reports_window.h"
#include "app/kit/core/report_options.h"
#include "app/kit/core/report_source.h"
#include "app/kit/registry/kit_test_support.h"
#include "platform/locale/date_calendar.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_lookup_combo.h"

namespace kestal {
namespace {

using platform::Variant;

// Shared scratch company for the tests below: a few stock rows picked so that each pricing rule
// shows in the printed text. The SQL, value and perpetual tests compare report rows as strings,
// while the window test reads widgets. Changing a quantity or cost here changes the expected lines
// of several tests at once.
class InventoryReportsTest : public kit_testing::WindowTest {
 protected:
  // Period 3 of 2026 is the company's default, which the window test later reads back from an
  // untouched period box. The warehouse names run against their IDs (North is 1, Main is 2), so a
  // list ordered by ID instead of by name would show.
  InventoryReportsTest() : WindowTest({{"FiscalYear", 2026}, {"DefaultPeriodPP", 3}, {"DefaultPeriodYYYY", 2026}}) {
    AddRow("Warehse", {{"WarehouseID", 1}, {"WarehouseName", "North"}});
    AddRow("Warehse", {{"WarehouseID", 2}, {"WarehouseName", "Main"}});
    AddRow("ItemType", {{"ItemTypeID", 1}, {"TypeName", "Parts"}, {"Inventory", true}, {"CostingMethod", 1}});
    AddRow("ItemType", {{"ItemTypeID", 2}, {"TypeName", "Tools"}, {"Inventory", true}, {"CostingMethod", 2}});
    // 3 on hand at 1.005 is 3.015, a tie at the half cent, so the expected 3.02 depends on
    // rounding away from zero. Costing method 1 prices by the weighted average, so the standard
    // cost of 9 must not appear.
    AddItem(10, "A1", 1, 1.005, 9);
    // The weighted average of 7 is there to be ignored: priced by it, the 6 on hand would come to
    // 42.00 instead of 15.00.
    AddItem(11, "B1", 2, 7, 2.5);  // standard costing: 2.5
    AddItem(12, "C1", 1, 4, 0);
    AddRow("IBalance", {{"ItemID", 10}, {"WarehouseID", 1}, {"QtyOnHand", 3.0}});
    AddRow("IBalance", {{"ItemID", 11}, {"WarehouseID", 1}, {"QtyOnHand", 2.0}});
    AddRow("IBalance", {{"ItemID", 11}, {"WarehouseID", 2}, {"QtyOnHand", 4.0}});
    // Negative stock keeps its sign through pricing: -3 at 4.00 prints as (12.00) and lowers the
    // totals.
    AddRow("IBalance", {{"ItemID", 12}, {"WarehouseID", 2}, {"QtyOnHand", -3.0}});
    // No `Item` row has ID 99. The outer join keeps the stock row, which prints with a blank
    // number and description, its quantity of 5 and a cost and value of zero.
    AddRow("IBalance", {{"ItemID", 99}, {"WarehouseID", 2}, {"QtyOnHand", 5.0}});  // an item gone
  }
  // Costs are stored as whole ten-thousandths. Adding 0.5 before the cast, which truncates,
  // absorbs binary error: 1.005 becomes 10050 even if the product falls just below it. This
  // rounding suits costs of zero or more.
  void AddItem(int32_t id, const char* number, int32_t type, double wgt_avg, double standard) {
    AddRow("Item", {{"ItemID", id},
                    {"ItemNo", number},
                    {"ItemDescription", std::string("Item ") + number},
                    {"ItemTypeID", type},
                    {"WgtAvgCost", Variant::FromCurrency(static_cast<platform::Currency>(wgt_avg * 10000 + 0.5))},
                    {"StandardCost", Variant::FromCurrency(static_cast<platform::Currency>(standard * 10000 + 0.5))}});
  }
  // The period doubles as the month of the date, so it must be 1 to 12; period 3 gives 10 March.
  // Quantity goes in as the history holds it: a sale is positive and its type makes it an issue,
  // while an adjustment carries its own sign. The stock row is not touched, so a test sets the
  // stock now separately.
  void AddMovement(int32_t item, int32_t warehouse, int32_t period, int type, double quantity) {
    AddRow("IHist", {{"ItemID", item},
                     {"WarehouseID", warehouse},
                     {"GLYear", 2026},
                     {"GLPeriod", period},
                     {"TransType", type},
                     {"TransDate", Variant::FromDateTime(platform::EncodeDate(2026, period, 10))},
                     {"Quantity", quantity},
                     {"TransDescription", "moved"}});
  }
  // Computes the report and answers each row as one string, its band name first. Each definition
  // is held through its own pointer, so its address stays the same when the vector grows on a
  // later call.
  std::vector<std::string> Rows(InventoryReport report, const InventoryReportOptions& options = {}) {
    definitions_.push_back(std::make_unique<ReportDefinition>(InventoryReportDefinition(*context_, report, options)));
    return RowTexts(ComputeRows(*context_, *definitions_.back()));
  }
  std::vector<std::unique_ptr<ReportDefinition>> definitions_;  // the rows point into them
};

TEST_F(InventoryReportsTest, EveryReportsSqlRunsOnTheEngineWithItsOptions) {
  InventoryReportOptions options{
      .warehouse_id = 2, .warehouse_name = "Main", .item_type_id = 1, .type_name = "Parts", .year = 2026, .period = 3};
  // Each report runs twice, once with both filters set and once with the period alone, so the
  // engine parses the statement with and without the filter conditions.
  for (const InventoryReportEntry& entry : InventoryReportEntries()) {
    SCOPED_TRACE(entry.entry);
    EXPECT_NO_THROW(Rows(entry.report, options));
    EXPECT_NO_THROW(Rows(entry.report, {.year = 2026, .period = 3}));
  }
  // The whole text is compared, including the blank before the line break after the join. The
  // filters must come before GROUP BY, so that they choose stock rows before the quantities are
  // summed.
  EXPECT_EQ(InventoryReportSql(InventoryReport::kValueByItem, options),
            "SELECT B.ItemID, Sum(B.QtyOnHand) ItemQtyOnHand, I.ItemNo, I.ItemDescription, I.ItemTypeID, "
            "I.StandardCost, I.WgtAvgCost\nFROM IBalance B LEFT OUTER JOIN Item I ON B.ItemID = I.ItemID \n"
            "WHERE (WarehouseID = 2) AND (ItemTypeID = 1)\nGROUP BY B.ItemID, I.ItemNo, I.ItemDescription, "
            "I.ItemTypeID, I.StandardCost, I.WgtAvgCost\nORDER BY I.ItemNo");
  // An option the report does not take is not applied.
  EXPECT_EQ(InventoryReportSql(InventoryReport::kValueByTypeItemWhse, options).find("WHERE"), std::string::npos);
  // The period is padded to two digits, so 9 prints as 09 while 12 stays as it is.
  EXPECT_EQ(PeriodLabel(9, 2024), "Period: 09/2024");
  EXPECT_EQ(PeriodLabel(12, 2024), "Period: 12/2024");
}

TEST_F(InventoryReportsTest, ValuesArePricedByTheCostRuleAndRoundedToCents) {
  // The total is 0.00 + 3.02 + 15.00 - 12.00 = 6.02, the sum of the rounded values. The row
  // without an item sorts first because its number is null.
  EXPECT_EQ(
      Rows(InventoryReport::kValueByItem),
      (std::vector<std::string>{"Item:  |  | 5 | 0.00 | 0.00", "Item: A1 | Item A1 | 3 | 1.005 | 3.02",
                                "Item: B1 | Item B1 | 6 | 2.50 | 15.00", "Item: C1 | Item C1 | -3 | 4.00 | (12.00)",
                                "ReportTotal: Report Total: | 6.02"}));
}

TEST_F(InventoryReportsTest, WarehouseLinesNameTheItemOnceAndTotalOnlyTwoOrMore) {
  // B1 has two lines, 4 at 2.50 and 2 at 2.50, so it alone gets a total, 6 and 15.00. The gap row
  // follows each item whether or not a total was printed.
  EXPECT_EQ(Rows(InventoryReport::kValueByItemWhse),
            (std::vector<std::string>{
                "Item:  |  | Main | 5 | 0.00 | 0.00", "ItemGap:", "Item: A1 | Item A1 | North | 3 | 1.005 | 3.02",
                "ItemGap:", "Item: B1 | Item B1 | Main | 4 | 2.50 | 10.00", "Item:  |  | North | 2 | 2.50 | 5.00",
                "ItemTotal: Item Total: | 6 | 15.00", "ItemGap:", "Item: C1 | Item C1 | Main | -3 | 4.00 | (12.00)",
                "ItemGap:", "ReportTotal: Report Total: | 6.02"}));
}

TEST_F(InventoryReportsTest, ValueByTypeTotalsValueByItem) {
  const std::vector<std::string> by_type = Rows(InventoryReport::kValueByType);
  EXPECT_EQ(by_type.back(), Rows(InventoryReport::kValueByItem).back());
  // In Main, B1 gives 10.00, C1 gives -12.00 and the row without an item nothing, hence (2.00); A1
  // has no stock there.
  EXPECT_EQ(Rows(InventoryReport::kValueByItem, {.warehouse_id = 2, .warehouse_name = "Main"}).back(),
            "ReportTotal: Report Total: | (2.00)");
}

// 10 on hand, a receipt of 4 in the period, a sale of 3 later.
TEST_F(InventoryReportsTest, PerpetualReportsWorkTheOpeningBackFromTheStockNow) {
  // C1's stock now in North. Working back takes off the receipt of 4 and puts back the later sale
  // of 3: 10 - 4 + 3 = 9. The receipt of 50 in period 1 came before the opening and must not count
  // again.
  AddRow("IBalance", {{"ItemID", 12}, {"WarehouseID", 1}, {"QtyOnHand", 10.0}});
  AddMovement(12, 1, 1, 3, 50);
  AddMovement(12, 1, 3, 3, 4);
  AddMovement(12, 1, 5, 2, 3);
  const InventoryReportOptions march{.warehouse_id = 1, .warehouse_name = "North", .year = 2026, .period = 3};
  // A1 and B1 have no movements yet still print their opening. B1 opens with 2, its North stock,
  // not the 6 it has in both warehouses.
  EXPECT_EQ(Rows(InventoryReport::kPerpetualByItem, march),
            (std::vector<std::string>{"Item: A1 | Item A1 | Opening Balance: | 3",
                                      "ItemGap:", "Item: B1 | Item B1 | Opening Balance: | 2",
                                      "ItemGap:", "Item: C1 | Item C1 | Opening Balance: | 9",
                                      "Movement: 10 Mar 26 | PO Receipt | moved | 4 | 13", "ItemGap:"}));
  // Opening 9, receipts 4, adjustments 0, sales 0, closing 13. The sale belongs to period 5, so it
  // affects the opening but not the sales column.
  EXPECT_EQ(Rows(InventoryReport::kPerpetualSummaryByItem, march).back(), "Item: C1 | Item C1 | 9 | 4 | 0 | 0 | 13");
  // Per warehouse, each from its own stock; the item named on its first warehouse line only.
  AddMovement(12, 2, 3, 1, -1);
  // C1 has -3 in Main now, so taking back the adjustment of -1 opens it at -2, and the running
  // balance returns to -3.
  const std::vector<std::string> all = Rows(InventoryReport::kPerpetualByItemWhse, {.year = 2026, .period = 3});
  EXPECT_EQ(std::vector<std::string>(all.end() - 5, all.end()),
            (std::vector<std::string>{"Item: C1 | Item C1 | Main | Opening Balance: | -2",
                                      "Movement: 10 Mar 26 | Adjust | moved | -1 | -3",
                                      "Item:  |  | North | Opening Balance: | 9",
                                      "Movement: 10 Mar 26 | PO Receipt | moved | 4 | 13", "ItemGap:"}));
}

}  // namespace
}  // namespace kestal

namespace kestal {
namespace {

// The options each entry shows, at their design tops times the screen scale (labels 4 lower),
// the focus on the first (or on Next), and an option chosen for one report and hidden by choosing
// another not applied to it.
TEST_F(InventoryReportsTest, TheWindowShowsEachReportsOptionsInPlaceAndAppliesOnlyThose) {
  // A scale other than 1 makes a position that was left unscaled fail the checks.
  context_->scale = 1.5;
  TfrmInvReports window(*context_);
  kit_testing::ShowActive(window);
  ASSERT_EQ(window.Reports().Items().size(), 12u);
  // The look-ups are told apart by their order among the window's children, warehouse first;
  // creating them the other way round would swap the two names below.
  const auto lookups = window.findChildren<platform::DBLookupComboBox*>();
  ASSERT_EQ(lookups.size(), 2u);
  platform::DBLookupComboBox& warehouse = *lookups[0];
  platform::DBLookupComboBox& type = *lookups[1];
  QWidget& period_row = *window.PeriodEdit().parentWidget();
  // What shows: "P<top>" for the period row, "W<top>" and "T<top>" for the look-ups, in design
  // pixels read back from the scaled page; then what has the focus.
  const auto shown = [&]() {
    std::string options;
    // Rounding after the division recovers the design pixel even where the scaled position had to
    // be cut to a whole one.
    const auto top = [](const QWidget& box) { return std::to_string(static_cast<int>(std::lround(box.y() / 1.5))); };
    if (period_row.isVisible()) options += "P" + top(period_row) + " ";
    if (warehouse.isVisible()) options += "W" + top(warehouse) + " ";
    if (type.isVisible()) options += "T" + top(type) + " ";
    QWidget* focus = QApplication::focusWidget();
    if (focus == &window.PeriodEdit()) options += "period";
    // The focus may sit on a widget inside the look-up, so ancestry is tested rather than
    // equality.
    if (focus != nullptr && warehouse.isAncestorOf(focus)) options += "warehouse";
    if (focus != nullptr && type.isAncestorOf(focus)) options += "type";
    if (focus == &window.NextButton()) options += "next";
    return options;
  };
  // One line per entry, in the order of the reports list. Options stand 28 apart and the first
  // moves up as more are shown: 78 for a look-up alone, 70 for two look-ups, 56 for all three.
  const std::vector<std::string> expected = {"W70 T98 warehouse",
                                             "T78 type",
                                             "W78 warehouse",
                                             "W78 warehouse",
                                             "next",
                                             "W78 warehouse",
                                             "P56 W84 T112 period",
                                             "P64 T92 period",
                                             "P64 W92 period",
                                             "P72 period",
                                             "P56 W84 T112 period",
                                             "P64 W92 period"};
  for (size_t n = 0; n < expected.size(); ++n) {
    window.Reports().SetItemIndex(static_cast<int>(n));
    window.Next();
    EXPECT_EQ(shown(), expected[n]) << InventoryReportEntries()[n].entry;
    EXPECT_FALSE(warehouse.isVisible() != warehouse.isEnabled()) << "hidden options are disabled";
    window.Back();
  }
  // The period row's lefts: 82 and 109, or 124 and 151 where it stands alone; the label 4 lower
  // than its box at 20 (76).
  const auto lefts = [&] {
    platform::Application::ProcessMessages();
    const QWidget* label = nullptr;
    for (QLabel* text : window.findChildren<QLabel*>()) {
      if (text->text() == "Period:") label = text;
    }
    // The year box's position is relative to the period row, so the row's left is added to it. At
    // scale 1.5 a design left of 109 falls on 163.5, and either neighbouring pixel still reads
    // back as 109.
    return std::to_string(std::lround(label->x() / 1.5)) + "," + std::to_string(std::lround(label->y() / 1.5)) + " " +
           std::to_string(std::lround(period_row.x() / 1.5)) + " " +
           std::to_string(std::lround((period_row.x() + window.YearEdit().x()) / 1.5));
  };
  window.Reports().SetItemIndex(6);
  window.Next();
  EXPECT_EQ(lefts(), "20,60 82 109");
  window.Back();
  window.Reports().SetItemIndex(9);
  window.Next();
  EXPECT_EQ(lefts(), "76,76 124 151");
  ASSERT_TRUE(window.grab().toImage().save("inventory_reports_period.png"));
  window.Back();

  // The look-ups offer the company's records by name and choose their keys.
  window.Reports().SetItemIndex(0);
  window.Next();
  ASSERT_TRUE(window.grab().toImage().save("inventory_reports.png"));
  warehouse.SetKeyValue(Variant(2));
  type.SetKeyValue(Variant(1));
  // The choices stay in the look-ups while `Options` is asked about other entries, so the zeros
  // expected below come from the entry's own flags, not from a cleared box.
  const InventoryReportOptions by_item = window.Options(InventoryReportEntries()[0]);
  EXPECT_EQ(by_item.warehouse_id, 2);
  EXPECT_EQ(by_item.warehouse_name, "Main");
  EXPECT_EQ(by_item.item_type_id, 1);
  EXPECT_EQ(by_item.type_name, "Parts");
  const InventoryReportOptions by_type = window.Options(InventoryReportEntries()[4]);
  EXPECT_EQ(by_type.warehouse_id, 0);
  EXPECT_EQ(by_type.item_type_id, 0);
  // This entry takes an item type but no warehouse, so the warehouse still chosen is left out.
  EXPECT_EQ(window.Options(InventoryReportEntries()[1]).warehouse_id, 0);
  EXPECT_EQ(window.Options(InventoryReportEntries()[6]).period, 3);
  warehouse.DropDown();
  ASSERT_EQ(warehouse.ListCount(), 2);
  EXPECT_EQ(warehouse.ListText(0, 0), "Main");
  EXPECT_EQ(warehouse.ListText(1, 0), "North");
  warehouse.CloseUp(false);
  // Showing the window again starts with nothing chosen.
  window.Close();
  // The same window object is shown again, so the choices must be cleared on closing or showing,
  // not just on construction. A null choice then reads as 0, meaning every warehouse.
  kit_testing::ShowActive(window);
  EXPECT_TRUE(window.Choice("Warehouse").IsNull());
  EXPECT_EQ(window.Options(InventoryReportEntries()[0]).warehouse_id, 0);
}

}  // namespace
}  // namespace kestal
