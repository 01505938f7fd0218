#include "app/salesorders/carriers/carrier_windows.h"

#include "app/kit/reports/report_design.h"

namespace kestal {

namespace {

const FieldList& CarrierFields() {
  static const FieldList fields{"Carrier", {Labelled("CarrierName", "Name")}};
  return fields;
}

}  // namespace

CarrierWindow::CarrierWindow(ApplicationContext& context)
    : MasterWindow(context, kCarrierForm, "Carrier", "Carrier", &CarrierFields(), "CarrierName") {
  AddName(AddFormPage("General"), "Carrier Name");
  // Wide enough for a whole name (20 characters) at 96 dpi; the kit scales it.
  Finish("CarrierID", name, "Carrier already exists", 320);
}

CarriersList::CarriersList(ApplicationContext& context)
    : MasterList(context, kCarriersForm, "Carriers",
                 {.name = "Carrier", .fields = &CarrierFields(), .key_field = "CarrierID", .index = "CarrierName1"},
                 kCarrierForm) {
  SetColumns({Column("CarrierName", 180, "Name")});
  NameRecordsBy("CarrierName");
  HideFind();
  // Purchase orders are checked too: a key given again would make them name another carrier.
  RefuseWhileNamed({{"SOrder", "CarrierID", "Sales Orders exists for this carrier"},
                    {"Shipment", "CarrierID", "Shipments exist for this carrier"},
                    {"POrder", "CarrierID", "Purchase Orders exist for this carrier"}});
  SetReport(CarriersReport);
}

// The report reads its own query, in name order, whatever the list shows.
void CarriersList::PrintDesign(ReportDesign design) { PrintReport(Context(), std::move(design)); }

ReportDesign CarriersReport() {
  return ReportDesign{.title = "Carriers",
                      .fields = &CarrierFields(),
                      .sql = "SELECT * FROM Carrier\nORDER BY CarrierName",
                      .columns = {{.field = "CarrierName", .width = 200, .title = "Name"}}};
}

void RegisterCarrierWindows(WindowRegistry& windows) {
  windows.AddList<CarriersList>(kCarriersForm);
  windows.AddEntry<CarrierWindow>(kCarrierForm);
}

}  // namespace kestal
