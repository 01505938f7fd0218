/*
 * Builds the descriptions by which the inventory tables are shown: labels, formats, looked-up
 * names and calculated quantities. Small helpers make the fields that several tables share, and
 * the table functions join them with a table's own fields into one list. Each list and look-up
 * table is a local static, built on the first call and handed out by const reference, so callers
 * share one object. A calculated quantity carries a function that reads the row's other fields by
 * name.
 */
#include "app/inventory/inventory_fields.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/inventory/inventory_codes.h"
#include "app/kit/core/posting_rows.h"

namespace kestal {
namespace {

// The ledger account number of the account an item's `key_field` names.
FieldFormat AccountNumber(std::string name, std::string label, std::string key_field) {
  // An item holds three account keys under different names, which lead to the same ledger table.
  // The key and result columns are therefore set by hand: SalesGLAccount goes from the item's
  // SalesGLAccountID to the GLAccount column.
  FieldFormat format = LookUp(std::move(name), std::move(label), 10, "GLAccnt", "GLAccountID");
  format.key_fields = std::move(key_field);
  format.lookup_result = "GLAccount";
  return format;
}

// Calculates a quantity as `from` less `less`, an empty quantity counted as 0.
std::function<void(platform::TDataSet&, platform::TField&)> Difference(std::string from, std::string less) {
  // Both names are moved into the function, because it lives on in a static field list after this
  // call has returned; references to the parameters would dangle.
  return [from = std::move(from), less = std::move(less)](platform::TDataSet& row, platform::TField& quantity) {
    // With 10 on hand and 4 shipped this gives 6; with nothing on hand and 2.5 shipped it gives
    // -2.5, since the result is not held at zero.
    quantity.SetAsFloat(FloatIn(row.FieldByName(from)) - FloatIn(row.FieldByName(less)));
  };
}

}  // namespace

FieldFormat UnitCostField(std::string name, std::string label) {
  FieldFormat format = MoneyField(std::move(name), std::move(label));
  format.display_format = kUnitCostFormat;
  format.edit_format = kUnitCostEditFormat;
  return format;
}

std::vector<FieldFormat> ItemLookUpFields(std::string number_label) {
  return {LookUp("ItemNo", std::move(number_label), 20, "Item", "ItemID"),
          LookUp("ItemDescription", "Description", 40, "Item", "ItemID")};
}

FieldFormat WarehouseNameField() { return LookUp("WarehouseName", "Warehouse", 20, "Warehse", "WarehouseID"); }

std::vector<FieldFormat> FreightFields() {
  return {Labelled("CarrierID", "Carrier"), Labelled("FrtPaymentMethod", "Freight Payment Method")};
}

FieldFormat CompletedLineField() {
  FieldFormat completed = YesNo("Completed", "Completed");
  // The text before the semicolon is for true and the one after it for false; left empty, it keeps
  // open lines blank.
  completed.display_values = "Yes;";
  return completed;
}

const FieldList& ItemFields() {
  // The list is built in a lambda so that a single field can be adjusted before it goes in, while
  // the static still gets its value in one step.
  static const FieldList fields = [] {
    FieldFormat tax_codes = Labelled("TaxCodes", "Tax Codes");
    tax_codes.edit_mask = "!lll;0;_";
    return FieldList{
        "Item",
        {Labelled("ItemNo", "Item no."), Labelled("ItemDescription", "Description"),
         UnitCostField("UnitPrice", "Unit Price"), tax_codes, UnitCostField("WgtAvgCost", "Wgt Avg Cost"),
         UnitCostField("StandardCost", "Standard Cost"), Labelled("ItemTypeID", "Item Type"),
         Labelled("SalesGLAccountID", "Sales GL Account"), Labelled("COGSGLAccountID", "Cost of Goods Sold GL Account"),
         Labelled("InventoryGLAccountID", "Inventory GL Account"), YesNo("Suspended", "Suspended"),
         YesNo("Backorderable", "Backorderable"), Labelled("UnitWgtGross", "Unit Weight"), Labelled("Notes", "Notes"),
         LookUp("TypeName", "Item Type", 40, "ItemType", "ItemTypeID"),
         AccountNumber("SalesGLAccount", "Sales", "SalesGLAccountID"),
         AccountNumber("COGSGLAccount", "Cost of Goods Sold", "COGSGLAccountID"),
         AccountNumber("InventoryGLAccount", "Inventory", "InventoryGLAccountID")}};
  }();
  return fields;
}

const FieldList& ItemTypeFields() {
  static const FieldList fields{"ItemType",
                                {Labelled("TypeName", "Name"), YesNo("Inventory", "Inventory"),
                                 Labelled("CostingMethod", "Default Costing Method")}};
  return fields;
}

const FieldList& WarehouseFields() {
  static const FieldList fields{
      "Warehse",
      {Labelled("WarehouseName", "Name"), Labelled("WHAddressLine1", "Address"),
       Labelled("WHAddressLine2", "Address Line 2"), Labelled("WHAddressLine3", "Address Line 3"),
       Labelled("WHAddressLine4", "Address Line 4")}};
  return fields;
}

const FieldList& StockBalanceFields() {
  static const FieldList fields{
      "IBalance", Joined({{Labelled("ItemID", "Item"), Labelled("WarehouseID", "Warehouse"),
                           Labelled("QtyOnHand", "On Hand"), Labelled("QtyShippedNotYetUpd", "Shipped Not Invoiced")},
                          ItemLookUpFields(),
                          {WarehouseNameField(), Typed(Calculated("QtyAvailable", "Available", 0,
                                                                  Difference("QtyOnHand", "QtyShippedNotYetUpd")),
                                                       platform::ftFloat)}})};
  return fields;
}

const FieldList& StockHistoryFields() {
  // TransType keeps its number in the table and passes through HistoryTypeText for display: 3
  // shows as PO Receipt, and a number outside the known types shows blank.
  static const FieldList fields{
      "IHist", Joined({{Labelled("GLYear", "GL Year"), Labelled("GLPeriod", "GL Period"), PeriodTextField(),
                        TypedDate("TransDate", "Date"), CodeTextField(Labelled("TransType", "Type"), HistoryTypeText),
                        Labelled("Quantity", "Quantity"), UnitCostField("UnitCost", "Unit Cost"),
                        Labelled("TransDescription", "Transaction Description")},
                       ItemLookUpFields(),
                       {WarehouseNameField()}})};
  return fields;
}

const FieldList& CountFields() {
  static const FieldList fields = [] {
    // An empty count reads as 0, so an item without a count shows its whole system quantity as a
    // negative variance. Nothing is rounded in the calculation; the format merely limits the
    // display to seven decimals.
    FieldFormat variance = Typed(
        Calculated("Variance", "Variance", 0, Difference("PhysicalQtyOnHand", "SystemQtyOnHand")), platform::ftFloat);
    variance.display_format = "0.#######";
    FieldFormat date = TypedDate("CountDate", "Date");
    date.display_format = "dd mmm yy";
    return FieldList{
        "ICount",
        Joined({{date, Labelled("SystemQtyOnHand", "System Qty"), Labelled("PhysicalQtyOnHand", "Physical Qty")},
                ItemLookUpFields(),
                {WarehouseNameField(), variance}})};
  }();
  return fields;
}

const LookupTable& ItemLookups() {
  static const LookupTable items =
      ChosenByNumber("Item", "ItemID", "ItemNo", "ItemDescription", "frmItems", "Item no.");
  return items;
}

const LookupTable& ItemTypeLookups() {
  static const LookupTable types = ChosenByName("ItemType", "ItemTypeID", "TypeName", "frmItemTypes", "Item Type");
  return types;
}

// Uses the same key and name columns as WarehouseNameField, so a warehouse chosen here goes by the
// name that the lists show.
const LookupTable& WarehouseLookups() {
  static const LookupTable warehouses =
      ChosenByName("Warehse", "WarehouseID", "WarehouseName", "frmWarehouses", "Warehouse");
  return warehouses;
}

}  // namespace kestal
