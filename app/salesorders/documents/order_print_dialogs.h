// The order documents' print runs on the kit's print dialog (app/kit/documents/
// document_print_dialog.h): "Print Picking Slips" and "Print Quotes".
//
// Picking slips: every slip not yet printed of an order on order, or one order chosen in the list
// whatever its status ("Print Picking Slip 10001", "Reprint Picking Slip 10001" when printed
// before). The run refuses while an order window is open, locks the orders behind its prompt,
// prints two collated copies by default, asks "Did picking slip(s) print OK?" and on Yes marks the
// orders printed; a reprint or No marks nothing. The lock is let go however the run ends.
//
// Bills of lading: every bill not yet printed, or one shipment chosen in the shipments list
// whatever its state ("Print Bill of Lading 10001", "Reprint Bill of Lading 10001" when printed
// before; the order's number). The run refuses while a shipment window is open, locks the
// shipments behind its prompt, prints two collated copies by default, asks "Did bill(s) of lading
// print OK?" and on Yes marks the shipments' bills printed; a reprint or No marks nothing. The
// dialog is registered as "frmBillsOfLadingPrint" (a dialog taking "ShipmentID" for one shipment).
//
// Quote: the one order chosen, whatever its status ("Print Quote 10001", "1 quote to be
// printed"); no guard, no lock, nothing asked or marked.
//
// Both refuse without a default printer before anything opens.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/kit/core/application_context.h"
#include "app/kit/registry/window_registry.h"

namespace kestal {

// An order chosen in the list.
struct ChosenOrder {
  int32_t order_id = 0;
  std::string order_no;
  bool slip_printed = false;
};

// The picking slips of every unprinted order, or of `one`; true when the dialog closed with OK
// (the list reads its rows again).
bool PrintPickingSlips(ApplicationContext& context, const std::optional<ChosenOrder>& one = std::nullopt);
// The quote of `order`.
void PrintQuote(ApplicationContext& context, const ChosenOrder& order);

// The bills of lading of every unprinted shipment, or of the shipment `shipment_id`; true when the
// dialog closed with OK (the shipments list reads its rows again).
bool PrintBillsOfLading(ApplicationContext& context, std::optional<int32_t> shipment_id = std::nullopt);

// Registers "frmBillsOfLadingPrint".
void RegisterBillsOfLading(WindowRegistry& windows);

}  // namespace kestal
