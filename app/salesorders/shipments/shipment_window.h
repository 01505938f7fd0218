// The shipment window ("Shipment", form "frmShipment"): what leaves the warehouse against one
// sales order, one line per line of the order.
//
// Opened from the shipments list through the window registry, for a new shipment
// (EntryWindow::Insert) or a stored one (EntryWindow::LocateKey with its ShipmentID). A new
// shipment draws its key from `ARInvCtl`.`NextShipmentID` (a key no shipment and no shipment line
// holds yet; refused with receivables' busy message while another copy keeps the table); it is
// dated today, unposted, its bill of lading unprinted, in the company's default period, and
// shipped from the first warehouse by name.
//
// The order is typed by its number or picked in the open-order picker ("frmSalesOrderSearch"). A
// typed number is refused when no order has it ("Order not found"), when two orders have it (the
// picker tells them apart), and when the order is a quote, completed or cancelled ("Order '<no.>'
// status is 'Quote'...\rEnter a different order no. or press Esc to undo"). Taking up an order is a
// take of app/kit/core/document_take.h, in one transaction: the order's record lock ("Order '<no.>'
// cannot be updated at this time..."), the lines put in place of the shipment's with what each
// order line still has to ship (app/salesorders/shipment_lines.h), the order's customer, carrier
// (none when the order has none), freight payment method, description and number, and the claims
// of the order taken and of the order left counted. The order left is counted afterwards when
// another user holds it; when that fails too, the count is offered again behind a Retry/Cancel
// prompt, and a cancelled prompt is shown as the warning.
//
// A window of a document taken from an order (app/kit/documents/order_window_parts.h): lines are
// neither added nor deleted by the user; their quantities, unit prices and override descriptions
// are typed. A quantity above what is left to ship on its order line (after the
// posted shipments and the order's other unposted ones) is asked about before the line is stored.
// Cancel puts back the lines, the header's order and both claims. Saving checks the required fields
// and the ledger period, then the freight payment method ("Field 'Freight Payment Method' must have
// a value"), the lines ("Items have not been entered"), that the customer ("Customer no longer
// exists") and the warehouse ("Warehouse no longer exists") are still there. A posted shipment is
// read-only, with its invoice number shown.
#pragma once

#include <memory>

#include "app/kit/documents/order_window_parts.h"
#include "app/kit/entry/lookup_slots.h"
#include "app/kit/registry/window_opener.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_grid.h"

namespace kestal {

class ShipmentWindow : public OrderTakeWindow {
  Q_OBJECT

 public:
  explicit ShipmentWindow(ApplicationContext& context);

  platform::Edit* editShipToName = nullptr;
  platform::Label* txtShipToAddress = nullptr;
  platform::Edit* editInvoiceNo = nullptr;
  platform::DBLookupComboBox* cboWarehouse = nullptr;
  platform::DBLookupComboBox* cboCarrier = nullptr;
  platform::ComboBox* cboFrtPaymentMethod = nullptr;
  platform::DBEdit* editDescription = nullptr;
  platform::DBCheckBox* chkBillOfLadingPrinted = nullptr;

 private:
  void LayOutHeader();
  void CheckShipment();
  void AskOverShipped();
  void ShowShipment();

  QWidget* invoice_row_ = nullptr;
  LookupSlots& warehouses_;
  LookupSlots& carriers_;
  std::unique_ptr<CodedBox> freight_box_;
};

// Registers the window under "frmShipment": each make gives a new window (freed when closed).
void RegisterShipmentWindow(WindowRegistry& windows);

}  // namespace kestal
