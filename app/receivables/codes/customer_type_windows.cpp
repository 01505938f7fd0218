#include "app/receivables/codes/customer_type_windows.h"

#include <QFormLayout>
#include <QSize>

#include "app/kit/core/record_references.h"
#include "app/kit/reports/report_design.h"
#include "app/receivables/codes/code_fields.h"

namespace kestal {

CusTypeWindow::CusTypeWindow(ApplicationContext& context)
    : EntryWindow(context, kCustomerTypeForm, "Customer Type", "CusType", &CustomerTypeFields()) {
  pages = new platform::PageControl(this);
  auto* form = new QFormLayout(pages->AddPage("General"));
  editTypeName = AddField(form, "Name:", "TypeName");
  editTypeName->setObjectName("editTypeName");
  ContentLayout()->addWidget(pages);
  AddOkCancelRow();
  // Wide enough for a whole type name (40 characters) at 96 dpi; the kit scales it.
  SetClientSize(QSize(400, sizeHint().height()));

  AddRequired(editTypeName, "TypeName", "Type Name");
  SetKey("CustomerTypeID", editTypeName, "Customer Type already exists");
  DrawKeyOnSave("CustomerTypeID");
  HeaderSourceEvents().DataChange.Add([this](platform::TField*) { ShowRecordState(); });
  HeaderSourceEvents().StateChange.Add([this] { ShowRecordState(); });
  OnShow.Add([this] {
    pages->SetActivePageIndex(0);
    editTypeName->setFocus();
  });
  ShowRecordState();
}

void CusTypeWindow::ShowRecordState() {
  const std::string name = Header().FieldByName("TypeName").AsString();
  SetCaption(name.empty() && Header().State() == platform::dsInsert ? "New Customer Type" : name);
}

CusTypesList::CusTypesList(ApplicationContext& context)
    : ListWindow(context, kCustomerTypesForm, "Customer Types", "CusType", &CustomerTypeFields(), "TypeName1") {
  SetColumns({Column("TypeName", 240)});
  SetSortOrders({}, "TypeName1");
  SetKeyFields("CustomerTypeID");
  SetVisibleRows(12);
  SetEntryForm(kCustomerTypeForm);
  HideFind();
  SetReport([] {
    return ReportDesign{.title = "Customer Types",
                        .fields = &CustomerTypeFields(),
                        .sql = "SELECT * FROM CusType\nORDER BY TypeName",
                        .columns = {{.field = "TypeName", .width = 288}}};
  });
}

EntryWindow& CusTypesList::MakeEntryWindow() {
  last_entry_ = &dynamic_cast<CusTypeWindow&>(ListWindow::MakeEntryWindow());
  return *last_entry_;
}

std::string CusTypesList::DeleteQuestion() { return "Delete '" + Table().FieldByName("TypeName").AsString() + "'?"; }

void CusTypesList::CheckDelete() {
  CheckReferences(Context().Database(), {{"Customer", "CustomerTypeID", "Customer(s) exist for this customer type"}},
                  platform::Variant(Table().FieldByName("CustomerTypeID").AsInteger()),
                  Table().FieldByName("TypeName").AsString());
}

// The report reads its own query, in name order, whatever the list shows.
void CusTypesList::PrintDesign(ReportDesign design) { PrintReport(Context(), std::move(design)); }

void RegisterCustomerTypeWindows(WindowRegistry& windows) {
  windows.AddList<CusTypesList>(kCustomerTypesForm);
  windows.AddEntry<CusTypeWindow>(kCustomerTypeForm);
}

}  // namespace kestal
