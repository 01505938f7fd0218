/*
 * Sets up the kit's document list window for adjustments: the constructor names the table, index,
 * line table, entry form and posting dialog, then adds columns, filter and report. List and report
 * take the same field list and index, which keeps their texts and row order alike. Registration
 * covers the list, the entry window and the posting dialog together, because the list refers to
 * the other two by form name.
 */
#include "app/inventory/adjustments/adjustment_list.h"

#include "app/inventory/adjustment_poster.h"
#include "app/inventory/adjustments/adjustment_fields.h"
#include "app/inventory/adjustments/adjustment_window.h"
#include "app/inventory/inventory_fields.h"
#include "app/kit/lists/filter_dialog.h"

namespace kestal {

AdjustmentList::AdjustmentList(ApplicationContext& context)
    : DocumentListWindow(context, kAdjustmentsForm, "Inventory Adjustments", "IAdjust", &AdjustmentFields(),
                         "PeriodDateDESC",
                         {.lines = {"IAdjDet", "AdjustmentID"},
                          .entry_form = kAdjustmentForm,
                          .name = {"adjustment", "AdjDescription"},  // no number: the delete names the description
                          .posting = {.form = kAdjustmentPosting.form_name, .on_tool_bar = true}}) {
  SetColumns({Column("Periodppyyyy", 56), Column("AdjDate", 72, "Date"), Column("AdjDescription", 240),
              Column("WarehouseName", 140), Column("Posted", 48)});
  UseFilterDialog("Inventory Adjustments Filter", [](FilterDialog& filter) {
    filter.AddLookupList("Warehouse:", "WarehouseID", WarehouseLookups());
    // Each button carries the condition it adds to the filter. Warehouse 2 with No gives
    // "(WarehouseID = 2) AND (Posted = false)"; All has an empty text and adds nothing.
    filter.AddRadioGroup("Posted", {{"Yes", "(Posted = true)"}, {"No", "(Posted = false)"}, {"All", ""}}, 2);
  });
  HideFind();  // adjustments have no number to find them by
  SetReport(AdjustmentReport);
}

ReportDesign AdjustmentReport() {
  // The design keeps only a pointer to the fields, which stays valid after the return because
  // AdjustmentFields gives out a static.
  return ReportDesign{.title = "Inventory Adjustments",
                      .table = "IAdjust",
                      .fields = &AdjustmentFields(),
                      .index = "PeriodDateDESC",
                      .columns = {{.field = "Periodppyyyy", .width = 56},
                                  {.field = "AdjDescription", .width = 260},
                                  {.field = "AdjDate", .width = 72, .title = "Date"},
                                  {.field = "WarehouseName", .width = 150},
                                  {.field = "Posted", .width = 48}}};
}

void RegisterAdjustmentWindows(WindowRegistry& windows) {
  windows.AddList<AdjustmentList>(kAdjustmentsForm);
  RegisterAdjustmentWindow(windows);
  RegisterPostingDialog<AdjustmentPoster>(windows, kAdjustmentPosting);
}

}  // namespace kestal
