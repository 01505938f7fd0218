// The sales order reports read as data over a scratch company: every report's SQL with the options
// spliced in runs on the engine, an order's shipments and lines under its columns printed once,
// the quantities on back order by their rules, the counts of orders and items; Quantity
// Available's running balance by its line rules; and the window's options per report.
#include "app/salesorders/reports/sales_order_reports.h"

#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/kit/core/report_source.h"
#include "app/kit/registry/kit_test_support.h"
#include "app/kit/registry/named_reports.h"
#include "app/salesorders/reports/quantity_available.h"
#include "app/salesorders/reports/so_reports_window.h"
#include "app/salesorders/shipment_test_support.h"
#include "platform/locale/date_calendar.h"
#include "platform/report/report_output.h"
#include "platform/report/report_test_support.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_lookup_combo.h"

namespace kestal::shipment_testing {
namespace {

using R = SalesOrderReport;

class SalesOrderReportsTest : public kit_testing::WindowTest {
 protected:
  std::vector<std::string> Rows(R report, const SalesOrderReportOptions& options = {}) {
    definitions_.push_back(std::make_unique<ReportDefinition>(SalesOrderReportDefinition(*context_, report, options)));
    return RowTexts(ComputeRows(*context_, *definitions_.back()));
  }
  std::vector<std::string> AvailableRows(const std::vector<ChosenOption>& options = {}) {
    definitions_.push_back(std::make_unique<ReportDefinition>(QuantityAvailableDefinition(*context_, options)));
    return RowTexts(ComputeRows(*context_, *definitions_.back()));
  }
  void Update(std::string_view table, const std::vector<Variant>& key, const kit_testing::CompanyValues& values) {
    auto rows = OpenTable(table);
    ASSERT_TRUE(SeekKey(*rows, key));
    rows->Edit();
    for (const auto& [field, value] : values) rows->FieldByName(field).SetValue(value);
    rows->Post();
  }
  static Variant Day(int day) { return Variant::FromDateTime(platform::EncodeDate(2026, 3, day)); }

