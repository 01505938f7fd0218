// The receipt window ("Inventory Receipt", form "frmInvReceipt"): the goods received against one
// purchase order, one line per line of the order.
//
// Opened from the receipts list through the window registry, for a new receipt
// (EntryWindow::Insert) or a stored one (EntryWindow::LocateKey with its ReceiptID). A new
// receipt draws its key and number from `ItemCtl` once (the engine's error ends the insert when
// another copy holds the row): a key no receipt and no receipt line holds yet, the number in
// 1001..10,000,000. It is dated today, unposted, in the company's default period.
//
// The order is typed by its number or picked in payables' purchase-order picker (by form name;
// the button is disabled while payables registers none). A typed number is refused when no order
// has it ("Order not found"), when two orders have it (the picker tells them apart), and when
// the order is a work sheet, completed or cancelled. Taking up an order, in one transaction:
// the order's record lock is taken (refused: "Order '<no.>' cannot be updated at this time..."),
// the lines are put in place of the receipt's (ReceiptFromOrder, receipt_records.h), the receipt
// takes the order's vendor, warehouse, number and key, and these are written to its stored row (a
// new receipt's row is written then, with what the header holds; a key another receipt took
// meanwhile is refused with "Key already exists"), and the claims of the order taken and of the
// order left are counted: a take of core/document_take.h. So a stored receipt's header always
// names the order of its lines. The order left is counted afterwards when another user holds it;
// a failure there is shown, and the next count of that order mends it.
//
// A window of a document taken from an order (app/kit/documents/order_window_parts.h): lines are
// neither added nor deleted by the user; their quantities, unit costs and descriptions are typed. Cancel puts back, in
// one transaction, the lines as they were, the header's stored order (a new receipt's row is deleted) and the claims of
// both orders (a failure on the order shown first keeps the window open with "Original order '<no.>' cannot be reset at
// this time..."). Saving checks the required fields, the ledger period, then that the receipt has lines ("Items have
// not been entered", the grid focused), and writes the rest of the header. A posted receipt is read-only.
#pragma once

#include "app/kit/documents/order_window_parts.h"
#include "app/kit/registry/window_opener.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_grid.h"

namespace kestal {

class ReceiptWindow : public OrderTakeWindow {
  Q_OBJECT

 public:
  explicit ReceiptWindow(ApplicationContext& context);

  platform::DBEdit* editReceiptNo = nullptr;
  platform::Edit* editWarehouse = nullptr;
  platform::Edit* editStatus = nullptr;

 private:
  void CheckOrderGiven();
  void ShowOrder();
};

// Registers the window under "frmInvReceipt": each make gives a new window (freed when closed).
void RegisterReceiptWindow(WindowRegistry& windows);

}  // namespace kestal
