/*
 * Builds the item type window and the list that opens it, both over the ItemType table with the
 * same field definitions. The list reaches the window by its form name, so the names in the
 * constructors and at registration must agree. A new type gets its defaults as the record starts,
 * and the costing method is checked again at save, which covers rows written elsewhere.
 */
#include "app/inventory/item_types/item_type_windows.h"

#include <QFormLayout>
#include <QSizePolicy>
#include <string>

#include "app/inventory/inventory_codes.h"
#include "app/inventory/inventory_fields.h"
#include "app/inventory/inventory_references.h"
#include "app/kit/reports/report_design.h"

namespace kestal {

ItemTypeWindow::ItemTypeWindow(ApplicationContext& context)
    : MasterWindow(context, "frmItemType", "Item Type", "ItemType", &ItemTypeFields(), "TypeName") {
  QFormLayout* form = AddFormPage("General");
  QWidget* general = form->parentWidget();
  AddName(form, "Type Name");
  chkInventory = Bound(new platform::DBCheckBox({}, general), "Inventory");
  // Without a caption of its own the box is only its mark, which a click anywhere on it toggles.
  chkInventory->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  form->addRow("Inventory:", chkInventory);
  radioCostingMethod = Bound(new platform::DBRadioGroup("Default Costing Method", general), "CostingMethod");
  radioCostingMethod->SetItems({"Weighted Average", "Standard"});
  // Values pair with the items by position, so reordering one list alone would store the wrong
  // method for the choice shown.
  radioCostingMethod->SetValues({std::to_string(kWeightedAverageCosting), std::to_string(kStandardCosting)});
  form->addRow(radioCostingMethod);

  HeaderEvents().OnNewRecord.Add([](platform::TDataSet& type) {
    type.FieldByName("Inventory").SetAsBoolean(true);
    type.FieldByName("CostingMethod").SetAsInteger(kWeightedAverageCosting);
  });
  // The method is put right without a message: null, 0 or 3 becomes kWeightedAverageCosting, and a
  // valid choice is left untouched.
  OnSaveChecks.Add([this] {
    platform::TField& method = Header().FieldByName("CostingMethod");
    if (method.IsNull() || (method.AsInteger() != kWeightedAverageCosting && method.AsInteger() != kStandardCosting)) {
      method.SetAsInteger(kWeightedAverageCosting);
    }
  });
  // Wide enough for a whole type name (40 characters) at 96 dpi; the kit scales it.
  Finish("ItemTypeID", name, "Item Type already exists", 420);
}

void ItemTypeWindow::ShowRecordState() {
  MasterWindow::ShowRecordState();
  // Active() is tested first, so no field is read while the table is closed. Disabling the group
  // leaves the stored method alone.
  radioCostingMethod->setEnabled(Header().Active() && Header().FieldByName("Inventory").AsBoolean());
}

ItemTypesList::ItemTypesList(ApplicationContext& context)
    : MasterList(context, "frmItemTypes", "Item Types",
                 {.name = "ItemType", .fields = &ItemTypeFields(), .key_field = "ItemTypeID", .index = "TypeName1"},
                 "frmItemType") {
  SetColumns({Column("TypeName", 240)});
  NameRecordsBy("TypeName");
  RefuseWhileNamed(ItemTypeReferences());
  SetReport([] {
    return ReportDesign{.title = "Item Types",
                        .table = "ItemType",
                        .fields = &ItemTypeFields(),
                        .columns = {{.field = "TypeName", .width = 288}}};
  });
}

void RegisterItemTypeWindows(WindowRegistry& windows) {
  windows.AddList<ItemTypesList>("frmItemTypes");
  windows.AddEntry<ItemTypeWindow>("frmItemType");
}

}  // namespace kestal
