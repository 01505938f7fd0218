// The shipments list ("Shipments", form "frmShipments"), its filter ("Shipments Filter") and its
// report ("Shipments").
//
// The list shows every shipment, newest first (by shipped date, then order number), or by order
// or invoice number. Its view "&Outstanding" (Ctrl+O) shows the shipments not yet posted; the
// filter chooses a customer, a carrier, a warehouse and an order number, and the filter text is
// rebuilt whole from the filter and the view: "(CustomerID = 7) AND (OrderNo = '10012') AND
// (InvoiceNo = null)". Opened with the argument "OrderID" (the sales orders list asks so for its
// order) the list shows that order's shipments, by key: two orders may share a number. New and
// Edit open the shipment window by its form name "frmShipment". Delete asks "Delete shipment of
// order '<no.>'?", then, in one transaction under the shipment's record lock, reads it afresh,
// refuses a posted one ("Unable to delete shipment of order '<no.>'...\rIt has already been
// posted") and deletes its lines and the shipment; then the order's claim is counted again
// (app/salesorders/shipment_lines.h), a failure offered again behind a Retry/Cancel prompt and
// shown when cancelled. "&Post..." and closing the list while unposted shipments exist open the
// posting dialog (kShipmentPosting). "&Customer" opens the customer's window after the access
// check for customers; Phone and E-Mail hand the customer's phone and mail address, checked, to
// the dialer and the mail program. The bills of lading are printed by the dialog registered as
// kBillsOfLadingForm (the commands are disabled while none is): the current shipment's, or every
// unprinted one; the list reads its rows again afterwards. The report prints the list's rows in its
// order and filter, titled "Shipments (Outstanding)" in the outstanding view.
#pragma once

#include <cstdint>
#include <string>

#include "app/kit/lists/document_list_window.h"
#include "app/kit/lists/list_window.h"
#include "app/kit/registry/window_opener.h"
#include "app/kit/reports/report_design.h"
#include "platform/ui/menus.h"

namespace kestal {

class ShipmentsList : public DocumentListWindow {
  Q_OBJECT

 public:
  explicit ShipmentsList(ApplicationContext& context);

  // The current shipment's bill of lading, or every unprinted one.
  void PrintBillOfLading();
  void PrintAllBillsOfLading();
  void RefreshOnOpen() override { Refresh(); }

  platform::MenuItem* mnuOutstanding = nullptr;
  platform::MenuItem* mnuPrintBillOfLading = nullptr;
  platform::MenuItem* mnuPrintBillsOfLading = nullptr;
};

// The list's report: its rows as the list shows them.
ReportDesign ShipmentsReport();

// Registers the shipment window and the list (the posting dialog registers itself,
// shipment_posting.h).
void RegisterShipmentWindows(WindowRegistry& windows);

}  // namespace kestal
