// The purchase order window ("frmPurchaseOrder", "Purchase Order"): enters and changes an order to
// a vendor, an order window of the kit (app/kit/documents/order_window_parts.h) with the vendor's address under
// its vendor. The orders list makes it through the window registry for New, Edit and Copy.
//
// What must stay true:
//   - The order's amount is counted afresh from its stored lines
//     (app/payables/purchase_order_rules.h) after every line stored or deleted and again before the
//     order is saved, never kept step by step.
//   - Every line names a vendor item of the order's vendor: the lines' drop-down lists only that
//     vendor's items, the picker ("frmVendorItemSearch") is handed the vendor, an item of another
//     vendor is refused ("Vendor Item '<no>' belongs to another vendor"), the first item of an
//     order without a vendor gives the order its vendor, and the vendor does not change while the
//     order has lines.
//   - An order's receipts fix it (app/payables/purchase_order_rules.h): while a receipt names it,
//     lines are neither added nor deleted, no line's vendor item, nor the vendor, the warehouse or
//     the number change, and the status only becomes "On Order" or "Completed". The count is read
//     when the order enters edit mode, under its record lock.
//   - Cancel puts every line back as it was before the first change, except what was received: a
//     receipt another copy posted meanwhile keeps its quantities.
//   - An order number is one order's: saving a number another order holds is refused ("Order no.
//     already exists"), so a receipt typed by number never finds the wrong order.
//
// A new order draws its key and number from `ItemCtl` once (another copy holding the table stops
// it with the engine's error); it is dated today, due tomorrow, "On Order", not printed, for the
// first warehouse. A copy takes the vendor, warehouse, carrier, freight, ordered-by and comments
// (a work sheet's copy stays a work sheet) and the lines with their numbers, quantities, items,
// costs and override descriptions, nothing received.
//
// The save checks, in order: a vendor; a freight payment method; lines ("Vendor Items have not been
// entered"); the vendor, the warehouse and the carrier still there; the order number and the
// warehouse present; the number unused.
#pragma once

#include <cstdint>

#include "app/kit/documents/order_window_parts.h"
#include "app/kit/registry/window_opener.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_grid.h"

namespace kestal {

class PurchaseOrderWindow : public OrderWindow {
  Q_OBJECT

 public:
  explicit PurchaseOrderWindow(ApplicationContext& context);

  platform::DBEdit* editRequestedReceiptDate = nullptr;
  platform::SpeedButton* btnRequestedReceiptDate = nullptr;
  platform::DBEdit* editOrderedBy = nullptr;
  platform::DBLookupComboBox* cboWarehouse = nullptr;
  platform::DBMemo* memoComments = nullptr;

 private:
  void LayOutHeader();
  void ValidateItem(const platform::TField& item);
  void ItemChosen();
  void CheckLine();
  void RecountAmount();
  void NarrowItemsToVendor();
  WindowArguments ItemPickerArguments();
  void ShowOrder();

  // The warehouse of a fixed order, as read when it entered edit mode: a control may write the
  // same value back.
  int32_t held_warehouse_ = 0;
  int32_t last_seq_ = 0;  // the largest line number this window gave or saw: numbers are not reused
};

// Registers the order window under "frmPurchaseOrder": each make gives a new window.
void RegisterPurchaseOrderWindow(WindowRegistry& windows);

}  // namespace kestal
