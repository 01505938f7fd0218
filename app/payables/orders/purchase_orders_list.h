// The purchase orders list ("frmPurchaseOrders", "Purchase Orders"), its filter ("Purchase Orders
// Filter"), its find dialog ("Find Purchase Order"), its report ("Purchase Orders") and the order
// picker ("frmPurchaseOrderSearch", "Order") that inventory receipts choose an order on order in.
//
// The list shows every order, newest first, or by requested receipt date or number. Its views are
// "&Outstanding" (Ctrl+O: the orders on order) and "&Work Sheets" (Ctrl+W), one at a time; the
// filter chooses a vendor and a warehouse, and the filter text is always rebuilt whole from the
// filter and the view: "(VendorID = 7) AND (WarehouseID = 2) AND (OrderStatus = 2)". Every opening
// from the menu starts with all orders, unfiltered. New, Edit and Copy open the order window through
// the window registry. Delete asks "Delete order '<no.>'?", then in one transaction under the
// order's record lock reads it afresh, refuses an order a receipt names ("Unable to delete order
// ..."), and removes the order with its lines; a refusal, a failure or a kill leaves both whole.
// "&Vendor" opens the vendor's window after the access check for vendors; "Re&ceipt(s)" opens the
// receipts list on the order's receipts, by its key (two orders may share a number), offered only
// for an order a receipt names; "Phone" and "E-Mail" dial and write to the vendor. The print
// commands hand the current order (by its key), or nothing for every unprinted order on order, to
// the print dialog registered as "frmPurchaseOrdersPrint" (disabled while none is); a run that
// ended with OK reads the rows again.
#pragma once

#include <string>

#include "app/kit/lists/order_list_window.h"
#include "app/kit/lists/order_picker.h"
#include "app/kit/registry/window_opener.h"
#include "app/kit/reports/report_design.h"

namespace kestal {

class PurchaseOrdersList : public OrderListWindow {
  Q_OBJECT

 public:
  explicit PurchaseOrdersList(ApplicationContext& context);

  // "Re&ceipt(s)": the receipts of the current order.
  void OpenReceipts();
  // The print commands: the current order, or every unprinted order on order.
  void PrintSelected();
  void PrintAllUnprinted();
  void RefreshOnOpen() override;

  platform::MenuItem* mnuReceipts = nullptr;
  platform::MenuItem* mnuPrintSelected = nullptr;
  platform::MenuItem* mnuPrintAll = nullptr;

 private:
  // The print commands are offered while a print dialog is registered.
  void EnablePrinting();
  // The print dialog shown with `arguments`; the rows read again after OK.
  void RunPrintDialog(const WindowArguments& arguments);
};

// The list's report: its rows as the list shows them, with the total of the amounts.
ReportDesign PurchaseOrdersReport();

// Registers the list (kPurchaseOrdersForm) and the picker ("frmPurchaseOrderSearch").
void RegisterPurchaseOrdersList(WindowRegistry& windows);

}  // namespace kestal
