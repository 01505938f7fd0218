// What the sales order windows' tests share: a scratch company with two taxes (GST "G" 5%, PST
// "P" 8%), a home and a foreign currency (rate 3), customers (taxed, exempt, suspended, foreign),
// items with tax codes, a carrier, the windows registered as the program registers them, and
// orders written straight into the tables.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/inventory/item_picker/item_search.h"
#include "app/kit/registry/kit_test_support.h"
#include "app/kit/registry/window_opener.h"
#include "app/salesorders/orders/sales_order_fields.h"
#include "app/salesorders/orders/sales_order_window.h"
#include "platform/dataset/variant.h"
#include "platform/locale/number_format.h"
#include "platform/ui/application.h"
#include "platform/ui/modal.h"
#include "platform/ui/qt_environment_test_support.h"

namespace kestal::salesorders_testing {

using kit_testing::ShowActive;

// Tests fill this in place, in the order of the fields: {kWidget, 10, 10.00, "G"} is ten widgets
// at 10.00 with nothing shipped. A new field belongs at the end with a default, or existing lists
// would put their values in the wrong fields.
struct OrderLine {
  int32_t item;
  double quantity;
  double price;
  std::string codes;
  // Copied to `QtyShipped` alone. WriteOrder adds no shipment row, so a test that needs a posted
  // shipment has to write that row as well.
  double shipped = 0;
};

class SalesOrdersTest : public kit_testing::WindowTest {
 protected:
  static constexpr int32_t kTaxed = 100, kExempt = 101, kSuspended = 102, kForeign = 103;
  static constexpr int32_t kWidget = 10, kGadget = 11, kHItem = 12, kXItem = 13, kOldItem = 14;
  static constexpr int32_t kAlpine = 1;

  // The base class is built first, so the context and its tables are there when this body runs.
  // Registration comes before any test can call Make, which finds the window by its form name.
  explicit SalesOrdersTest(const kit_testing::CompanyValues& company_values = {})
      : kit_testing::WindowTest(company_values) {
    RegisterItemPicker(windows_);
    RegisterSalesOrderWindow(windows_);
    // The context keeps the address of a member of this fixture, so the registry must outlive the
    // windows that reach it through the context.
    context_->windows = &windows_;
    // Customer gives its rows tax ids 1 and 2, and WriteOrder repeats the ids, codes and rates of
    // these two rows in the order header. A change to a rate or code here has to be made there
    // too.
    AddRow("Tax", {{"TaxID", 1}, {"TaxName", "GST"}, {"Rate", 5.0}, {"TaxCode", "G"}, {"TaxDescription", "GST"}});
    AddRow("Tax", {{"TaxID", 2}, {"TaxName", "PST"}, {"Rate", 8.0}, {"TaxCode", "P"}, {"TaxDescription", "PST"}});
    AddRow("Currency", {{"CurrencyID", 1}, {"CurrencyName", "Dollars"}, {"ExchangeRate", 1.0}});
    AddRow("Currency", {{"CurrencyID", 2}, {"CurrencyName", "Pesos"}, {"ExchangeRate", 3.0}});
    Customer(kTaxed, "C100", "Taxed Ltd", {});
    // The exemption numbers are not among the defaults in Customer, so they are appended. The
    // suspended flag and the currency of the next two customers replace a default instead.
    Customer(kExempt, "C101", "Exempt Inc", {{"Tax1ExemptionNo", "E1"}, {"Tax2ExemptionNo", "E2"}});
    Customer(kSuspended, "C102", "Gone Co", {{"Suspended", true}});
    Customer(kForeign, "C103", "Abroad SA", {{"CurrencyID", 2}});
    Item(kWidget, "A100", "Widget", 10.00, "G");
    // This item carries both tax codes. The next two carry "H" and "X", which match neither tax
    // row above.
    Item(kGadget, "A200", "Gadget", 20.00, "GP");
    Item(kHItem, "A300", "Hinge", 1.00, "H");
    Item(kXItem, "A400", "Xylo", 1.00, "X");
    // Written without the Item helper, which sets `Suspended` to false and takes no overriding
    // values. This row therefore has no price, tax codes or back-order flag.
    AddRow("Item", {{"ItemID", kOldItem}, {"ItemNo", "Z900"}, {"ItemDescription", "Old"}, {"Suspended", true}});
    AddRow("Carrier", {{"CarrierID", kAlpine}, {"CarrierName", "Alpine"}});
  }
  // Members are destroyed after this body and the base class after them, so leaving the call to
  // the base destructor would free the windows when `windows_` was already gone.
  ~SalesOrdersTest() override { FreeWindows(); }  // before the registry the windows use

