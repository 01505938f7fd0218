#include "app/salesorders/carriers/carrier_windows.h"

namespace kestal {

namespace {

const FieldList& CarrierFields() {
  static const FieldList fields{"Carrier", {Labelled("CarrierName", "Name")}};
  return fields;
}

}  // namespace

// Purchase orders keep a carrier too: a key given again would make them name another carrier.
const CodeTable& Carriers() {
  static const CodeTable carriers{.list_form = kCarriersForm,
                                  .entry_form = kCarrierForm,
                                  .title = "Carriers",
                                  .caption = "Carrier",
                                  .table_name = "Carrier",
                                  .fields = &CarrierFields(),
                                  .key_field = "CarrierID",
                                  .key_message = "Carrier already exists",
                                  .name_field = "CarrierName",
                                  .name_index = "CarrierName1",
                                  .name_label = "Carrier Name",
                                  .name_box = "editCarrierName",
                                  .window_width = 320,  // a whole name: 20 characters
                                  .column = Column("CarrierName", 180, "Name"),
                                  .references = {{"SOrder", "CarrierID", "Sales Orders exists for this carrier"},
                                                 {"Shipment", "CarrierID", "Shipments exist for this carrier"},
                                                 {"POrder", "CarrierID", "Purchase Orders exist for this carrier"}},
                                  .report = CarriersReport};
  return carriers;
}

ReportDesign CarriersReport() {
  return ReportDesign{.title = "Carriers",
                      .fields = &CarrierFields(),
                      .sql = "SELECT * FROM Carrier\nORDER BY CarrierName",
                      .columns = {{.field = "CarrierName", .width = 200, .title = "Name"}}};
}

void RegisterCarrierWindows(WindowRegistry& windows) { RegisterCodeTable<Carriers>(windows); }

}  // namespace kestal
