// What the purchase order windows' tests share: a scratch company with three vendors (one
// suspended), two warehouses, a carrier, vendor items of two vendors, the windows registered as
// the program registers them (the vendor item picker by a stand-in under its form name), and
// orders written straight into the tables.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/kit/lists/picker.h"
#include "app/kit/registry/kit_test_support.h"
#include "app/kit/registry/window_arguments.h"
#include "app/kit/registry/window_opener.h"
#include "app/payables/orders/purchase_order_fields.h"
#include "app/payables/orders/purchase_order_window.h"
#include "app/payables/orders/purchase_orders_list.h"
#include "app/payables/purchase_order_rules.h"
#include "platform/dataset/variant.h"
#include "platform/locale/date_calendar.h"
#include "platform/locale/number_format.h"
#include "platform/ui/application.h"
#include "platform/ui/modal.h"

namespace kestal::purchase_orders_testing {

using kit_testing::ShowActive;
using platform::Variant;

// The vendor item picker as the order window reaches it: by form name, handed the vendor it lists
// the items of and its caption before each choice.
class VendorItemPickerStandIn : public Picker, public TakesArguments {
 public:
  explicit VendorItemPickerStandIn(ApplicationContext& context)
      : Picker(context, kVendorItemSearchForm, "Vendor Items", "VendItem", nullptr, "VItemID", "") {
    SetColumns({Column("VItemNo", 80), Column("VItemDescription", 200)});
  }
  // Only keeps what it is handed; the caption and the filter are set by ChooseAgain, so the
  // arguments must come before each choice.
  void TakeArguments(const WindowArguments& arguments) override {
    vendor_ = arguments.Get("VendorID").AsInteger();
    caption_ = arguments.Get("Caption").AsString();
  }
  // One picker serves several choices, so what an earlier one left must be replaced: the rows are
  // read again if it was used before, then the caption and the vendor filter are set from the
  // latest arguments. With no field named, the choice is made on the key field.
  bool ChooseAgain(std::string_view field, Variant& key, bool used_before) override {
    if (used_before) ReadAfresh();
    SetCaption(caption_);
    if (vendor_ != 0) {
      Table().SetFilterText("VendorID = " + std::to_string(vendor_));
      Table().SetFiltered(true);
    }
    return Choose(field.empty() ? KeyField() : field, key);
  }
  // -1 until arguments are taken, a vendor none of the fixture's items has.
  int32_t vendor_ = -1;
  std::string caption_;
};

// The defaults describe a line with nothing received. Received and completed are separate: {kTen,
// 5, 10.00, 5} is received in full, yet its completed mark stays false.
struct OrderLine {
  int32_t item;
  double quantity;
  double cost;
  double received = 0;
  bool completed = false;
};

// Tests get their windows from Make, New and Open and put data in by WriteOrder, which goes past
// the windows, or by AddLine, which goes through one. Stored and Amount then read back what the
// tables or the window hold.
class PurchaseOrdersTest : public kit_testing::WindowTest {
 protected:
  // These are the keys the constructor writes its rows under, so filter texts in the tests may
  // spell them as numbers: kAcme is the 1 in "(VendorID = 1)". kGone and kOldItem are the
  // suspended vendor and item.
  static constexpr int32_t kAcme = 1, kBolt = 2, kGone = 3;
  static constexpr int32_t kMain = 1, kNorth = 2;
  static constexpr int32_t kThird = 10, kTen = 11, kOldItem = 12, kBoltItem = 20;

  PurchaseOrdersTest() {
    RegisterPurchaseOrderWindow(windows_);
    RegisterPurchaseOrdersList(windows_);
    windows_.AddPicker<VendorItemPickerStandIn>(kVendorItemSearchForm);
    // The windows are found through the context, which holds only a pointer to the fixture's
    // registry.
    context_->windows = &windows_;
    AddRow("Vendor", {{"VendorID", kAcme},
                      {"VendorNo", "V-100"},
                      {"VendorName", "Acme Fasteners"},
                      {"AddressLine1", "12 Harbour Road"},
                      {"City", "Portsmouth"},
                      {"Phone", "555-0101"},
                      {"EMail", "orders@acme.example"},
                      {"Suspended", false}});
    AddRow("Vendor", {{"VendorID", kBolt}, {"VendorNo", "V-200"}, {"VendorName", "Bolt & Nut"}, {"Suspended", false}});
    AddRow("Vendor", {{"VendorID", kGone}, {"VendorNo", "V-300"}, {"VendorName", "Gone Co"}, {"Suspended", true}});
    AddRow("Warehse", {{"WarehouseID", kMain}, {"WarehouseName", "Main"}});
    AddRow("Warehse", {{"WarehouseID", kNorth}, {"WarehouseName", "North"}});
    AddRow("Carrier", {{"CarrierID", 1}, {"CarrierName", "Alpine"}});
    // The cost has four decimals so that rounding shows: 3 at 0.3333 make 0.9999, which a line
    // holds as 1.00.
    VendorItem(kThird, "AF-1", "Anchor third", kAcme, 0.3333);
    VendorItem(kTen, "AF-2", "Anchor ten", kAcme, 10.00);
    VendorItem(kOldItem, "AF-9", "Old anchor", kAcme, 1.00, true);
    VendorItem(kBoltItem, "BN-1", "Bolt", kBolt, 2.00);
  }
  ~PurchaseOrdersTest() override { FreeWindows(); }  // before the registry the windows use

