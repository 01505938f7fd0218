// The company the item windows' tests work in: a few ledger accounts, item types and items, the
// company's default accounts, the item windows registered with the ledger's account list and the
// item type list their buttons open, and stand-ins for the stock lists the item list drills down
// to (the totals sharing the item find).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/inventory/inventory_fields.h"
#include "app/inventory/item_picker/items_find.h"
#include "app/inventory/item_types/item_type_windows.h"
#include "app/inventory/items/items_list.h"
#include "app/kit/lists/filter_dialog.h"
#include "app/kit/lists/list_window.h"
#include "app/kit/registry/kit_test_support.h"
#include "app/kit/registry/window_opener.h"
#include "app/ledger/accounts/account_windows.h"
#include "platform/ui/application.h"
#include "platform/ui/modal.h"

namespace kestal::items_testing {

using kit_testing::SaveRefusal;
using kit_testing::ShowActive;
using kit_testing::ShownBy;

inline std::string ItemNotFound(const std::string& typed) { return "Item no. '" + typed + "' not found"; }

// What the stock lists offer the item list: a filter dialog whose item is set by the key
// "ItemID" and, for the totals, the shared item find.
class StockListStandIn : public ListWindow {
 public:
  StockListStandIn(ApplicationContext& context, std::string_view form, std::string title, std::string_view table,
                   const FieldList& fields)
      : ListWindow(context, form, std::move(title), table, &fields) {
    SetColumns({Column("ItemNo", 80), Column("WarehouseID", 60)});
    SetKeyFields(std::string(table) == "IBalance" ? "ItemID;WarehouseID" : "IHistID");
    SetReadOnly();
    UseFilterDialog(Title() + " Filter", [](FilterDialog& filter) {
      filter.AddNumberNameBox("Item no.:", "ItemID", ItemLookups(), ItemNotFound);
    });
  }
};
class StockTotalsStandIn : public StockListStandIn {
 public:
  explicit StockTotalsStandIn(ApplicationContext& context)
      : StockListStandIn(context, kStockTotalsForm, "Inventory Totals", "IBalance", StockBalanceFields()) {
    UseItemsFind(*this);
  }
};
class StockHistoryStandIn : public StockListStandIn {
 public:
  explicit StockHistoryStandIn(ApplicationContext& context)
      : StockListStandIn(context, kStockHistoryForm, "Inventory History", "IHist", StockHistoryFields()) {}
};

// Accounts 1 "4000" Sales, 2 "5000" Cost of Sales, 3 "1200" Inventory (the company's defaults)
// and 4 "4100", 5 "5100", 6 "1300"; item types 1 "Widgets", 2 "Labor", 3 "Brackets"; items 10001
// "A-1" Widget Large (type 1), 10002 "B-7" Bracket (type 3, suspended), 10003 "1002" Labor
// (type 2), 10004 "10001" Widget Small (type 1).
class ItemsTest : public kit_testing::RecordWindowsTest<ItemsList, ItemWindow> {
 protected:
  ItemsTest()
      : RecordWindowsTest(kItemsForm, "Item", "ItemID",
                          {{"DfltSalesGLAccountID", 1}, {"DfltCOGSGLAccountID", 2}, {"DfltInventoryGLAccountID", 3}}) {
    const std::pair<const char*, const char*> accounts[] = {{"4000", "Sales"},   {"5000", "Cost of Sales"},
                                                            {"1200", "Stock"},   {"4100", "Other Sales"},
                                                            {"5100", "Freight"}, {"1300", "Stock Elsewhere"}};
    int id = 0;
    for (const auto& [number, name] : accounts) {
      AddRow("GLAccnt", {{"GLAccountID", ++id}, {"GLAccount", number}, {"AccountName", name}, {"AccountType", 1}});
    }
    const char* types[] = {"Widgets", "Labor", "Brackets"};
    for (int type = 1; type <= 3; ++type) {
      AddRow("ItemType",
             {{"ItemTypeID", type}, {"TypeName", types[type - 1]}, {"Inventory", type != 2}, {"CostingMethod", 1}});
    }
    AddItem(10001, "A-1", "Widget Large", 1);
    AddItem(10002, "B-7", "Bracket", 3, true);
    AddItem(10003, "1002", "Labor", 2);
    AddItem(10004, "10001", "Widget Small", 1);
    RegisterItemWindows(windows_);
    RegisterAccountWindows(windows_);
    RegisterItemTypeWindows(windows_);
  }

  void AddItem(int id, const std::string& number, const std::string& description, int type, bool suspended = false) {
    AddRow("Item", {{"ItemID", id},
                    {"ItemNo", number},
                    {"ItemDescription", description},
                    {"ItemTypeID", type},
                    {"SalesGLAccountID", 1},
                    {"COGSGLAccountID", 2},
                    {"InventoryGLAccountID", 3},
                    {"UnitPrice", 12.5},
                    {"WgtAvgCost", 7.25},
                    {"StandardCost", 7.0},
                    {"TaxCodes", "PG"},
                    {"Suspended", suspended},
                    {"Backorderable", true},
                    {"UnitWgtGross", 2.5}});
  }
  // The stock lists the item list drills down to.
  void RegisterStockStandIns() {
    windows_.AddList<StockTotalsStandIn>(kStockTotalsForm);
    windows_.AddList<StockHistoryStandIn>(kStockHistoryForm);
  }
};

}  // namespace kestal::items_testing
