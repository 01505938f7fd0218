#include "app/inventory/item_types/item_type_windows.h"

#include <QFormLayout>
#include <QSize>
#include <QSizePolicy>
#include <string>

#include "app/inventory/inventory_codes.h"
#include "app/inventory/inventory_fields.h"
#include "app/inventory/inventory_references.h"
#include "app/kit/reports/report_design.h"

namespace kestal {

ItemTypeWindow::ItemTypeWindow(ApplicationContext& context)
    : EntryWindow(context, "frmItemType", "Item Type", "ItemType", &ItemTypeFields()) {
  pages = new platform::PageControl(this);
  QWidget* general = pages->AddPage("General");
  auto* form = new QFormLayout(general);
  editTypeName = AddField(form, "Name:", "TypeName");
  chkInventory = Bound(new platform::DBCheckBox({}, general), "Inventory");
  // Without a caption of its own the box is only its mark, which a click anywhere on it toggles.
  chkInventory->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  form->addRow("Inventory:", chkInventory);
  radioCostingMethod = Bound(new platform::DBRadioGroup("Default Costing Method", general), "CostingMethod");
  radioCostingMethod->SetItems({"Weighted Average", "Standard"});
  radioCostingMethod->SetValues({std::to_string(kWeightedAverageCosting), std::to_string(kStandardCosting)});
  form->addRow(radioCostingMethod);
  ContentLayout()->addWidget(pages);
  AddOkCancelRow();
  // Wide enough for a whole type name (40 characters) at 96 dpi; the kit scales it.
  SetClientSize(QSize(420, sizeHint().height()));

  AddRequired(editTypeName, "TypeName", "Type Name");
  SetKey("ItemTypeID", editTypeName, "Item Type already exists");
  DrawKeyOnSave("ItemTypeID");
  HeaderEvents().OnNewRecord.Add([](platform::TDataSet& type) {
    type.FieldByName("Inventory").SetAsBoolean(true);
    type.FieldByName("CostingMethod").SetAsInteger(kWeightedAverageCosting);
  });
  OnSaveChecks.Add([this] {
    platform::TField& method = Header().FieldByName("CostingMethod");
    if (method.IsNull() || (method.AsInteger() != kWeightedAverageCosting && method.AsInteger() != kStandardCosting)) {
      method.SetAsInteger(kWeightedAverageCosting);
    }
  });
  HeaderSourceEvents().DataChange.Add([this](platform::TField*) { ShowRecordState(); });
  HeaderSourceEvents().StateChange.Add([this] { ShowRecordState(); });
  OnShow.Add([this] {
    pages->SetActivePageIndex(0);
    editTypeName->setFocus();
  });
  ShowRecordState();
}

void ItemTypeWindow::ShowRecordState() {
  const std::string name = Header().FieldByName("TypeName").AsString();
  SetCaption(Header().State() == platform::dsInsert && name.empty() ? "New Item Type" : name);
  radioCostingMethod->setEnabled(Header().Active() && Header().FieldByName("Inventory").AsBoolean());
}

ItemTypesList::ItemTypesList(ApplicationContext& context)
    : ListWindow(context, "frmItemTypes", "Item Types", "ItemType", &ItemTypeFields(), "TypeName1") {
  SetColumns({Column("TypeName", 240)});
  SetSortOrders({}, "TypeName1");
  SetKeyFields("ItemTypeID");
  SetVisibleRows(12);
  SetEntryForm("frmItemType");
  SetReport([] {
    return ReportDesign{.title = "Item Types",
                        .table = "ItemType",
                        .fields = &ItemTypeFields(),
                        .columns = {{.field = "TypeName", .width = 288}}};
  });
}

EntryWindow& ItemTypesList::MakeEntryWindow() {
  last_entry_ = &dynamic_cast<ItemTypeWindow&>(ListWindow::MakeEntryWindow());
  return *last_entry_;
}

std::string ItemTypesList::DeleteQuestion() { return "Delete '" + Table().FieldByName("TypeName").AsString() + "'?"; }

void ItemTypesList::CheckDelete() {
  RefuseDeleteWhileNamed(Context().Database(), ItemTypeReferences(), Table().FieldByName("ItemTypeID").AsInteger(),
                         Table().FieldByName("TypeName").AsString());
}

void RegisterItemTypeWindows(WindowRegistry& windows) {
  windows.AddList<ItemTypesList>("frmItemTypes");
  windows.AddEntry<ItemTypeWindow>("frmItemType");
}

}  // namespace kestal
