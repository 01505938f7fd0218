// The sales orders list ("frmSalesOrders", "Sales Orders"), its filter ("Sales Orders Filter"),
// its find dialog ("Find Sales Order"), its report ("Sales Orders") and the order picker
// ("frmSalesOrderSearch", "Order") that shipment entry chooses an open order in.
//
// The list shows every order and quote, newest first, or sorted by requested ship date or number.
// Its views are "&Outstanding" (Ctrl+O: the orders on order) and "&Quotes" (Ctrl+Q), one at a
// time; the filter chooses a customer and a carrier, and the filter text is always rebuilt whole
// from the filter and the view: "(CustomerID = 7) AND (CarrierID = 2) AND (OrderStatus = 2)".
// Every opening from the menu starts with all orders, unfiltered. New, Edit and Copy open the order
// window through the window registry; Delete asks, refuses an order any shipment names (read again
// under its record lock), and removes the order with its lines in one transaction. "&Customer"
// opens the customer's window after the access check for customers; "S&hipment(s)" opens the
// shipments list filtered to the order by its key (two orders may share a number); "Phone" and
// "E-Mail" dial and write to the customer; the pop-up menu offers "S&hipment(s)" only for an
// order some shipment names. The print commands print the current order's picking slip or quote,
// or every unprinted picking slip (documents/order_print_dialogs.h); a run that marked slips reads
// the rows again.
#pragma once

#include <string>

#include "app/kit/lists/order_list_window.h"
#include "app/kit/lists/order_picker.h"
#include "app/kit/registry/window_opener.h"
#include "app/kit/reports/report_design.h"

namespace kestal {

class SalesOrdersList : public OrderListWindow {
  Q_OBJECT

 public:
  explicit SalesOrdersList(ApplicationContext& context);

  // The print commands: the current order's picking slip or quote, or every unprinted slip.
  void PrintPickingSlip();
  void PrintAllPickingSlips();
  void PrintQuote();

  platform::MenuItem* mnuShipments = nullptr;
  platform::MenuItem* mnuPrintPkSlip = nullptr;
  platform::MenuItem* mnuPrintPkSlips = nullptr;
  platform::MenuItem* mnuPrintQuote = nullptr;
};

// The list's report: its rows as the list shows them, with the total of the amounts.
ReportDesign SalesOrdersReport();

// Registers the list (kSalesOrdersForm) and the picker (kSalesOrderSearchForm).
void RegisterSalesOrdersList(WindowRegistry& windows);

}  // namespace kestal
