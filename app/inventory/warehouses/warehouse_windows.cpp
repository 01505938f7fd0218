#include "app/inventory/warehouses/warehouse_windows.h"

#include <QFormLayout>
#include <QSize>
#include <string>

#include "app/inventory/inventory_fields.h"
#include "app/inventory/inventory_references.h"
#include "app/kit/reports/report_design.h"

namespace kestal {

WarehouseWindow::WarehouseWindow(ApplicationContext& context)
    : EntryWindow(context, "frmWarehouse", "Warehouse", "Warehse", &WarehouseFields()) {
  pages = new platform::PageControl(this);
  auto* form = new QFormLayout(pages->AddPage("General"));
  editWarehouseName = AddField(form, "Name:", "WarehouseName");
  for (int line = 0; line < 4; ++line) {
    editAddress[line] = AddField(form, line == 0 ? "Address:" : "", "WHAddressLine" + std::to_string(line + 1));
  }
  ContentLayout()->addWidget(pages);
  AddOkCancelRow();
  // Wide enough for a whole address line (35 characters) at 96 dpi; the kit scales it.
  SetClientSize(QSize(400, sizeHint().height()));

  AddRequired(editWarehouseName, "WarehouseName", "Warehouse Name");
  SetKey("WarehouseID", editWarehouseName, "Warehouse already exists");
  DrawKeyOnSave("WarehouseID");
  HeaderSourceEvents().DataChange.Add([this](platform::TField*) { UpdateCaption(); });
  HeaderSourceEvents().StateChange.Add([this] { UpdateCaption(); });
  OnShow.Add([this] {
    pages->SetActivePageIndex(0);
    editWarehouseName->setFocus();
  });
  UpdateCaption();
}

void WarehouseWindow::UpdateCaption() {
  const std::string name = Header().FieldByName("WarehouseName").AsString();
  SetCaption(Header().State() == platform::dsInsert && name.empty() ? "New Warehouse" : name);
}

WarehousesList::WarehousesList(ApplicationContext& context)
    : ListWindow(context, "frmWarehouses", "Warehouses", "Warehse", &WarehouseFields(), "WarehouseName1") {
  SetColumns({Column("WarehouseName", 200)});
  SetSortOrders({}, "WarehouseName1");
  SetKeyFields("WarehouseID");
  SetVisibleRows(12);
  SetEntryForm("frmWarehouse");
  DeleteLinesWith("IBalance", "WarehouseID");
  SetReport([] {
    return ReportDesign{.title = "Warehouses",
                        .table = "Warehse",
                        .fields = &WarehouseFields(),
                        .columns = {{.field = "WarehouseName", .width = 240}}};
  });
}

EntryWindow& WarehousesList::MakeEntryWindow() {
  last_entry_ = &dynamic_cast<WarehouseWindow&>(ListWindow::MakeEntryWindow());
  return *last_entry_;
}

std::string WarehousesList::DeleteQuestion() {
  return "Delete '" + Table().FieldByName("WarehouseName").AsString() + "'?";
}

void WarehousesList::CheckDelete() {
  RefuseDeleteWhileNamed(Context().Database(), WarehouseReferences(), Table().FieldByName("WarehouseID").AsInteger(),
                         Table().FieldByName("WarehouseName").AsString());
}

void RegisterWarehouseWindows(WindowRegistry& windows) {
  windows.AddList<WarehousesList>("frmWarehouses");
  windows.AddEntry<WarehouseWindow>("frmWarehouse");
}

}  // namespace kestal
