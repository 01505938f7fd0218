#include "app/inventory/warehouses/warehouse_windows.h"

#include <QFormLayout>
#include <QSize>
#include <cstdint>
#include <string>

#include "app/inventory/inventory_fields.h"
#include "app/inventory/inventory_references.h"
#include "app/kit/core/control_record.h"
#include "app/kit/report_design.h"
#include "engine/core/values/engine_error_codes.h"
#include "platform/os/abort.h"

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

// The whole delete runs here, after the question: the warehouse and its stock rows go in one
// transaction (DeleteWarehouse), which the list's own delete of the row cannot join, so that one
// ends silently and the list reads the table afresh.
void WarehousesList::CheckDelete() {
  const int32_t warehouse_id = Table().FieldByName("WarehouseID").AsInteger();
  for (;;) {
    try {
      DeleteWarehouse(Context().Database(), warehouse_id);
      break;
    } catch (const std::exception& error) {
      if (!IsEngineError(error, cairn::CAIRN_RECLOCKFAILED)) throw;
      platform::TDataAction action = platform::daFail;
      Context().EditError(Table(), error, action);
      if (action == platform::daRetry) continue;
      if (action == platform::daAbort) platform::Abort();
      throw;
    }
  }
  Refresh();
  platform::Abort();
}

void RegisterWarehouseWindows(WindowRegistry& windows) {
  windows.AddList<WarehousesList>("frmWarehouses");
  windows.AddEntry<WarehouseWindow>("frmWarehouse");
}

}  // namespace kestal