  static Variant Money(double amount) {
    // Currency counts ten-thousandths, and the cast cuts off the fraction. The half added first,
    // away from zero, makes it round: 0.3333 becomes 3333.5 and then 3333, even if the product
    // came out just under 3333.
    return Variant::FromCurrency(static_cast<platform::Currency>(amount * 10000 + (amount < 0 ? -0.5 : 0.5)));
  }
  void VendorItem(int32_t id, const std::string& number, const std::string& description, int32_t vendor, double cost,
                  bool suspended = false) {
    AddRow("VendItem", {{"VItemID", id},
                        {"VItemNo", number},
                        {"VItemDescription", description},
                        {"VendorID", vendor},
                        {"VCost", Money(cost)},
                        {"QtyPerVItem", 1.0},
                        {"Suspended", suspended}});
  }

  // An order written straight into the tables, its lines numbered 1, 2, ...
  void WriteOrder(int32_t id, const std::string& number, int32_t vendor, const std::vector<OrderLine>& lines,
                  int receipts = 0, int status = 2, bool printed = false) {
    // Nothing is checked here: status, receipts and printed mark are stored as given, so a test
    // can set up an order with a receipt count and no receipt. Warehouse and date are the same for
    // every order; a test that needs others edits the row afterwards.
    AddRow("POrder", {{"OrderID", id},
                      {"PurchaseOrderNo", number},
                      {"VendorID", vendor},
                      {"WarehouseID", kMain},
                      {"OrderStatus", status},
                      {"FrtPaymentMethod", 1},
                      {"Printed", printed},
                      {"OrderDate", Variant::FromDateTime(platform::Date())},
                      {"NumberOfReceipts", receipts},
                      {"OrderAmount", Variant::FromCurrency(AmountOf(lines))}});
    int32_t seq = 0;
    for (const OrderLine& line : lines) {
      AddRow("POrdDet", {{"OrderID", id},
                         {"Seq", ++seq},
                         {"VItemID", line.item},
                         {"QtyOrdered", line.quantity},
                         {"QtyReceived", line.received},
                         {"Completed", line.completed},
                         {"UnitCost", Money(line.cost)}});
    }
  }

  // The sum of the lines' extensions, as a saved order holds it.
  static platform::Currency AmountOf(const std::vector<OrderLine>& lines) {
    // Uses the program's own rules, with the cost rounded as it is stored, so that the header
    // agrees with its lines: 2 at 10.00 and 3 at 0.3333 give 20.00 + 1.00 = 21.00. An order
    // without lines has no amount by those rules and is stored as 0.
    std::vector<std::optional<platform::Currency>> amounts;
    for (const OrderLine& line : lines)
      amounts.push_back(PurchaseLineAmount(line.quantity, Money(line.cost).AsCurrency()));
    return PurchaseOrderAmount(amounts).value_or(0);
  }

  // The window as the list makes it: through the window registry, by its form name.
  PurchaseOrderWindow& Make() {
    return dynamic_cast<PurchaseOrderWindow&>(MakeEntryWindow(*context_, kPurchaseOrderForm));
  }
  // Returns the window with a new order still being entered and not yet saved.
  PurchaseOrderWindow& New() {
    PurchaseOrderWindow& entry = Make();
    entry.Insert();
    ShowActive(entry);
    return entry;
  }
  // A key that is not found fails the test but does not stop it; the window is shown all the same.
  PurchaseOrderWindow& Open(int32_t id) {
    PurchaseOrderWindow& entry = Make();
    EXPECT_TRUE(entry.LocateKey(Variant(id)));
    ShowActive(entry);
    return entry;
  }
  static void AddLine(PurchaseOrderWindow& entry, int32_t item, double quantity) {
    // The line goes into the window's own lines table, not in by AddRow. Only quantity and item
    // are given; order, sequence and cost are not set here.
    cairn::TCairnTable& lines = *entry.Lines();
    lines.Append();
    lines.FieldByName("QtyOrdered").SetAsFloat(quantity);
    lines.FieldByName("VItemID").SetAsInteger(item);
    lines.Post();
  }
  static std::string Amount(const PurchaseOrderWindow& entry) {
    const platform::TField& value = entry.Header().FieldByName("OrderAmount");
    // An order with no amount is told apart from one of zero. Otherwise all four decimals are
    // shown, so an amount not rounded to the cent would be noticed.
    if (value.IsNull()) return "<null>";
    return platform::FormatFloat("#,##0.0000", static_cast<double>(platform::CurrencyToFloat(value.AsCurrency())));
  }

  // The named fields of each row, "|"-joined.
  std::vector<std::string> Stored(std::string_view table, const std::vector<std::string>& fields) const {
    // The fields come in the order asked for: {"OrderID", "Seq"} gives "2|1" for the first line of
    // order 2.
    std::vector<std::string> rows;
    for (auto& row : Rows(table, fields)) {
      std::string text;
      for (const std::string& field : fields) text += (text.empty() ? "" : "|") + row[field];
      rows.push_back(text);
    }
    return rows;
  }

  WindowRegistry windows_;
};

}  // namespace kestal::purchase_orders_testing
