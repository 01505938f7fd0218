#include "app/inventory/adjustments/adjustment_list.h"

#include <stdexcept>

#include "app/inventory/adjustment_poster.h"
#include "app/inventory/adjustments/adjustment_fields.h"
#include "app/inventory/adjustments/adjustment_window.h"
#include "app/inventory/inventory_fields.h"
#include "app/kit/lists/filter_dialog.h"

namespace kestal {

AdjustmentList::AdjustmentList(ApplicationContext& context)
    : ListWindow(context, kAdjustmentsForm, "Inventory Adjustments", "IAdjust", &AdjustmentFields(), "PeriodDateDESC") {
  SetColumns({Column("Periodppyyyy", 56), Column("AdjDate", 72, "Date"), Column("AdjDescription", 240),
              Column("WarehouseName", 140), Column("Posted", 48)});
  SetKeyFields("AdjustmentID");
  SetVisibleRows(12);
  SetEntryForm(kAdjustmentForm);
  DeleteLinesWith("IAdjDet", "AdjustmentID");
  AddRecordsCommand(
      "&Post...", [this] { RunPosting(); }, {}, true);
  UseFilterDialog("Inventory Adjustments Filter", [](FilterDialog& filter) {
    filter.AddLookupList("Warehouse:", "WarehouseID", WarehouseLookups());
    filter.AddRadioGroup("Posted", {{"Yes", "(Posted = true)"}, {"No", "(Posted = false)"}, {"All", ""}}, 2);
  });
  HideFind();  // adjustments have no number to find them by
  SetReport(AdjustmentReport);
  UsePosting(kAdjustmentPosting.form_name);
}

std::string AdjustmentList::Description() const { return Table().FieldByName("AdjDescription").AsString(); }

std::string AdjustmentList::DeleteQuestion() { return "Delete adjustment '" + Description() + "'?"; }

void AdjustmentList::CheckDelete() {
  // The list's delete reads the row again under its record lock before the checks run: another
  // copy may have posted it.
  if (Table().FieldByName("Posted").AsBoolean()) {
    throw std::runtime_error("Unable to delete adjustment '" + Description() + "'...\rIt has already been posted");
  }
}

ReportDesign AdjustmentReport() {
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
