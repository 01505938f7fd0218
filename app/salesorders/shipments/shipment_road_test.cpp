// The road of a sale on the sample company: an order is shipped through the shipment window
// (scripted), the shipment is posted into a receivables invoice, and receivables' own printing and
// posting finish it: one sale in the stock history, stock on hand down, nothing left shipped and
// not invoiced, and the cost of goods at the inventory's rule.
#include <gtest/gtest.h>

#include <QApplication>
#include <filesystem>
#include <string>

#include "app/kit/core/company_table.h"
#include "app/kit/core/posting_rows.h"
#include "app/kit/core/posting_run.h"
#include "app/kit/registry/kit_test_support.h"
#include "app/kit/registry/window_opener.h"
#include "app/receivables/ar_invoice_poster.h"
#include "app/receivables/invoices/ar_invoice_windows.h"
#include "app/receivables/invoices/ar_invoices_print_test_support.h"
#include "app/salesorders/orders/sales_orders_list.h"
#include "app/salesorders/shipment_poster.h"
#include "app/salesorders/shipments/shipment_posting.h"
#include "app/salesorders/shipments/shipment_records.h"
#include "app/salesorders/shipments/shipment_window.h"
#include "app/salesorders/shipments/shipments_list.h"
#include "app/sample/sample_company.h"
#include "app/sample/sample_dates.h"
#include "app/sample/sample_writer.h"

namespace kestal {
namespace {

using platform::Variant;

// Gives each test a company filled with the sample data, and a registry holding the windows a sale
// passes through.
class ShipmentRoadTest : public kit_testing::WindowTest {
 protected:
  ShipmentRoadTest() : WindowTest({}, kit_testing::CompanyRow::kNone) {
    QuietSampleShell shell;
    WriteSampleData(SampleTarget{"mySession", "myDatabase"}, LocalToday, shell);
    // The sample rows were written after the base fixture was built, so `company_` is read again.
    company_->Refresh();
    RegisterSalesOrdersList(windows_);
    RegisterShipmentWindows(windows_);
    RegisterShipmentPosting(windows_);
    RegisterARInvoiceWindows(windows_);
    context_->windows = &windows_;
  }
  // The windows are freed in this body because `windows_`, which the context points to, is
  // destroyed right after it, before the base class is.
  ~ShipmentRoadTest() override { FreeWindows(); }

  // Opens the table anew at each call, so a figure taken after a posting is the stored one. An
  // item without a row in the warehouse counts as 0.
  double Balance(int32_t item, int32_t warehouse, const char* field) const {
    auto balances = OpenTable("IBalance");
    if (!balances->Locate("ItemID;WarehouseID", platform::VarArrayOf({item, warehouse}), {})) return 0;
    return FloatIn(balances->FieldByName(field));
  }

