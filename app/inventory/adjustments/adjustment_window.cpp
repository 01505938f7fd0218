/*
 * Wires an inventory adjustment onto the kit's document window: one table of field and table names
 * describes the document, and the constructor builds the header, grid, required fields and checks.
 * Control then comes back through events. Choosing an item runs ValidateItem, storing a line runs
 * CheckLine, and saving runs the OnSaveChecks handler. The line events share next_seq_, which the
 * header's insert and edit events must set before a line is stored.
 */
#include "app/inventory/adjustments/adjustment_window.h"

#include "app/inventory/adjustments/adjustment_fields.h"
#include "app/inventory/inventory_fields.h"
#include "app/inventory/item_picker/item_lines.h"
#include "app/inventory/item_picker/item_search.h"
#include "app/kit/entry/detail_lines.h"

namespace kestal {

namespace {

const DocumentKind& AdjustmentKind() {
  // Built on the first call and shared by later ones, so the returned reference stays good for the
  // life of the program.
  static const DocumentKind kind{.form = kAdjustmentForm,
                                 .caption = "Inventory Adjustment",
                                 .table = "IAdjust",
                                 .fields = &AdjustmentFields(),
                                 .key_field = "AdjustmentID",
                                 .lines_table = "IAdjDet",
                                 .line_fields = &AdjustmentLineFields(),
                                 .control_table = "ItemCtl",
                                 .next_key = "NextInvAdjustmentID",
                                 .date_field = "AdjDate",
                                 .new_caption = "New Inventory Adjustment",
                                 .shown_prefix = "",
                                 .shown_field = "AdjDescription",
                                 .posted_message = ReverseToUndoMessage("adjustments", "an adjustment"),
                                 .key_box = "AdjDate",
                                 .key_violation = "AdjustmentID already exists"};
  return kind;
}

}  // namespace

AdjustmentWindow::AdjustmentWindow(ApplicationContext& context)
    : DocumentWindow(context, AdjustmentKind()), warehouses_(AddLookupSlots(WarehouseLookups())) {
  QWidget* warehouse_row = warehouses_.AddNamed(this, "WarehouseID", "editWarehouse");
  cboWarehouse = &warehouses_.List("WarehouseID");
  btnWarehouse = &warehouses_.Button("WarehouseID");
  // BuildHeader fills editAdjDescription through the address given here, so the grid and the
  // required fields, which use that pointer, have to come after it.
  BuildHeader({{DateCell(), HeaderCell::Period(), HeaderCell::Posted()},
               {HeaderCell::Field("Description", "AdjDescription", 0, &editAdjDescription, 4)},
               {HeaderCell::Control("Warehouse", warehouse_row, 2)}});
  // The order here must match kQuantityColumn, kItemColumn and kDescriptionColumn (0, 1, 2), which
  // the item checks use to address the grid.
  AddLinesGrid({{.field = "Quantity", .width = 90},
                {.field = "ItemNo", .width = 110, .picker = kItemSearchForm, .picked_key = "ItemID"},
                {.field = "ItemDescription", .width = 280}},
               editAdjDescription);
  AddButtons();

  AddRequired(editDate, "AdjDate");
  AddRequired(editAdjDescription, "AdjDescription");
  AddRequired(cboWarehouse, "WarehouseID");
  Detail()->AddRequired("ItemID", "Item no.");
  // A posted adjustment skips these checks, so a warehouse deleted since posting does not count
  // against it.
  OnSaveChecks.Add([this] {
    if (Posted()) return;
    warehouses_.CheckStillExists("WarehouseID", true);
    RequireLines("Quantities have not been entered");
  });
  HeaderEvents().BeforeInsert.Add([this](platform::TDataSet&) { next_seq_ = 1; });
  // Taken up again: new lines go on after the highest stored (the kit has refused a posted one).
  HeaderEvents().BeforeEdit.Add([this](platform::TDataSet&) { next_seq_ = Detail()->LastLineNumber() + 1; });
  Detail()->Events().Validate("ItemID").Add([this](platform::TField& item) { ValidateItem(item); });
  Detail()->OnLineChecks.Add([this] { CheckLine(); });
  OnShow.Add([this] { editAdjDescription->setFocus(); });
}

void AdjustmentWindow::ValidateItem(platform::TField& item) {
  CheckTypedItem(*Detail(), Read(), item, kItemColumn, kDescriptionColumn);
}

void AdjustmentWindow::CheckLine() {
  CheckLineItem(*Detail(), Read(), kItemColumn);
  cairn::TCairnTable& line = *Lines();
  // Only a line without a number takes one, so an edited line keeps its own. The item check stands
  // first so that a line it refuses by throwing uses up no number.
  if (line.FieldByName("Seq").IsNull()) line.FieldByName("Seq").SetAsInteger(next_seq_++);
}

void RegisterAdjustmentWindow(WindowRegistry& windows) { windows.AddEntry<AdjustmentWindow>(kAdjustmentForm); }

}  // namespace kestal
