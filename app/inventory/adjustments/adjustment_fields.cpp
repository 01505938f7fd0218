#include "app/inventory/adjustments/adjustment_fields.h"

namespace kestal {

const FieldList& AdjustmentFields() {
  static const FieldList fields{
      "IAdjust",
      {TwoDigitYear("GLYear", "Year of Period"), PeriodField("GLPeriod", "Period"),
       TypedDate("AdjDate", "Adjustment Date"), Labelled("AdjDescription", "Description"),
       Labelled("WarehouseID", "Warehouse"), YesNo("Posted", "Posted"),
       LookUp("WarehouseName", "Warehouse", 20, "Warehse", "WarehouseID"),
       Calculated("Periodppyyyy", "Period", 7, [](platform::TDataSet& adjustment, platform::TField& text) {
         text.SetAsString(PeriodText(adjustment.FieldByName("GLPeriod"), adjustment.FieldByName("GLYear")));
       })}};
  return fields;
}

const FieldList& AdjustmentLineFields() {
  static const FieldList fields{"IAdjDet",
                                {Labelled("Quantity", "Quantity"), Labelled("ItemID", "Item no."),
                                 LookUp("ItemNo", "Item no.", 20, "Item", "ItemID"),
                                 LookUp("ItemDescription", "Description", 40, "Item", "ItemID")}};
  return fields;
}

}  // namespace kestal
