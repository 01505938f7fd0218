// What the shipment windows' tests share: the sales order windows' scratch company (taxes,
// customers, items, a carrier) with a company record whose periods are open in 2026, two
// warehouses ("North" 1, "East" 2: East comes first by name), the shipment windows and the order
// picker registered as the program registers them, and orders and shipments written straight into
// the tables.
//
// Orders: A (1, "10001", Taxed) lines 10 ordered/0 shipped, 5/5, and a completed line of 4;
// B (2, "10002", Taxed) one line of 8; C (3, "10003", Exempt) lines 0.125 and 0.375; D (4,
// "10004") a quote, E (5, "10005") completed, F (6, "10006") cancelled; G (7, "10007", Nobackorder
// Co, who takes no back orders) one line of 6.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/kit/core/posting_rows.h"
#include "app/salesorders/orders/sales_orders_list.h"
#include "app/salesorders/orders/sales_orders_test_support.h"
#include "app/salesorders/shipment_lines.h"
#include "app/salesorders/shipments/shipment_posting.h"
#include "app/salesorders/shipments/shipment_records.h"
#include "app/salesorders/shipments/shipment_window.h"
#include "app/salesorders/shipments/shipments_list.h"
#include "platform/locale/date_calendar.h"

namespace kestal::shipments_testing {

using platform::Variant;

inline constexpr int32_t kOrderA = 1, kOrderB = 2, kOrderC = 3, kOrderG = 7;
inline constexpr int32_t kNoBackorders = 104;

inline kit_testing::CompanyValues ShipmentCompany() {
  return {{"FiscalYear", Variant(2026)},       {"EPeriodFromYYYY", Variant(2026)}, {"EPeriodFromPP", Variant(1)},
          {"EPeriodToYYYY", Variant(2026)},    {"EPeriodToPP", Variant(12)},       {"DefaultPeriodPP", Variant(3)},
          {"DefaultPeriodYYYY", Variant(2026)}};
}

class ShipmentsTest : public salesorders_testing::SalesOrdersTest {
 protected:
  ShipmentsTest() : SalesOrdersTest(ShipmentCompany()) {
    AddRow("Warehse", {{"WarehouseID", Variant(1)}, {"WarehouseName", Variant("North")}});
    AddRow("Warehse", {{"WarehouseID", Variant(2)}, {"WarehouseName", Variant("East")}});
    Customer(kNoBackorders, "C104", "Nobackorder Co", {{"AllowBackorders", false}});
    WriteOrder(kOrderA, "10001", kTaxed,
               {{kWidget, 10, 12.5, "G"}, {kGadget, 5, 20, "GP", 5}, {kWidget, 4, 12.5, "G"}});
    SetOrderLine(kOrderA, 3, "Completed", Variant(true));
    WriteOrder(kOrderB, "10002", kTaxed, {{kGadget, 8, 20, "GP"}});
    WriteOrder(kOrderC, "10003", kExempt, {{kWidget, 0.125, 1, "G"}, {kWidget, 0.375, 1, "G"}});
    WriteOrder(4, "10004", kTaxed, {{kWidget, 1, 1, "G"}}, 0, 1);
    WriteOrder(5, "10005", kTaxed, {{kWidget, 1, 1, "G"}}, 0, 3);
    WriteOrder(6, "10006", kTaxed, {{kWidget, 1, 1, "G"}}, 0, 4);
    WriteOrder(kOrderG, "10007", kNoBackorders, {{kWidget, 6, 10, "G"}});
    RegisterSalesOrdersList(windows_);
    RegisterShipmentWindows(windows_);
    RegisterShipmentPosting(windows_);
  }

  void SetOrderLine(int32_t order, int32_t seq, const char* field, const Variant& value) {
    auto lines = OpenTable("SOrdDet");
    ASSERT_TRUE(lines->Locate("OrderID;Seq", platform::VarArrayOf({order, seq}), {}));
    lines->Edit();
    lines->FieldByName(field).SetValue(value);
    lines->Post();
  }

  // A stored shipment of `order` with the quantities given, one line per order line, its claim
  // counted.
  void AddShipment(int32_t shipment_id, int32_t order, const std::vector<double>& quantities, bool posted = false) {
    AddRow("Shipment", {{"ShipmentID", Variant(shipment_id)},
                        {"OrderID", Variant(order)},
                        {"OrderNo", Variant(std::to_string(10000 + order))},
                        {"CustomerID", Variant(kTaxed)},
                        {"ShippedDate", Variant::FromDateTime(platform::EncodeDate(2026, 3, 10))},
                        {"WarehouseID", Variant(1)},
                        {"CarrierID", Variant(kAlpine)},
                        {"FrtPaymentMethod", Variant(1)},
                        {"GLPeriod", Variant(3)},
                        {"GLYear", Variant(2026)},
                        {"Posted", Variant(posted)},
                        {"BillOfLadingPrinted", Variant(false)}});
    int32_t seq = 0;
    for (double quantity : quantities) {
      AddRow("ShipDet", {{"ShipmentID", Variant(shipment_id)},
                         {"Seq", Variant(++seq)},
                         {"OrderID", Variant(order)},
                         {"QtyShipped", Variant(quantity)},
                         {"UnitPrice", Variant::FromCurrency(125000)},
                         {"ItemOvDesc", Variant("Kept " + std::to_string(seq))}});
    }
    SetShipmentClaim(*database_, order);
  }

  ShipmentWindow& MakeShipment() { return dynamic_cast<ShipmentWindow&>(MakeEntryWindow(*context_, kShipmentForm)); }
  ShipmentWindow& NewShipment() {
    ShipmentWindow& window = MakeShipment();
    window.Insert();
    salesorders_testing::ShowActive(window);
    return window;
  }
  ShipmentWindow& OpenShipment(int32_t shipment_id) {
    ShipmentWindow& window = MakeShipment();
    EXPECT_TRUE(window.LocateKey(Variant(shipment_id)));
    salesorders_testing::ShowActive(window);
    return window;
  }

  // The claims of orders A and B as stored ("A1 B0").
  std::string Claims() const {
    return "A" + StoredField("SOrder", "OrderID", kOrderA, "NumberOfShipments") + " B" +
           StoredField("SOrder", "OrderID", kOrderB, "NumberOfShipments");
  }
  // The stored quantities of a shipment's lines, in order.
  std::vector<std::string> QuantitiesOf(int32_t shipment_id) const {
    std::vector<std::string> quantities;
    for (const auto& row : Rows("ShipDet", {"ShipmentID", "QtyShipped"})) {
      if (row.at("ShipmentID") == std::to_string(shipment_id)) quantities.push_back(row.at("QtyShipped"));
    }
    return quantities;
  }
};

// The message a call raises ("" when it raises none).
inline std::string Raised(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& error) {
    return error.what();
  }
  return {};
}

}  // namespace kestal::shipments_testing
