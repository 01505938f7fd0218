// The sales order window ("frmSalesOrder", "Sales Order"): enters and changes an order or a quote,
// an order window of the kit (app/kit/documents/order_window_parts.h) with the customer's address and its
// ship-to address beside the header. The orders list makes it through the window registry for
// New, Edit and Copy.
//
// What must stay true:
//   - The order's buckets, taxes and amount agree with its stored lines: they are counted afresh
//     from the stored lines (order_taxes.h) after every line stored or deleted and every customer
//     change, never kept step by step. A line that would bring a fourth tax code is refused before
//     it is stored ("Too many taxes..."), and nothing of it is written.
//   - An order's shipments fix it (order_rules.h): while another copy's shipment names it, lines
//     are neither added nor deleted, no line's item, nor the customer or the number change, and
//     the status only becomes "On Order" or "Completed". The count is read when the order enters
//     edit mode, under its record lock, which holds shipment entry off until OK or Cancel.
//   - Cancel puts every line back as it was before the first change, except what was shipped:
//     a shipment another copy posted meanwhile keeps its quantities.
//   - An order number is one order's: saving a number another order holds is refused ("Order no.
//     already exists").
//
// A new order draws its key and number from `ARInvCtl` (bounded: when another copy keeps it held
// no order starts, and the message says so); it is dated today, "On Order", its slip not printed.
// A copy takes the customer (and so its taxes), the purchase order number, the carrier, the
// freight and the description; a quote's copy is a quote. Its lines keep their numbers, quantities,
// items and override descriptions, priced afresh from their items; where the price differs from
// the source line's, the person is asked whether to take the new one.
//
// The save checks, in order: a customer; a freight payment method; lines ("Items have not been
// entered"); the customer and the carrier still there; the order number present; the number unused.
#pragma once

#include <optional>

#include "app/kit/documents/order_window_parts.h"
#include "app/kit/registry/window_opener.h"
#include "app/salesorders/order_taxes.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_grid.h"

namespace kestal {

class SalesOrderWindow : public OrderWindow {
  Q_OBJECT

 public:
  explicit SalesOrderWindow(ApplicationContext& context);

  // The taxes last counted from the stored lines.
  const std::optional<SaleTotals>& Taxes() const { return taxes_; }

  platform::DBEdit* editPurchaseOrderNo = nullptr;
  platform::Edit* editShipToName = nullptr;
  platform::Label* txtShipToAddress = nullptr;
  platform::Edit* editCurrency = nullptr;
  platform::DBEdit* editRequestedShipDate = nullptr;
  platform::SpeedButton* btnRequestedShipDate = nullptr;
  platform::DBEdit* editDescription = nullptr;
  platform::Label* lblTaxes = nullptr;

 private:
  void LayOutHeader();
  void CustomerChanged();
  void ProposePrice();
  void CheckLine();
  void AskCopiedPrice();
  // The count of the stored lines, with the line being stored in place of its stored self when
  // `with_edited` (raises TooManyTaxes); none without lines.
  std::optional<SaleTotals> Count(bool with_edited);
  void RecountTaxes();
  void ShowOrder();
  void ShowTaxes();
  double CustomerRate();

  std::optional<SaleTotals> taxes_;
};

// Registers the order window under "frmSalesOrder": each make gives a new window.
void RegisterSalesOrderWindow(WindowRegistry& windows);

}  // namespace kestal
