// Shipment posting in a scratch company, against what the shipments must make counted apart
// (shipment_test_support.h), and as tables of the cases the rules turn on.
#include "app/salesorders/shipment_poster.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/kit/core/company_test_support.h"
#include "app/receivables/invoice_taxes.h"
#include "app/salesorders/shipment_test_support.h"
#include "platform/locale/number_format.h"

namespace kestal::shipment_testing {
namespace {

class ShipmentPosterTest : public kit_testing::CompanyTest {
 protected:
  PostingOutcome PostAll() {
    return PostUnposted<ShipmentPoster>(*database_, [](const std::string&) { return false; });
  }
  std::string Field(std::string_view table, const char* key, int32_t id, const char* field) {
    auto rows = OpenTable(table);
    if (!rows->Locate(key, Variant(id), {})) return "<gone>";
    const platform::TField& value = rows->FieldByName(field);
    return value.IsNull() ? "<null>" : value.AsString();
  }
  // The one world most cases start from: customer 1 takes back orders, 2 does not and is exempt
  // from tax 1; item 1 codes G, item 2 GP, both stock and back-orderable; item 3 a service coded P,
  // not back-orderable.
  static ShipmentWorld Base() {
    ShipmentWorld world;
    world.customers = {{1, true, false}, {2, false, true}};
    world.items = {{1, "G", true, true}, {2, "GP", true, true}, {3, "P", false, false}};
    return world;
  }
};

// 2 × 10.00 coded G and 1 × 5.555 coded GP, G at 5% and P at 7%: lines 20.00 and 5.56, buckets G
// 25.56 and P 5.56, taxes 1.28 and 0.39, 27.23 owing.
TEST_F(ShipmentPosterTest, TheInvoiceCountsItsLinesBucketsAndTaxes) {
  ShipmentWorld world = Base();
  world.orders = {{.id = 1, .customer = 1, .lines = {{1, 2}, {2, 1}}}};
  world.shipments = {{.id = 1, .order = 1, .lines = {{1, 2, 100000}, {2, 1, 55550}}}};
  WriteWorld(*database_, world);
  const PostingOutcome outcome = PostAll();
  EXPECT_EQ(outcome.posted, 1);
  EXPECT_EQ(ExpectPostedWhole(*database_, world, "after posting"), 1);
  auto invoice = OpenTable("ARInv");
  ASSERT_EQ(invoice->RecordCount(), 1);
  const std::vector<std::pair<const char*, std::string>> expected = {
      {"InvoiceNo", "10001"},      {"InvoiceAmount", "27.23"}, {"Owing", "27.23"},         {"TaxableAmtCode1", "G"},
      {"TaxableAmount1", "25.56"}, {"TaxableAmtCode2", "P"},   {"TaxableAmount2", "5.56"}, {"Tax1Code", "G"},
      {"Tax2Code", "P"},           {"PurchaseOrderNo", "PO1"}, {"SOInvoice", "True"},      {"Posted", "False"},
      {"Printed", "False"},        {"WarehouseID", "1"},       {"GLPeriod", "3"},          {"NetDays", "30"}};
  for (const auto& [field, value] : expected) {
    const platform::TField& stored = invoice->FieldByName(field);
    const std::string text =
        stored.DataType() == platform::ftCurrency
            ? platform::FormatFloat("0.00", static_cast<double>(platform::CurrencyToFloat(stored.AsCurrency())))
            : stored.AsString();
    EXPECT_EQ(text, value) << field;
  }
  EXPECT_EQ(Field("Shipment", "ShipmentID", 1, "InvoiceNo"), "10001");
  EXPECT_EQ(Field("Shipment", "ShipmentID", 1, "Posted"), "True");
  EXPECT_EQ(Field("ARInvCtl", "NextInvoiceNo", 10002, "NextInvoiceNo"), "10002");
}

// The invoice's number and key: the restart of the number family, numbers and keys invoices hold
// stepped past.
TEST_F(ShipmentPosterTest, InvoiceNumbersRestartAndStepPastThoseInUse) {
  struct Case {
    const char* what;
    int32_t next_id, next_no;
    std::vector<std::pair<int32_t, std::string>> invoices;  // key, number
    int32_t id;
    std::string number;
    int32_t then_no;
  } const cases[] = {
      {"0 starts at 10001", 0, 0, {}, 0, "10001", 10002},
      {"500 starts at 10001", 7, 500, {}, 7, "10001", 10002},
      {"5000 stands", 7, 5000, {}, 7, "5000", 5001},
      {"10,000,001 starts at 10001", 7, 10'000'001, {}, 7, "10001", 10002},
      {"numbers in use stepped past", 7, 10001, {{1, "10001"}, {2, "10002"}}, 7, "10003", 10004},
      {"a key in use stepped past", 7, 20000, {{7, "9"}, {8, "10"}}, 9, "20000", 20001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* table : {"ARInvCtl", "ARInv", "ARInvDet", "Shipment", "ShipDet", "SOrder", "SOrdDet", "Customer",
                              "Item", "IBalance"}) {
      auto rows = OpenTable(table);
      while (!rows->IsEmpty()) rows->Delete();
    }
    AddRow("ARInvCtl", {{"NextInvoiceID", c.next_id}, {"NextInvoiceNo", c.next_no}});
    for (const auto& [id, number] : c.invoices) AddRow("ARInv", {{"ARInvoiceID", id}, {"InvoiceNo", number}});
    ShipmentWorld world = Base();
    world.orders = {{.id = 1, .customer = 1, .lines = {{1, 2}}}};
    world.shipments = {{.id = 1, .order = 1, .lines = {{1, 1, 10000}}}};
    WriteWorld(*database_, world);
    EXPECT_EQ(PostAll().posted, 1);
    EXPECT_EQ(Field("Shipment", "ShipmentID", 1, "InvoiceNo"), c.number);
    auto control = OpenTable("ARInvCtl");
    EXPECT_EQ(control->FieldByName("NextInvoiceNo").AsInteger(), c.then_no);
    EXPECT_EQ(control->FieldByName("NextInvoiceID").AsInteger(), c.id + 1);
    auto invoice = OpenTable("ARInv");
    EXPECT_TRUE(invoice->Locate("InvoiceNo", Variant(c.number), {}));
    EXPECT_EQ(invoice->FieldByName("ARInvoiceID").AsInteger(), c.id);
  }
}

// What the lines and the customer turn on: zero and negative quantities, the exemption, the
// completion of the order with and without back orders, and a service that keeps no stock.
TEST_F(ShipmentPosterTest, OrderLinesStatusAndStockFollowTheShippedLines) {
  struct Case {
    const char* what;
    int32_t customer;
    std::vector<TestOrderLine> order;
    std::vector<TestShipLine> shipped;
    int32_t status;  // the order's after posting
  } const cases[] = {
      {"all shipped completes", 1, {{1, 4}, {2, 2}}, {{1, 4, 10000}, {2, 2, 10000}}, 3},
      {"a back order keeps it open", 1, {{1, 4}, {2, 2}}, {{1, 3, 10000}, {2, 2, 10000}}, 2},
      {"a customer without back orders", 2, {{1, 4}, {2, 2}}, {{1, 1, 10000}, {2, 0, 10000}}, 3},
      {"a completed line leaves nothing", 1, {{1, 4, 0, true}, {2, 2}}, {{1, 1, 10000}, {2, 2, 10000}}, 3},
      {"an item not back-orderable", 1, {{3, 5}}, {{1, 2, 10000}}, 3},
      {"a zero line still open", 1, {{1, 4}, {2, 2}}, {{1, 0, 10000}, {2, 2, 10000}}, 2},
      {"a negative line", 1, {{1, 4, 4}}, {{1, -1.5, 10000}}, 2},
  };
  int32_t id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ShipmentWorld world = Base();
    ++id;
    world.orders = {{.id = id, .customer = c.customer, .lines = c.order}};
    // A warehouse per case, so each case's balances are its own.
    world.shipments = {{.id = id, .order = id, .warehouse = 10 + id, .lines = c.shipped}};
    ShipmentWorld written = world;
    if (id > 1) {  // customers and items were written with the first case
      written.customers.clear();
      written.items.clear();
    }
    WriteWorld(*database_, written);
    EXPECT_EQ(PostAll().posted, 1);
    EXPECT_EQ(ExpectPostedWhole(*database_, world, c.what), 1);
    EXPECT_EQ(Field("SOrder", "OrderID", id, "OrderStatus"), std::to_string(c.status));
  }
  // The zero line of a stock item (case 6) made its balance row with 0; the service made none.
  auto balances = OpenTable("IBalance");
  ASSERT_TRUE(balances->Locate("ItemID;WarehouseID", platform::VarArrayOf({1, 16}), {}));
  EXPECT_EQ(balances->FieldByName("QtyShippedNotYetUpd").AsFloat(), 0);
  EXPECT_FALSE(balances->Locate("ItemID", Variant(3), {}));
}

// Two shipments of one order in one run: each its invoice; the second sees the status the first
// left. A shipment whose lines bring a fourth code, or whose order line is gone, is refused by its
// order number with nothing written, and the run goes on.
TEST_F(ShipmentPosterTest, RefusedShipmentsWriteNothingAndTheRunGoesOn) {
  ShipmentWorld world = Base();
  world.items.push_back({4, "XY", true, true});
  world.orders = {{.id = 1, .customer = 1, .lines = {{1, 4}, {2, 2}}},
                  {.id = 2, .customer = 1, .lines = {{1, 1}, {2, 1}, {4, 1}}},
                  {.id = 3, .customer = 1, .lines = {{1, 1}}}};
  world.shipments = {{.id = 1, .order = 1, .lines = {{1, 2, 10000}, {2, 2, 10000}}},
                     {.id = 2, .order = 2, .lines = {{1, 1, 10000}, {2, 1, 10000}, {3, 1, 10000}}},
                     {.id = 3, .order = 1, .lines = {{1, 2, 10000}, {2, 0, 10000}}},
                     {.id = 4, .order = 3, .lines = {{1, 1, 10000}, {2, 1, 10000}}}};
  WriteWorld(*database_, world);
  const PostingOutcome outcome = PostAll();
  EXPECT_EQ(outcome.posted, 2);
  ASSERT_EQ(outcome.failures.size(), 2u);
  EXPECT_EQ(outcome.failures[0].document, "Order 10002");
  EXPECT_EQ(outcome.failures[0].message, TooManyTaxesText("invoice"));
  EXPECT_EQ(outcome.failures[1].document, "Order 10003");
  EXPECT_EQ(outcome.failures[1].message, "Line 2: Sales order line no longer exists");
  EXPECT_EQ(ExpectPostedWhole(*database_, world, "after the run"), 2);
  EXPECT_EQ(OpenTable("ARInv")->RecordCount(), 2);
  EXPECT_EQ(Field("Shipment", "ShipmentID", 1, "InvoiceNo"), "10001");
  EXPECT_EQ(Field("Shipment", "ShipmentID", 3, "InvoiceNo"), "10002") << "the refused ones spent no number";
  EXPECT_EQ(Field("SOrder", "OrderID", 1, "OrderStatus"), "3");
}

// Over generated shipments: every posted shipment has one invoice of the amount counted apart,
// the order lines hold what was shipped and the balances what is shipped and not invoiced.
TEST_F(ShipmentPosterTest, GeneratedShipmentsPostAsCountedApart) {
  const ShipmentWorld world = RandomWorld(8101, 120);
  WriteWorld(*database_, world);
  const PostingOutcome outcome = PostAll();
  EXPECT_EQ(outcome.posted, 120) << DescribeOutcome(outcome, "Shipment");
  EXPECT_EQ(ExpectPostedWhole(*database_, world, "after posting"), 120);
  EXPECT_EQ(PostAll().posted, 0) << "nothing posts twice";
}

}  // namespace
}  // namespace kestal::shipment_testing
