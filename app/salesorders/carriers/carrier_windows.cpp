#include "app/salesorders/carriers/carrier_windows.h"

#include <QFormLayout>
#include <QSize>

#include "app/kit/core/record_references.h"
#include "app/kit/reports/report_design.h"

namespace kestal {

namespace {

const FieldList& CarrierFields() {
  static const FieldList fields{"Carrier", {Labelled("CarrierName", "Name")}};
  return fields;
}

}  // namespace

CarrierWindow::CarrierWindow(ApplicationContext& context)
    : EntryWindow(context, kCarrierForm, "Carrier", "Carrier", &CarrierFields()) {
  pages = new platform::PageControl(this);
  auto* form = new QFormLayout(pages->AddPage("General"));
  editCarrierName = AddField(form, "Name:", "CarrierName");
  editCarrierName->setObjectName("editCarrierName");
  ContentLayout()->addWidget(pages);
  AddOkCancelRow();
  // Wide enough for a whole name (20 characters) at 96 dpi; the kit scales it.
  SetClientSize(QSize(320, sizeHint().height()));

  AddRequired(editCarrierName, "CarrierName", "Carrier Name");
  SetKey("CarrierID", editCarrierName, "Carrier already exists");
  DrawKeyOnSave("CarrierID");
  HeaderSourceEvents().DataChange.Add([this](platform::TField*) { ShowRecordState(); });
  HeaderSourceEvents().StateChange.Add([this] { ShowRecordState(); });
  OnShow.Add([this] {
    pages->SetActivePageIndex(0);
    editCarrierName->setFocus();
  });
  ShowRecordState();
}

void CarrierWindow::ShowRecordState() {
  const std::string name = Header().FieldByName("CarrierName").AsString();
  SetCaption(name.empty() && Header().State() == platform::dsInsert ? "New Carrier" : name);
}

CarriersList::CarriersList(ApplicationContext& context)
    : ListWindow(context, kCarriersForm, "Carriers", "Carrier", &CarrierFields(), "CarrierName1") {
  SetColumns({Column("CarrierName", 180, "Name")});
  SetSortOrders({}, "CarrierName1");
  SetKeyFields("CarrierID");
  SetVisibleRows(12);
  SetEntryForm(kCarrierForm);
  HideFind();
  SetReport(CarriersReport);
}

EntryWindow& CarriersList::MakeEntryWindow() {
  last_entry_ = &dynamic_cast<CarrierWindow&>(ListWindow::MakeEntryWindow());
  return *last_entry_;
}

std::string CarriersList::DeleteQuestion() { return "Delete '" + Table().FieldByName("CarrierName").AsString() + "'?"; }

void CarriersList::CheckDelete() {
  // Purchase orders are checked too: a key given again would make them name another carrier.
  CheckReferences(Context().Database(),
                  {{"SOrder", "CarrierID", "Sales Orders exists for this carrier"},
                   {"Shipment", "CarrierID", "Shipments exist for this carrier"},
                   {"POrder", "CarrierID", "Purchase Orders exist for this carrier"}},
                  platform::Variant(Table().FieldByName("CarrierID").AsInteger()),
                  Table().FieldByName("CarrierName").AsString());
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