  WindowRegistry windows_;
};

// Follows one sale of 3 pieces through every stage. Each stage works on what the one before it
// stored, so the steps that later ones depend on are asserted and stop the test when they fail.
TEST_F(ShipmentRoadTest, AnOrderShippedPostedInvoicedAndPostedLeavesStockAndCostRight) {
  // A stocked item at weighted average with its cost accounts, and stock of it in a warehouse.
  int32_t item = 0, warehouse = 0;
  {
    auto balances = OpenTable("IBalance");
    auto items = OpenTable("Item");
    auto types = OpenTable("ItemType");
    for (balances->First(); !balances->Eof() && item == 0; balances->Next()) {
      // The sale takes 3 pieces, so a balance of 5 or more is enough to ship from.
      if (FloatIn(balances->FieldByName("QtyOnHand")) < 5) continue;
      const int32_t candidate = IntegerIn(balances->FieldByName("ItemID"));
      // The order of the conditions matters: each Locate comes before the fields of its table are
      // read, so the accounts and the costing method belong to the candidate and its type.
      if (!items->Locate("ItemID", Variant(candidate), {}) || items->FieldByName("COGSGLAccountID").IsNull() ||
          items->FieldByName("InventoryGLAccountID").IsNull() ||
          !types->Locate("ItemTypeID", Variant(IntegerIn(items->FieldByName("ItemTypeID"))), {}) ||
          !BooleanIn(types->FieldByName("Inventory")) || IntegerIn(types->FieldByName("CostingMethod")) != 1) {
        continue;
      }
      item = candidate;
      warehouse = IntegerIn(balances->FieldByName("WarehouseID"));
      items->Edit();
      // A fixed cost makes the booked cost of goods predictable, whatever the sample data held.
      items->FieldByName("WgtAvgCost").SetAsCurrency(23333);  // 2.3333
      items->Post();
    }
  }
  ASSERT_NE(item, 0) << "the sample company stocks an item at weighted average";
  // The starting figures are kept because the sample company may already have movements; the later
  // checks compare against them, not against fixed totals.
  const double on_hand = Balance(item, warehouse, "QtyOnHand");
  const double not_invoiced = Balance(item, warehouse, "QtyShippedNotYetUpd");
  auto customers = OpenTable("Customer");
  customers->First();
  const int32_t customer = IntegerIn(customers->FieldByName("CustomerID"));
  // The order starts with no shipments, so the count of 1 checked after saving comes from the
  // shipment window.
  AddRow("SOrder", {{"OrderID", 90},
                    {"OrderNo", "90001"},
                    {"CustomerID", customer},
                    {"OrderStatus", 2},
                    {"FrtPaymentMethod", 1},
                    {"NumberOfShipments", 0}});
  // Nothing is shipped yet, so all 3 pieces remain. Currency is given in ten-thousandths: 100000
  // is a unit price of 10.00.
  AddRow("SOrdDet", {{"OrderID", 90},
                     {"Seq", 1},
                     {"ItemID", item},
                     {"QtyOrdered", 3.0},
                     {"QtyShipped", 0.0},
                     {"Completed", false},
                     {"UnitPrice", Variant::FromCurrency(100000)}});

  // The shipment, typed.
  auto& window = dynamic_cast<ShipmentWindow&>(MakeEntryWindow(*context_, kShipmentForm));
  window.Insert();
  kit_testing::ShowActive(window);
  // Setting the order number takes over the order with its lines, so no line is typed here. It has
  // to precede the carrier, since taking an order that has no carrier empties that field.
  window.Header().FieldByName("OrderNo").SetAsString("90001");
  auto carriers = OpenTable("Carrier");
  carriers->First();
  window.Header().FieldByName("CarrierID").SetValue(carriers->FieldByName("CarrierID").Value());
  // Replaces the default, the first warehouse by name, with the one whose balance was measured
  // above.
  window.Header().FieldByName("WarehouseID").SetAsInteger(warehouse);
  ASSERT_EQ(kit_testing::SaveRefusal(window), "");
  EXPECT_EQ(StoredField("SOrder", "OrderID", 90, "NumberOfShipments"), "1");

  // Posted into an unposted, unprinted invoice.
  const PostingOutcome shipped = PostUnposted<ShipmentPoster>(*database_, kit_testing::RetryAfterPause);
  // Exactly one: the shipment just saved is the only one this run posts.
  ASSERT_EQ(shipped.posted, 1);
  EXPECT_DOUBLE_EQ(Balance(item, warehouse, "QtyShippedNotYetUpd"), not_invoiced + 3);
  auto invoices = OpenTable("ARInv");
  // The posting gave the invoice its key, so it is found by its flags first; from here on the key
  // identifies it.
  ASSERT_TRUE(invoices->Locate("SOInvoice;Printed", platform::VarArrayOf({true, false}), {}));
  const int32_t invoice = IntegerIn(invoices->FieldByName("ARInvoiceID"));

  // Receivables prints it (the user says it printed) and posts it.
  ar_invoices_testing::PrintFromInvoicesList(*context_, invoice, folder() + "/printed");
  ASSERT_EQ(StoredField("ARInv", "ARInvoiceID", invoice, "Printed"), "True");
  const PostingOutcome invoiced = PostUnposted<ARInvoicePoster>(*database_, kit_testing::RetryAfterPause);
  // Other invoices of the sample company may be posted in the same run, so the count is only a
  // lower bound and the next check looks at this invoice itself.
  ASSERT_GE(invoiced.posted, 1);
  EXPECT_EQ(StoredField("ARInv", "ARInvoiceID", invoice, "Posted"), "True");

  // One sale in the history, stock down, nothing left shipped and not invoiced.
  auto history = OpenTable("IHist");
  // Counts the history rows of this invoice alone, so a sale recorded twice or not at all fails
  // below.
  int sales = 0;
  for (history->First(); !history->Eof(); history->Next()) {
    if (IntegerIn(history->FieldByName("ARInvoiceID")) != invoice) continue;
    ++sales;
    EXPECT_EQ(IntegerIn(history->FieldByName("TransType")), 2);
    EXPECT_DOUBLE_EQ(FloatIn(history->FieldByName("Quantity")), 3);
  }
  EXPECT_EQ(sales, 1);
  EXPECT_DOUBLE_EQ(Balance(item, warehouse, "QtyOnHand"), on_hand - 3);
  EXPECT_DOUBLE_EQ(Balance(item, warehouse, "QtyShippedNotYetUpd"), not_invoiced);
  // The cost of goods: 3 × 2.3333 = 6.9999, to the cent 7.00, on the item's cost of goods account.
  auto items = OpenTable("Item");
  ASSERT_TRUE(items->Locate("ItemID", Variant(item), {}));
  const int32_t cogs = IntegerIn(items->FieldByName("COGSGLAccountID"));
  auto vouchers = OpenTable("JV");
  auto voucher_lines = OpenTable("JVDet");
  // Adds up the lines on the cost of goods account over all vouchers of this invoice, so the total
  // holds even if the amount is split over several lines.
  double booked = 0;
  for (vouchers->First(); !vouchers->Eof(); vouchers->Next()) {
    if (IntegerIn(vouchers->FieldByName("ARInvoiceID")) != invoice) continue;
    const int32_t jv = IntegerIn(vouchers->FieldByName("JVID"));
    for (voucher_lines->First(); !voucher_lines->Eof(); voucher_lines->Next()) {
      if (IntegerIn(voucher_lines->FieldByName("JVID")) == jv &&
          IntegerIn(voucher_lines->FieldByName("GLAccountID")) == cogs) {
        booked += FloatIn(voucher_lines->FieldByName("GLAmount"));
      }
    }
  }
  EXPECT_DOUBLE_EQ(booked, 7.00);
}

}  // namespace
}  // namespace kestal