  std::vector<std::unique_ptr<ReportDefinition>> definitions_;  // the rows point into them
};

// Each option into the reserved line, and the label; every spliced query runs on the engine.
TEST_F(SalesOrderReportsTest, TheOptionsSpliceIntoTheReservedLineAndEveryQueryRuns) {
  WriteWorld(*database_, ShipmentWorld{.customers = {{7, true, false}}, .items = {{5, "G", true, true}}});
  const std::string in_orders_of_item = "O.OrderID IN (SELECT D.OrderID FROM SOrdDet D WHERE (D.ItemID = 5))";
  struct Case {
    R report;
    SalesOrderReportOptions options;
    std::string where;
    std::string label;
  } const cases[] = {
      {R::kOrderStatus, {}, "", ""},
      {R::kOrderStatus, {.status = 2}, "WHERE (O.OrderStatus = 2)", "Status: On Order"},
      {R::kOrderStatus, {.customer_id = 7, .customer_name = "Acme"}, "WHERE (O.CustomerID = 7)", "Customer: Acme"},
      {R::kOrderStatus,
       {.item_id = 5, .item_description = "Widget"},
       "WHERE (" + in_orders_of_item + ")",
       "Item: Widget"},
      {R::kOrderStatus,
       {.status = 4, .customer_id = 7, .customer_name = "Acme", .item_id = 5, .item_description = "Widget"},
       "WHERE (O.OrderStatus = 4) AND (O.CustomerID = 7) AND (" + in_orders_of_item + ")",
       "Status: Cancelled     Customer: Acme     Item: Widget"},
      {R::kOrderDetail, {.item_id = 5, .item_description = "Widget"}, "WHERE (D.ItemID = 5)", "Item: Widget"},
      {R::kOrderDetail,
       {.status = 3,
        .customer_id = 7,
        .customer_name = "Acme",
        .item_type_id = 1,
        .item_id = 5,
        .item_description = "Widget"},
       "WHERE (O.OrderStatus = 3) AND (O.CustomerID = 7) AND (D.ItemID = 5)",
       "Status: Completed     Customer: Acme     Item: Widget"},
      {R::kBackordersByItem, {.status = 3}, "WHERE (O.OrderStatus = 2)", ""},
      {R::kBackordersByItem,
       {.item_type_id = 1, .type_name = "Stock"},
       "WHERE (O.OrderStatus = 2) AND (I.ItemTypeID = 1)",
       "Type: Stock"},
      {R::kBackordersByItem,
       {.customer_id = 7,
        .customer_name = "Acme",
        .item_type_id = 1,
        .type_name = "Stock",
        .item_id = 5,
        .item_description = "Widget"},
       "WHERE (O.OrderStatus = 2) AND (O.CustomerID = 7) AND (I.ItemTypeID = 1) AND (D.ItemID = 5)",
       "Customer: Acme     Type: Stock     Item: Widget"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    const SplicedReport spliced = SalesOrderReportSql(c.report, c.options);
    ASSERT_EQ(spliced.lines.size(), 4u);
    EXPECT_EQ(spliced.lines[2], c.where);
    EXPECT_EQ(spliced.label, c.label);
    EXPECT_NO_THROW(Rows(c.report, c.options));
  }
  // Quantity Available: both options into each of its three WHERE lines.
  const SplicedReport available =
      QuantityAvailableSql({{"ItemTypeID", 1, "Type: ", "Stock"}, {"ItemID", 5, "Item: ", "Widget"}});
  ASSERT_EQ(available.lines.size(), 29u);
  EXPECT_EQ(available.lines[6], "WHERE (T.Inventory = true) AND (I.ItemTypeID = 1) AND (I.ItemID = 5)");
  EXPECT_EQ(available.lines[16],
            "WHERE (SO.OrderStatus =2) AND (T.Inventory = true) AND (I.ItemTypeID = 1) AND "
            "(I.ItemID = 5)");
  EXPECT_EQ(available.lines[27],
            "WHERE (PO.OrderStatus =2) AND (T.Inventory = true) AND (I.ItemTypeID = 1) AND "
            "(I.ItemID = 5)");
  EXPECT_EQ(available.label, "Type: Stock     Item: Widget");
  EXPECT_EQ(QuantityAvailableSql({{"ItemTypeID", 0, "Type: ", ""}, {"ItemID", 5, "Item: ", "Widget"}}).label,
            "Item: Widget");
  for (const std::vector<ChosenOption>& options :
       {std::vector<ChosenOption>{},
        std::vector<ChosenOption>{{"ItemTypeID", 1, "Type: ", "Stock"}, {"ItemID", 5, "Item: ", "Widget"}}}) {
    EXPECT_NO_THROW(AvailableRows(options));
  }
}

// Order 10001 has three shipments (one posted with its invoice), 10002 none, 10003 one: the
// order's columns print on its first line, a gap follows an order of two or more lines, and the
// total counts three orders.
TEST_F(SalesOrderReportsTest, OrderStatusPrintsAnOrdersShipmentsUnderItAndCountsItOnce) {
  ShipmentWorld world{.customers = {{1, true, false}}, .items = {{1, "G", true, true}}};
  world.orders = {{.id = 1, .customer = 1, .lines = {{1, 10}}},
                  {.id = 2, .customer = 1, .status = 1, .lines = {{1, 1}}},
                  {.id = 3, .customer = 1, .status = 3, .lines = {{1, 1}}}};
  world.shipments = {{.id = 1, .order = 1, .lines = {{1, 1, 100}}},
                     {.id = 2, .order = 1, .lines = {{1, 1, 100}}},
                     {.id = 3, .order = 1, .lines = {{1, 1, 100}}},
                     {.id = 4, .order = 3, .lines = {{1, 1, 100}}}};
  WriteWorld(*database_, world);
  AddRow("Warehse", {{"WarehouseID", 1}, {"WarehouseName", "Main"}});
  for (int32_t order : {1, 2, 3})
    Update("SOrder", {Variant(order)}, {{"OrderDate", Day(1)}, {"RequestedShipDate", Day(2)}});
  Update("Shipment", {Variant(1)}, {{"ShippedDate", Day(3)}, {"Posted", true}, {"InvoiceNo", "20001"}});
  Update("Shipment", {Variant(2)}, {{"ShippedDate", Day(5)}});
  Update("Shipment", {Variant(3)}, {{"ShippedDate", Day(4)}});
  EXPECT_EQ(Rows(R::kOrderStatus),
            (std::vector<std::string>{
                "Line: 10001 | Customer 1 | 01 Mar 26 | 02 Mar 26 | On Order | 03 Mar 26 | Main | 20001",
                "Line:  |  |  |  |  | 04 Mar 26 | Main | ", "Line:  |  |  |  |  | 05 Mar 26 | Main | ",
                "OrderGap:", "Line: 10002 | Customer 1 | 01 Mar 26 | 02 Mar 26 | Quote |  |  | ",
                "Line: 10003 | Customer 1 | 01 Mar 26 | 02 Mar 26 | Completed | 14 Mar 26 | Main | ",
                "ReportTotal: Report Total: | 3 orders"}));
  // A status chosen: only the orders of that status.
  EXPECT_EQ(Rows(R::kOrderStatus, {.status = 2}).back(), "ReportTotal: Report Total: | 1 orders");
}

// Order Detail's On B/O and Backorders by Item, over the rules: customer 1 takes back orders and
// 2 does not; items 1 and 3 can be back-ordered, 2 cannot. Orders 10001, 10002 and 10004 have a
// posted shipment, 10003 only an unposted one.
TEST_F(SalesOrderReportsTest, BackordersFollowTheirRulesInDetailAndByItem) {
  ShipmentWorld world{.customers = {{1, true, false}, {2, false, false}},
                      .items = {{1, "G", true, true}, {2, "G", true, false}, {3, "G", true, true}}};
  world.orders = {{.id = 1, .customer = 1, .lines = {{1, 10, 4}, {2, 10, 4}, {1, 10, 4, true}}},
                  {.id = 2, .customer = 2, .lines = {{1, 10, 4}}},
                  {.id = 3, .customer = 1, .lines = {{1, 10, 0}}},
                  {.id = 4, .customer = 1, .lines = {{1, 5, 2}, {3, 2, 0}}}};
  world.shipments = {{.id = 1, .order = 1}, {.id = 2, .order = 2}, {.id = 3, .order = 3}, {.id = 4, .order = 4}};
  WriteWorld(*database_, world);
  for (int32_t order : {1, 2, 3, 4}) {
    Update("SOrder", {Variant(order)}, {{"NumberOfShipments", 1}, {"RequestedShipDate", Day(10 + order)}});
    if (order != 3) Update("Shipment", {Variant(order)}, {{"Posted", true}});
  }
  AddRow("IBalance", {{"ItemID", 1}, {"WarehouseID", 1}, {"QtyOnHand", 7.0}});
  AddRow("IBalance", {{"ItemID", 1}, {"WarehouseID", 2}, {"QtyOnHand", 3.0}});
  EXPECT_EQ(Rows(R::kOrderDetail),
            (std::vector<std::string>{
                "Line: 10001 | Customer 1 | 11 Mar 26 | On Order | 10 | 4 | 6 | Item 1",
                "Line:  |  |  |  | 10 | 4 |  | Item 2", "Line:  |  |  |  | 10 | 4 |  | Item 1",
                "OrderGap:", "Line: 10002 | Customer 2 | 12 Mar 26 | On Order | 10 | 4 |  | Item 1",
                "Line: 10003 | Customer 1 | 13 Mar 26 | On Order | 10 | 0 |  | Item 1",
                "Line: 10004 | Customer 1 | 14 Mar 26 | On Order | 5 | 2 | 3 | Item 1",
                "Line:  |  |  |  | 2 | 0 | 2 | Item 3", "OrderGap:", "ReportTotal: Report Total: | 4 orders"}));
  // Only item 3's lines with an item chosen.
  EXPECT_EQ(Rows(R::kOrderDetail, {.item_id = 3}),
            (std::vector<std::string>{"Line: 10004 | Customer 1 | 14 Mar 26 | On Order | 2 | 0 | 2 | Item 3",
                                      "ReportTotal: Report Total: | 1 orders"}));
  EXPECT_EQ(Rows(R::kBackordersByItem),
            (std::vector<std::string>{"Line: I1 | Item 1 | 10 | 6 | 10001 | Customer 1 | 11 Mar 26",
                                      "Line:  |  |  | 3 | 10004 | Customer 1 | 14 Mar 26", "ItemTotal: Item Total: | 9",
                                      "Line: I3 | Item 3 | 0 | 2 | 10004 | Customer 1 | 14 Mar 26",
                                      "ReportTotal: Report Total: | 2 items"}));
}

// Item 1 (stock, back-orderable) has 20 on hand and 5 shipped but not invoiced: a current
// balance of 15 + 5 = 20. Its lines by date: a sales line of 10 before any posted shipment (-10),
// a purchase line of 5 packs of 12 before any receipt (+60), a sales line of 10 with 4 shipped
// after a posted shipment (-6), a purchase line of 5 packs with 2 received after a posted receipt
// (+36). Left out: the same sales line for a customer without back orders, completed lines before
// and after a posting, an order not on order; a service item; a stock item with nothing prints its
// balance of 0.
TEST_F(SalesOrderReportsTest, QuantityAvailableRunsTheBalanceThroughTheLinesByDate) {
  ShipmentWorld world{.customers = {{1, true, false}, {2, false, false}},
                      .items = {{1, "G", true, true}, {2, "G", false, true}, {3, "G", true, true}}};
  world.orders = {{.id = 1, .customer = 1, .lines = {{1, 10, 0}, {1, 3, 0, true}}},
                  {.id = 2, .customer = 1, .lines = {{1, 10, 4}, {1, 7, 0, true}}},
                  {.id = 3, .customer = 2, .lines = {{1, 10, 4}}},
                  {.id = 4, .customer = 1, .status = 3, .lines = {{1, 99, 0}}},
                  {.id = 5, .customer = 1, .lines = {{2, 99, 0}}}};
  world.shipments = {{.id = 2, .order = 2}, {.id = 3, .order = 3}};
  WriteWorld(*database_, world);
  const int days[] = {0, 10, 20, 21, 22, 23};
  for (int32_t order : {1, 2, 3, 4, 5}) Update("SOrder", {Variant(order)}, {{"RequestedShipDate", Day(days[order])}});
  for (int32_t shipment : {2, 3}) Update("Shipment", {Variant(shipment)}, {{"Posted", true}});
  AddRow("IBalance", {{"ItemID", 1}, {"WarehouseID", 1}, {"QtyOnHand", 20.0}, {"QtyShippedNotYetUpd", 5.0}});
  AddRow("IBalance", {{"ItemID", 1}, {"WarehouseID", 2}, {"QtyOnHand", 5.0}});
  AddRow("Vendor", {{"VendorID", 8}, {"VendorNo", "V8"}, {"VendorName", "Packs Inc"}});
  AddRow("VendItem", {{"VItemID", 30}, {"VendorID", 8}, {"ItemID", 1}, {"QtyPerVItem", 12.0}});
  struct PurchaseOrder {
    int32_t id;
    int day;
    double ordered, received;
    bool completed, receipt_posted;
  } const purchases[] = {{1, 15, 5, 0, false, false}, {2, 25, 5, 2, false, true}, {3, 12, 4, 0, true, false}};
  for (const PurchaseOrder& order : purchases) {
    AddRow("POrder", {{"OrderID", order.id},
                      {"PurchaseOrderNo", "P" + std::to_string(order.id)},
                      {"VendorID", 8},
                      {"OrderStatus", 2},
                      {"RequestedReceiptDate", Day(order.day)}});
    AddRow("POrdDet", {{"OrderID", order.id},
                       {"Seq", 1},
                       {"VItemID", 30},
                       {"QtyOrdered", order.ordered},
                       {"QtyReceived", order.received},
                       {"Completed", order.completed}});
    AddRow("IReceipt", {{"ReceiptID", order.id}, {"OrderID", order.id}, {"Posted", order.receipt_posted}});
  }
  const std::vector<std::string> item1 = {
      "Item: I1 | Item 1 | Current Balance: | 20",   "Line: 10001 | Customer 1 | 10 Mar 26 | -10 | 10",
      "Line: P1 | Packs Inc | 15 Mar 26 | 60 | 70",  "Line: 10002 | Customer 1 | 20 Mar 26 | -6 | 64",
      "Line: P2 | Packs Inc | 25 Mar 26 | 36 | 100", "ItemGap:"};
  std::vector<std::string> all = {"Type: Stock"};
  all.insert(all.end(), item1.begin(), item1.end());
  all.insert(all.end(), {"Item: I3 | Item 3 | Current Balance: | 0", "TypeGap:"});
  EXPECT_EQ(AvailableRows(), all);
  std::vector<std::string> chosen = {"Type: Stock"};
  chosen.insert(chosen.end(), item1.begin(), item1.end());
  chosen.push_back("TypeGap:");
  EXPECT_EQ(AvailableRows({{"ItemTypeID", 1, "Type: ", "Stock"}, {"ItemID", 1, "Item: ", "Item 1"}}), chosen);
}

// The effect of a line as a table of the rules.
TEST(QuantityAvailableRules, EachLineCountsByItsOrdersState) {
  struct Case {
    AvailabilityFacts facts;
    double effect;
  } const cases[] = {
      {{.sales = true, .posted = false, .backorderable = false, .qty_ordered = 10}, -10},
      {{.sales = true, .posted = false, .completed = true, .qty_ordered = 10}, 0},
      {{.sales = true,
        .posted = true,
        .backorderable = true,
        .customer_allows = true,
        .qty_ordered = 10,
        .qty_shipped = 4},
       -6},
      {{.sales = true,
        .posted = true,
        .backorderable = true,
        .customer_allows = false,
        .qty_ordered = 10,
        .qty_shipped = 4},
       0},
      {{.sales = true,
        .posted = true,
        .backorderable = false,
        .customer_allows = true,
        .qty_ordered = 10,
        .qty_shipped = 4},
       0},
      {{.sales = true,
        .posted = true,
        .backorderable = true,
        .customer_allows = true,
        .qty_ordered = 10,
        .qty_shipped = 12},
       0},
      {{.sales = false, .posted = false, .qty_ordered = 60}, 60},
      {{.sales = false, .posted = false, .completed = true, .qty_ordered = 60}, 0},
      {{.sales = false, .posted = true, .qty_ordered = 60, .qty_shipped = 24}, 36},
      {{.sales = false, .posted = true, .qty_ordered = 60, .qty_shipped = 72}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(AvailabilityEffect(c.facts), c.effect) << &c - cases;
}

// The window: each report shows only its options, at its places; the status starts on "On
// Order" at every showing; Quantity Available is registered by name for other windows.
TEST_F(SalesOrderReportsTest, TheWindowShowsEachReportsOptionsAndRegistersQuantityAvailable) {
  WindowRegistry windows;
  RegisterSalesOrderReports(windows);
  context_->windows = &windows;
  const NamedReportPreview* available = windows.Reports().Find(kQuantityAvailableReport);
  ASSERT_NE(available, nullptr);
  auto& wizard = dynamic_cast<TfrmSOReports&>(windows.Window(kSOReportsForm, *context_));
  kit_testing::ShowActive(wizard);
  EXPECT_EQ(wizard.Caption(), "Sales Order Reports");
  ASSERT_EQ(wizard.Reports().Items().size(), 4u);
  EXPECT_EQ(wizard.StatusBox().ItemIndex(), 1);
  EXPECT_EQ(wizard.Options(R::kOrderStatus).status, 2);
  struct Case {
    int entry;
    bool status, customer, type, item;
  } const cases[] = {{0, true, true, false, true},
                     {1, true, true, false, true},
                     {2, false, true, true, true},
                     {3, false, false, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    wizard.Reports().SetItemIndex(c.entry);
    wizard.Next();
    EXPECT_TRUE(wizard.OnOptionsPage());
    EXPECT_EQ(wizard.NextButton().Caption(), "&Preview");
    EXPECT_EQ(wizard.StatusBox().isVisible(), c.status);
    int shown_lookups = 0;
    for (auto* lookup : wizard.findChildren<platform::DBLookupComboBox*>()) shown_lookups += lookup->isVisible();
    EXPECT_EQ(shown_lookups, c.customer + c.type + c.item);
    if (c.entry == 3) {
      ASSERT_TRUE(wizard.grab().toImage().save("so_reports_options.png"));
    }
    wizard.Back();
  }
  // Order Status previewed with the status it starts on; Quantity Available made by its name.
  ShipmentWorld world{.customers = {{1, true, false}}, .items = {{1, "G", true, true}}};
  world.orders = {{.id = 1, .customer = 1, .lines = {{1, 10}}}, {.id = 2, .customer = 1, .status = 1}};
  WriteWorld(*database_, world);
  const std::string pdf = folder() + "/report.pdf";
  context_->on_preview = [pdf](platform::Report& report) {
    ASSERT_TRUE(platform::WriteReportPdf(*report.Prepare(), pdf));
  };
  wizard.Reports().SetItemIndex(0);
  wizard.Next();
  wizard.Next();
  EXPECT_FALSE(wizard.OnOptionsPage()) << "back on the list";
  std::string text = platform::testing_support::PdfPageText(pdf, 1);
  for (const char* shown : {"Order Status", "Status: On Order", "10001", "Customer 1", "Report Total:", "1 orders"}) {
    EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
  }
  EXPECT_EQ(text.find("10002"), std::string::npos) << "a quote";
  EXPECT_EQ(std::system(("pdftoppm -r 80 -png -singlefile -f 1 -l 1 '" + pdf + "' so_order_status").c_str()), 0);
  (*available)(*context_, {{"ItemID", 1, "Item: ", "Item 1"}});
  text = platform::testing_support::PdfPageText(pdf, 1);
  for (const char* shown : {"Quantity Available", "Item: Item 1", "Current Balance:", "10001", "-10"}) {
    EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
  }
  // Delete empties the status; the next showing starts on "On Order" again.
  wizard.StatusBox().SetItemIndex(-1);
  EXPECT_EQ(wizard.Options(R::kOrderStatus).status, 0);
  wizard.hide();
  kit_testing::ShowActive(wizard);
  EXPECT_EQ(wizard.Options(R::kOrderStatus).status, 2);
  FreeWindows();
}

}  // namespace
}  // namespace kestal::shipment_testing
