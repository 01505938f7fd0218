// The inventory history ("Inventory History"): every posted stock movement, newest period first
// (year, period, date and key, all descending), read-only.
//
// Each row shows its period as "<period>/<year>", its date, the item's number and description,
// the type as its text ("Adjust", "Sale", "PO Receipt", "Mfg Receipt", "Usage"; any other code
// empty), quantity, unit cost, the warehouse's name and the movement's own description.
//
// The filter ("Inventory History Filter") chooses a warehouse, an item (its number typed, or its
// description chosen), a transaction type ("Adjustments", "Sales", "PO Receipts") and a year
// (0 to 2050) and period (1 to 12), each with "All" ticked at first. Unticking the year's "All"
// puts in the company's fiscal year, or 1997 while it has none; unticking the period's puts in
// 1. A year or period is taken as a whole number within its bounds and anything else is refused
// with the box focused, so what is typed never becomes part of the filter text. Its keys
// "ItemID" and "WarehouseID" are what the drill-downs of the item lists, the totals and the
// physical count set.
//
// Source (also Enter and a double-click) opens the document a movement comes from, by form
// name, after the access check of that document's own function: an adjustment
// ("frmInvAdjustment", "InvAdjustments"), a receivables invoice ("frmARInvoice", "ARInvoices")
// or a receipt ("frmInvReceipt", "InvReceipts"); the other types open nothing. The history has
// no Find. Its report is printed across the page.
#pragma once

#include "app/kit/lists/list_window.h"
#include "platform/ui/menus.h"

namespace kestal {

class InvHistoryList : public ListWindow {
  Q_OBJECT

 public:
  explicit InvHistoryList(ApplicationContext& context);

  // Opens the current row's document (see the file comment).
  void Source();
  // Opened from its command when it exists: the table is read anew.
  void RefreshOnOpen() override { Refresh(); }

  platform::MenuItem* source = nullptr;
};

}  // namespace kestal
