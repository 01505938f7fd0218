/*
 * Each list is built on the first call and kept as a function static, so later calls return the
 * same object and callers may hold its address for as long as the program runs.
 */
#include "app/inventory/adjustments/adjustment_fields.h"

#include "app/inventory/inventory_fields.h"

namespace kestal {

const FieldList& AdjustmentFields() {
  static const FieldList fields{
      "IAdjust", Joined({{TypedDate("AdjDate", "Adjustment Date"), Labelled("AdjDescription", "Description"),
                          Labelled("WarehouseID", "Warehouse"), WarehouseNameField()},
                         PostedPeriodFields()})};
  return fields;
}

const FieldList& AdjustmentLineFields() {
  static const FieldList fields{
      "IAdjDet", Joined({{Labelled("Quantity", "Quantity"), Labelled("ItemID", "Item no.")}, ItemLookUpFields()})};
  return fields;
}

}  // namespace kestal
