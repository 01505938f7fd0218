/*
 * Shows the stock balances with their item and warehouse names, sorted by item number or
 * description, and prints the same rows. TotalsQuery gives the SQL line by line, and the sort
 * commands exchange its ORDER BY line. The current row's two keys lead on to the history window.
 */
#include "app/inventory/stock/inv_totals_list.h"

#include <string>
#include <vector>

#include "app/inventory/inventory_fields.h"
#include "app/inventory/stock/stock_filter_boxes.h"
#include "app/kit/reports/report_design.h"

namespace kestal {
namespace {

constexpr char kByItemNo[] = "ORDER BY I.ItemNo, W.WarehouseName";
constexpr char kByDescription[] = "ORDER BY I.ItemDescription, W.WarehouseName";

std::vector<std::string> TotalsQuery() {
  return {
      "SELECT B.ItemID, B.WarehouseID, B.QtyOnHand, B.QtyShippedNotYetUpd, I.ItemNo, I.ItemDescription, "
      "W.WarehouseName",
      "FROM IBalance B", "LEFT OUTER JOIN Item I ON B.ItemID = I.ItemID",
      "LEFT OUTER JOIN Warehse W ON B.WarehouseID = W.WarehouseID", kByItemNo};
}

// The report's own query is the list's SQL as it stands (its order) under the list's filter.
ReportDesign TotalsReport() {
  return ReportDesign{.title = "Inventory Totals",
                      .columns = {{.field = "ItemNo", .width = 128},
                                  {.field = "ItemDescription", .width = 272},
                                  {.field = "WarehouseName", .width = 190},
                                  {.field = "QtyAvailable",
                                   .width = 100,
                                   .title = "Available",
                                   .alignment = platform::ReportAlignment::kRight}}};
}

}  // namespace

InvTotalsList::InvTotalsList(ApplicationContext& context)
    : QueryListWindow(context, "frmInvTotals", "Inventory Totals", TotalsQuery(), &StockBalanceFields()) {
  platform::GridColumn available = Column("QtyAvailable", 70, "Available");
  available.title_alignment = platform::taCenter;
  SetColumns({Column("ItemNo", 80), Column("ItemDescription", 220), Column("WarehouseName", 140), available});
  // The 4 is the place of the ORDER BY line in TotalsQuery, counted from 0; the first two literals
  // there join into one string. A line added or removed before it changes this number.
  SetSortOrders(4, {{"&Item no.", kByItemNo}, {"&Description", kByDescription}}, kByItemNo);
  SetKeyFields("ItemID;WarehouseID");
  SetVisibleRows(12);
  UseFilterDialog("Inventory Totals Filter", [](FilterDialog& filter) { AddWarehouseAndItemBoxes(filter); });
  UseRegisteredFind("frmItemsFind", "ItemID");
  history = AddDrillDown("&History", "frmInvHistory", {{"ItemID", "ItemID"}, {"WarehouseID", "WarehouseID"}});
  // Triggers the menu item, so Enter and the menu take the same path, access check included. The
  // member is read when the action runs.
  SetDefaultAction([this] { history->trigger(); });
  SetReport(TotalsReport);
}

}  // namespace kestal
