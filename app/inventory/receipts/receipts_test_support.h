// The company the receipt windows' tests work in, shaped like the sample company's purchasing:
// vendors with their phone and mail, two warehouses, vendor items, and purchase orders in every
// status, among them one whose lines are partly received, completed and over-received.
#pragma once

#include <QApplication>
#include <functional>
#include <string>
#include <vector>

#include "app/inventory/receipts/receipt_records.h"
#include "app/inventory/receipts/receipt_window.h"
#include "app/inventory/receipts/receipts_list.h"
#include "app/kit/entry/detail_lines.h"
#include "app/kit/registry/kit_test_support.h"
#include "app/kit/registry/window_opener.h"
#include "platform/locale/date_calendar.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"
#include "platform/ui/modal.h"

namespace kestal::receipts_testing {

using kit_testing::ShownBy;

using platform::Variant;

// Orders (key, number, status, vendor, warehouse): 1 "10001" On Order, vendor 1, warehouse 1,
// four lines: 1.0 ordered and 0.875 received, 1.0 and 0.625, 5.0 and 1.0 but completed, 2.0 and
// 3.0 (over-received); 2 "10002" On Order, vendor 12, warehouse 2, one line of 10.0; 3 "10003"
// Work Sheet, 4 "10004" Completed, 5 "10005" Cancelled; 6 and 7 both "10006" On Order; 8 "10008"
// On Order without lines.
inline constexpr int32_t kOrderA = 1;
inline constexpr int32_t kOrderB = 2;

// Values of the company record: fiscal year 2026, allowed periods 1/2026 to 12/2026, new
// documents in 3/2026.
inline kit_testing::CompanyValues ReceiptCompany() {
  return {{"FiscalYear", Variant(2026)},       {"EPeriodFromYYYY", Variant(2026)}, {"EPeriodFromPP", Variant(1)},
          {"EPeriodToYYYY", Variant(2026)},    {"EPeriodToPP", Variant(12)},       {"DefaultPeriodPP", Variant(3)},
          {"DefaultPeriodYYYY", Variant(2026)}};
}

class ReceiptsTest : public kit_testing::WindowTest {
 protected:
  ReceiptsTest() : kit_testing::WindowTest(ReceiptCompany()) {
    AddRow("Vendor", {{"VendorID", Variant(1)},
                      {"VendorNo", Variant("V-100")},
                      {"VendorName", Variant("Acme Fasteners")},
                      {"AddressLine1", Variant("12 Harbour Road")},
                      {"City", Variant("Portsmouth")},
                      {"Phone", Variant("555-0101")},
                      {"EMail", Variant("orders@acme.example")}});
    AddRow("Vendor",
           {{"VendorID", Variant(12)}, {"VendorNo", Variant("V-12")}, {"VendorName", Variant("Bolt & Nut Ltd")}});
    AddRow("Warehse", {{"WarehouseID", Variant(1)}, {"WarehouseName", Variant("Main")}});
    AddRow("Warehse", {{"WarehouseID", Variant(2)}, {"WarehouseName", Variant("North")}});
    for (int id = 1; id <= 4; ++id) {
      AddRow("VendItem", {{"VItemID", Variant(id)},
                          {"VItemNo", Variant("AF-" + std::to_string(id))},
                          {"VItemDescription", Variant("Anchor bolt " + std::to_string(id))},
                          {"VendorID", Variant(1)},
                          {"QtyPerVItem", Variant(1.0)}});
    }
    AddOrder(kOrderA, "10001", 2, 1, 1);
    AddOrderLine(kOrderA, 1, 1.0, 0.875, false, 1);
    AddOrderLine(kOrderA, 2, 1.0, 0.625, false, 2);
    AddOrderLine(kOrderA, 3, 5.0, 1.0, true, 3);
    AddOrderLine(kOrderA, 4, 2.0, 3.0, false, 4);
    AddOrder(kOrderB, "10002", 2, 12, 2);
    AddOrderLine(kOrderB, 1, 10.0, 0.0, false, 1);
    AddOrder(3, "10003", 1, 1, 1);
    AddOrder(4, "10004", 3, 1, 1);
    AddOrder(5, "10005", 4, 1, 1);
    AddOrder(6, "10006", 2, 1, 1);
    AddOrder(7, "10006", 2, 12, 2);
    AddOrder(8, "10008", 2, 1, 1);
    RegisterReceiptWindows(windows_);
    context_->windows = &windows_;
  }
  ~ReceiptsTest() override { FreeWindows(); }  // before the registry the windows use

