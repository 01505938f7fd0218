/*
 * Builds the entry window and the list for rows of the Warehse table, mostly by handing names and
 * settings to the kit's MasterWindow and MasterList. The list refers to its entry window by the
 * string frmWarehouse, so that name has to agree in both constructors and in the registration at
 * the end. The window, the list and the printed report share the field definitions from
 * WarehouseFields().
 */
#include "app/inventory/warehouses/warehouse_windows.h"

#include <QFormLayout>
#include <string>

#include "app/inventory/inventory_fields.h"
#include "app/inventory/inventory_references.h"
#include "app/kit/reports/report_design.h"

namespace kestal {

WarehouseWindow::WarehouseWindow(ApplicationContext& context)
    : MasterWindow(context, "frmWarehouse", "Warehouse", "Warehse", &WarehouseFields(), "WarehouseName") {
  QFormLayout* form = AddFormPage("General");
  AddName(form, "Warehouse Name");
  for (int line = 0; line < 4; ++line) {
    // Index 0 binds WHAddressLine1 and index 3 WHAddressLine4; only the first carries a label.
    editAddress[line] = AddField(form, line == 0 ? "Address:" : "", "WHAddressLine" + std::to_string(line + 1));
  }
  // Wide enough for a whole address line (35 characters) at 96 dpi; the kit scales it.
  Finish("WarehouseID", name, "Warehouse already exists", 400);
}

WarehousesList::WarehousesList(ApplicationContext& context)
    : MasterList(
          context, "frmWarehouses", "Warehouses",
          {.name = "Warehse", .fields = &WarehouseFields(), .key_field = "WarehouseID", .index = "WarehouseName1"},
          "frmWarehouse") {
  SetColumns({Column("WarehouseName", 200)});
  NameRecordsBy("WarehouseName");
  // Stock rows go with their warehouse, while the tables in WarehouseReferences() block the
  // delete.
  DeleteLinesWith("IBalance", "WarehouseID");
  RefuseWhileNamed(WarehouseReferences());
  SetReport([] {
    return ReportDesign{.title = "Warehouses",
                        .table = "Warehse",
                        .fields = &WarehouseFields(),
                        .columns = {{.field = "WarehouseName", .width = 240}}};
  });
}

void RegisterWarehouseWindows(WindowRegistry& windows) {
  windows.AddList<WarehousesList>("frmWarehouses");
  windows.AddEntry<WarehouseWindow>("frmWarehouse");
}

}  // namespace kestal
