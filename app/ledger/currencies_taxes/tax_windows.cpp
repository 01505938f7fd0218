#include "app/ledger/currencies_taxes/tax_windows.h"

#include <QFormLayout>

#include "app/kit/reports/report_design.h"
#include "app/ledger/currencies_taxes/delete_references.h"
#include "app/ledger/ledger_fields.h"

namespace kestal {

TaxWindow::TaxWindow(ApplicationContext& context)
    : AccountEntryWindow(context, "frmTax", "Tax", "Tax", TaxFields(), "TaxName") {
  QFormLayout* form = AddFormPage("General");
  auto edit = [&](const char* caption, const char* field, const char* hint) {
    auto* control = AddField(form, caption, field);
    control->SetHint(hint);
    return control;
  };
  name = edit("Name:", "TaxName", "Tax Name  (example: PST - Ontario)");
  rate = edit("Rate %:", "Rate", "Tax Rate %  (example: 7)");
  code = edit("Code:", "TaxCode", "Tax Code prints on invoice detail lines");
  description = edit("Description:", "TaxDescription", "Tax Description prints on invoice footer  (example: PST)");
  form->addRow("GL Account:", accounts.Add(form->parentWidget(), "TaxGLAccountID", "editTaxGLAccount"));
  FinishWindow("TaxID", "Tax already exists");
}

void TaxWindow::SaveChecks() {
  const auto require_text = [this](const char* field, platform::DBEdit* control, const char* label) {
    if (Header().FieldByName(field).AsString().empty()) {
      control->setFocus();
      throw std::runtime_error(std::string("Field '") + label + "' must have a value");
    }
  };
  require_text("TaxName", name, "Tax Name");
  require_text("TaxCode", code, "Code");
  require_text("TaxDescription", description, "Description");
  const platform::TField& tax_rate = Header().FieldByName("Rate");
  if (tax_rate.IsNull() || tax_rate.AsFloat() == 0) {
    rate->setFocus();
    throw std::runtime_error("Field 'Rate' must have a value");
  }
  accounts.Require("TaxGLAccountID", "Field 'GL Account' must have a value");
  accounts.CheckStillExists("TaxGLAccountID", true);
}

TaxesList::TaxesList(ApplicationContext& context)
    : MasterList(context, "frmTaxes", "Taxes",
                 {.name = "Tax", .fields = &TaxFields(), .key_field = "TaxID", .index = "TaxName1"}, "frmTax") {
  SetColumns({Column("TaxName", 146), Column("Rate", 40, {}, true), Column("TaxCode", 40, {}, true),
              Column("TaxDescription", 146)});
  NameRecordsBy("TaxName");
  SetReport([] {
    return ReportDesign{.title = "Taxes",
                        .table = "Tax",
                        .fields = &TaxFields(),
                        .columns = {{.field = "TaxName", .width = 192},
                                    {.field = "Rate", .width = 80, .alignment = platform::ReportAlignment::kRight},
                                    {.field = "TaxCode", .width = 48, .alignment = platform::ReportAlignment::kCenter},
                                    {.field = "TaxDescription", .width = 192}}};
  });
}

void TaxesList::CheckDelete() { CheckTaxDelete(Context().Database(), CurrentKey().AsInteger(), CurrentName()); }

}  // namespace kestal