  // Starts from a plain customer and lays `more` over it. A field already present is overwritten,
  // and one not present is added, so `more` {"CurrencyID", 2} turns the default 1 into 2 without
  // giving the row the same field twice.
  void Customer(int32_t id, const std::string& number, const std::string& name, kit_testing::CompanyValues more) {
    kit_testing::CompanyValues values = {{"CustomerID", id},
                                         {"CustomerNo", number},
                                         {"CustomerName", name},
                                         {"Tax1ID", 1},
                                         {"Tax2ID", 2},
                                         {"CurrencyID", 1},
                                         {"Suspended", false},
                                         {"AllowBackorders", true},
                                         {"AddressLine1", "1 Main St"},
                                         {"City", "Ottawa"}};
    for (auto& value : more) {
      bool replaced = false;
      for (auto& given : values) {
        if (given.first == value.first) {
          given.second = value.second;
          replaced = true;
        }
      }
      if (!replaced) values.push_back(value);
    }
    AddRow("Customer", values);
  }
  void Item(int32_t id, const std::string& number, const std::string& description, double price,
            const std::string& codes) {
    // Currency is counted in ten-thousandths, and the cast drops the fraction, so the half added
    // first rounds to the nearest unit: 10.00 becomes 100000.5 and then 100000. This rounding
    // holds for prices of zero or more.
    AddRow("Item",
           {{"ItemID", id},
            {"ItemNo", number},
            {"ItemDescription", description},
            {"UnitPrice", platform::Variant::FromCurrency(static_cast<platform::Currency>(price * 10000 + 0.5))},
            {"TaxCodes", codes},
            {"Suspended", false},
            {"Backorderable", true}});
  }

  // An order written straight into the tables, its lines numbered 1, 2, ...
  void WriteOrder(int32_t id, const std::string& number, int32_t customer, const std::vector<OrderLine>& lines,
                  int shipments = 0, int status = 2) {
    // The header carries both taxes whoever the customer is, so an order written here for the
    // exempt customer still has the rates 5 and 8. The default status 2 is the one the quantity
    // available and backorder queries select.
    AddRow("SOrder", {{"OrderID", id},
                      {"OrderNo", number},
                      {"CustomerID", customer},
                      {"OrderStatus", status},
                      {"FrtPaymentMethod", 1},
                      {"PkSlipPrinted", false},
                      {"Tax1ID", 1},
                      {"Tax1Code", "G"},
                      {"Tax1Rate", 5.0},
                      {"Tax2ID", 2},
                      {"Tax2Code", "P"},
                      {"Tax2Rate", 8.0},
                      {"NumberOfShipments", shipments}});
    int32_t seq = 0;
    for (const OrderLine& line : lines) {
      // Lines stay uncompleted even when `shipped` equals the quantity; a test of a completed line
      // has to change the row afterwards.
      AddRow("SOrdDet",
             {{"OrderID", id},
              {"Seq", ++seq},
              {"ItemID", line.item},
              {"QtyOrdered", line.quantity},
              {"QtyShipped", line.shipped},
              {"Completed", false},
              {"UnitPrice", platform::Variant::FromCurrency(static_cast<platform::Currency>(line.price * 10000 + 0.5))},
              {"TaxCodes", line.codes}});
    }
  }

  // The window as the list makes it: through the window registry, by its form name.
  SalesOrderWindow& Make() { return dynamic_cast<SalesOrderWindow&>(MakeEntryWindow(*context_, kSalesOrderForm)); }
  // Puts the window into a new record before it is shown.
  SalesOrderWindow& New() {
    SalesOrderWindow& entry = Make();
    entry.Insert();
    ShowActive(entry);
    return entry;
  }
  SalesOrderWindow& Open(int32_t id) {
    SalesOrderWindow& entry = Make();
    // EXPECT_TRUE records a missing order as a failure but does not stop, so the window is still
    // shown and returned. The ASSERT macros cannot be used here, since they need a function that
    // returns void.
    EXPECT_TRUE(entry.LocateKey(platform::Variant(id)));
    ShowActive(entry);
    return entry;
  }
  // Goes through the window's own lines table, unlike WriteOrder, so what the window does on a
  // change of field or on Post takes part. The quantity is set before the item, so it is already
  // in the record when the item changes.
  static void AddLine(SalesOrderWindow& entry, int32_t item, double quantity) {
    cairn::TCairnTable& lines = *entry.Lines();
    lines.Append();
    lines.FieldByName("QtyOrdered").SetAsFloat(quantity);
    lines.FieldByName("ItemID").SetAsInteger(item);
    lines.Post();
  }
  // Gives header fields as text for comparison. A null reads "<null>", which keeps it apart from a
  // zero, a currency value of 1234.5 reads "1,234.50", and other types keep their own text.
  static std::string Money(const SalesOrderWindow& entry, const char* field) {
    const platform::TField& value = entry.Header().FieldByName(field);
    if (value.IsNull()) return "<null>";
    if (value.DataType() != platform::ftCurrency) return value.AsString();
    return platform::FormatFloat("#,##0.00", static_cast<double>(platform::CurrencyToFloat(value.AsCurrency())));
  }

  // The named fields of each row, "|"-joined.
  std::vector<std::string> Stored(std::string_view table, const std::vector<std::string>& fields) const {
    // Rows keep the order in which Rows returns them, and fields the order asked for: `Seq` 1 and
    // `ItemID` 10 come out as "1|10".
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

}  // namespace kestal::salesorders_testing