  void AddOrder(int32_t id, const std::string& number, int status, int32_t vendor, int32_t warehouse) {
    AddRow("POrder", {{"OrderID", Variant(id)},
                      {"PurchaseOrderNo", Variant(number)},
                      {"OrderStatus", Variant(status)},
                      {"VendorID", Variant(vendor)},
                      {"WarehouseID", Variant(warehouse)},
                      {"NumberOfReceipts", Variant(0)}});
  }
  void AddOrderLine(int32_t order, int32_t seq, double ordered, double received, bool completed, int32_t vendor_item) {
    AddRow("POrdDet", {{"OrderID", Variant(order)},
                       {"Seq", Variant(seq)},
                       {"QtyOrdered", Variant(ordered)},
                       {"QtyReceived", Variant(received)},
                       {"Completed", Variant(completed)},
                       {"VItemID", Variant(vendor_item)},
                       {"UnitCost", Variant(2.5 * seq)},
                       {"ItemOvDesc", Variant("Line " + std::to_string(seq))}});
  }
  // A stored receipt `receipt_id` ("<1000 + id>") of order A with its four lines, the claim
  // counted.
  void AddReceiptOfA(int32_t receipt_id, bool posted = false) {
    AddRow("IReceipt", {{"ReceiptID", Variant(receipt_id)},
                        {"ReceiptNo", Variant(std::to_string(1000 + receipt_id))},
                        {"GLYear", Variant(2026)},
                        {"GLPeriod", Variant(3)},
                        {"ReceiptDate", Variant::FromDateTime(platform::EncodeDate(2026, 3, 10))},
                        {"OrderID", Variant(kOrderA)},
                        {"PurchaseOrderNo", Variant("10001")},
                        {"VendorID", Variant(1)},
                        {"WarehouseID", Variant(1)},
                        {"Posted", Variant(posted)}});
    for (int32_t seq = 1; seq <= 4; ++seq) {
      AddRow("IRecDet", {{"ReceiptID", Variant(receipt_id)},
                         {"Seq", Variant(seq)},
                         {"OrderID", Variant(kOrderA)},
                         {"QtyReceived", Variant(0.5 * seq)},
                         {"UnitCost", Variant(2.5)},
                         {"ItemOvDesc", Variant("Kept " + std::to_string(seq))}});
    }
    SetOrderClaim(*database_, kOrderA);
  }

  ReceiptWindow& NewReceipt() {
    auto& window = dynamic_cast<ReceiptWindow&>(MakeEntryWindow(*context_, kReceiptForm));
    window.Insert();
    window.Show();
    QApplication::processEvents();
    return window;
  }
  ReceiptWindow& OpenReceipt(int32_t receipt_id) {
    auto& window = dynamic_cast<ReceiptWindow&>(MakeEntryWindow(*context_, kReceiptForm));
    EXPECT_TRUE(window.LocateKey(Variant(receipt_id)));
    window.Show();
    QApplication::processEvents();
    return window;
  }

  // The claims of orders A and B as stored ("A1 B0").
  std::string Claims() const {
    std::string claims;
    for (const auto& row : Rows("POrder", {"OrderID", "NumberOfReceipts"})) {
      const std::string id = row.at("OrderID");
      if (id == "1" || id == "2")
        claims += std::string(claims.empty() ? "" : " ") + (id == "1" ? "A" : "B") + row.at("NumberOfReceipts");
    }
    return claims;
  }
  // The stored lines of a receipt: "<seq>:<order>:<quantity>:<override>" each.
  std::vector<std::string> LinesOf(int32_t receipt_id) const {
    std::vector<std::string> lines;
    for (const auto& row : Rows("IRecDet", {"ReceiptID", "Seq", "OrderID", "QtyReceived", "ItemOvDesc"})) {
      if (row.at("ReceiptID") != std::to_string(receipt_id)) continue;
      lines.push_back(row.at("Seq") + ":" + row.at("OrderID") + ":" + row.at("QtyReceived") + ":" +
                      row.at("ItemOvDesc"));
    }
    return lines;
  }

  WindowRegistry windows_;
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

}  // namespace kestal::receipts_testing
