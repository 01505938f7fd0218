/*
 * Ties the form name of each stock list to its window class, so openers need just the name.
 */
#include "app/inventory/stock/stock_windows.h"

#include "app/inventory/stock/inv_history_list.h"
#include "app/inventory/stock/inv_totals_list.h"

namespace kestal {

void RegisterStockWindows(WindowRegistry& windows) {
  windows.AddList<InvTotalsList>("frmInvTotals");
  windows.AddList<InvHistoryList>("frmInvHistory");
}

}  // namespace kestal
