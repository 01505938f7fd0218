// How the inventory tables are shown and typed: one field list per table (field_formats.h), which
// its lists, entry windows, pickers and reports all take, and the look-ups other windows type an
// item, an item type or a warehouse by.
#pragma once

#include <string>
#include <vector>

#include "app/kit/core/field_formats.h"

namespace kestal {

// Prices and costs per unit carry up to five decimals on screen.
inline constexpr char kUnitCostFormat[] = "#,###,##0.00###;(#,###,##0.00###)";
inline constexpr char kUnitCostEditFormat[] = "0.00###";
FieldFormat UnitCostField(std::string name, std::string label);

// The item a row's "ItemID" names: its "ItemNo" (labelled `number_label`) and "ItemDescription".
std::vector<FieldFormat> ItemLookUpFields(std::string number_label = "Item no.");
// The name of the warehouse a row's "WarehouseID" names: "WarehouseName" ("Warehouse").
FieldFormat WarehouseNameField();
// How an order's or a shipment's goods travel: "CarrierID" ("Carrier") and "FrtPaymentMethod"
// ("Freight Payment Method", inventory_codes.h's FreightTexts).
std::vector<FieldFormat> FreightFields();
// An order line's "Completed" mark (purchase and sales orders): "Yes" when done, nothing while
// open.
FieldFormat CompletedLineField();

// `Item`: number, description, price and costs (unit-cost formats), tax codes (typed through
// "!lll;0;_"), the type and accounts by key, with the looked-up "TypeName" and the account
// numbers "SalesGLAccount", "COGSGLAccount" and "InventoryGLAccount".
const FieldList& ItemFields();
// `ItemType`: name, stock flag, costing method.
const FieldList& ItemTypeFields();
// `Warehse`: name and the four address lines.
const FieldList& WarehouseFields();
// `IBalance`: the quantities, the looked-up "ItemNo", "ItemDescription" and "WarehouseName", and
// the calculated "QtyAvailable" (on hand − shipped not yet invoiced, an empty value as 0).
const FieldList& StockBalanceFields();
// `IHist`: the calculated "Periodppyyyy" ("3/2026"), the date, the type shown as its text
// ("PO Receipt"), quantity, unit cost, and the looked-up "ItemNo", "ItemDescription" and
// "WarehouseName".
const FieldList& StockHistoryFields();

// `ICount`: the count date ("dd mmm yy"), the system and the counted quantity, the looked-up
// "ItemNo", "ItemDescription" and "WarehouseName", and the calculated "Variance" (counted less
// system, an empty count as 0, shown "0.#######").
const FieldList& CountFields();

// Items typed by their number ("Item no. '<text>' not found") or chosen by description; the
// buttons open the item list.
const LookupTable& ItemLookups();
// Item types chosen by name; the buttons open the item type list.
const LookupTable& ItemTypeLookups();
// Warehouses chosen by name; the buttons open the warehouse list.
const LookupTable& WarehouseLookups();

}  // namespace kestal
