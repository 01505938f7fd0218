// The company the vendor item windows' tests work in: two currencies, three vendors, three items
// and four vendor items, the vendor item windows registered with the vendor and item windows and
// lists their buttons and commands open, and stand-ins for the stock lists the list drills down
// to.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/inventory/items/items_list.h"
#include "app/inventory/items/items_test_support.h"
#include "app/kit/registry/kit_test_support.h"
#include "app/payables/vendor_items/vendor_item_fields.h"
#include "app/payables/vendor_items/vendor_items_list.h"
#include "app/payables/vendors/vendors_list.h"
#include "platform/locale/date_calendar.h"

namespace kestal::vendor_items_testing {

using kit_testing::SaveRefusal;
using kit_testing::ShowActive;
using kit_testing::ShownBy;

// Currencies 1 "Dollar" (rate 1) and 2 "Euro" (1.5); vendors 10001 "V-1" Acme Supply (dollars,
// with phone and mail), 10002 "V-2" Euro Parts (euros), 10003 "V-3" Idle Vendor; items 1 "A-1"
// Widget, 2 "B-2" Bracket, 3 "C-3" Cable. Vendor items:
//   id  number  description      vendor  item  cost   qty  pref  suspended
//   1   X-100   Widget box       10002   1     10.00  8    2     no
//   2   x-200   bracket single   10001   2     1.00   3    1     no
//   3   X-300   Widget single    10001   1     2.50   1    5     yes
//   4   Y-400   Cable reel       10002   3     (none) 0    3     no
// The next vendor item takes key 5.
class VendorItemsTest : public kit_testing::RecordWindowsTest<VendorItemsList, VendorItemWindow> {
 protected:
  VendorItemsTest() : RecordWindowsTest(kVendorItemsForm, "VendItem", "VItemID") {
    AddRow("Currency", {{"CurrencyID", 1}, {"CurrencyName", "Dollar"}, {"ExchangeRate", 1.0}});
    AddRow("Currency", {{"CurrencyID", 2}, {"CurrencyName", "Euro"}, {"ExchangeRate", 1.5}});
    AddVendor(10001, "V-1", "Acme Supply", 1, "555-0100", "orders@acme.example");
    AddVendor(10002, "V-2", "Euro Parts", 2, "", "");
    AddVendor(10003, "V-3", "Idle Vendor", 1, "", "");
    AddRow("Item", {{"ItemID", 1}, {"ItemNo", "A-1"}, {"ItemDescription", "Widget"}});
    AddRow("Item", {{"ItemID", 2}, {"ItemNo", "B-2"}, {"ItemDescription", "Bracket"}});
    AddRow("Item", {{"ItemID", 3}, {"ItemNo", "C-3"}, {"ItemDescription", "Cable"}});
    AddVendorItem(1, "X-100", "Widget box", 10002, 1, 10.0, 8, 2, false);
    AddVendorItem(2, "x-200", "bracket single", 10001, 2, 1.0, 3, 1, false);
    AddVendorItem(3, "X-300", "Widget single", 10001, 1, 2.5, 1, 5, true);
    AddVendorItem(4, "Y-400", "Cable reel", 10002, 3, std::nullopt, 0, 3, false);
    AddRow("ItemCtl", {{"NextVItemID", 5}});
    RegisterVendorItemWindows(windows_);
    RegisterVendorWindows(windows_);
    RegisterItemWindows(windows_);
  }

  void AddVendor(int id, const char* number, const char* name, int currency, const char* phone, const char* mail) {
    AddRow("Vendor", {{"VendorID", id},
                      {"VendorNo", number},
                      {"VendorName", name},
                      {"CurrencyID", currency},
                      {"Phone", phone},
                      {"EMail", mail}});
  }
  void AddVendorItem(int id, const char* number, const char* description, int vendor, int item,
                     std::optional<double> cost, double qty, int preference, bool suspended) {
    AddRow("VendItem", {{"VItemID", id},
                        {"VItemNo", number},
                        {"VItemDescription", description},
                        {"VendorID", vendor},
                        {"ItemID", item},
                        {"VCost", cost ? platform::Variant(*cost) : platform::Variant::Null()},
                        {"VCostDate", cost ? platform::Variant::FromDateTime(platform::EncodeDate(2026, 3, 2))
                                           : platform::Variant::Null()},
                        {"QtyPerVItem", qty},
                        {"Preference", preference},
                        {"Suspended", suspended}});
  }
  // The stock lists the vendor item list drills down to.
  void RegisterStockStandIns() {
    windows_.AddList<items_testing::StockTotalsStandIn>(kStockTotalsForm);
    windows_.AddList<items_testing::StockHistoryStandIn>(kStockHistoryForm);
  }
};

// The vendor's item numbers a list shows, in its order (the list back on its first row).
inline std::vector<std::string> ListedNumbers(platform::TDataSet& rows) {
  std::vector<std::string> numbers;
  for (rows.First(); !rows.Eof(); rows.Next()) numbers.push_back(rows.FieldByName("VItemNo").AsString());
  rows.First();
  return numbers;
}

}  // namespace kestal::vendor_items_testing
