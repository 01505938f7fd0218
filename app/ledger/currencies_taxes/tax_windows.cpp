#include "app/ledger/currencies_taxes/tax_windows.h"

#include <QFormLayout>

#include "app/kit/report_form.h"
#include "app/ledger/currencies_taxes/delete_references.h"

namespace kestal {
namespace {

std::unique_ptr<cairn::TCairnTable> TaxTable(ApplicationContext& context) {
  return IndexedTable(context, "Tax", "TaxName1");
}

}  // namespace

TaxWindow::TaxWindow(ApplicationContext& context, const CommandTable* commands)
    : AccountEntryWindow(context, "frmTax", "Tax", "Tax", commands) {
  // One letter, typed in upper case.
  Header().FieldByName("TaxCode").SetEditMask(">L;0;_");
  pages = new platform::PageControl(this);
  auto* general = pages->AddPage("General");
  auto* form = new QFormLayout(general);
  auto edit = [&](const char* caption, const char* field, const char* object, const char* hint) {
    auto* control = AddEdit(general, form, caption, field, object);
    control->SetHint(hint);
    return control;
  };
  name = edit("Name:", "TaxName", "editTaxName", "Tax Name  (example: PST - Ontario)");
  rate = edit("Rate %:", "Rate", "editRate", "Tax Rate %  (example: 7)");
  code = edit("Code:", "TaxCode", "editTaxCode", "Tax Code prints on invoice detail lines");
  description = edit("Description:", "TaxDescription", "editTaxDescription",
                     "Tax Description prints on invoice footer  (example: PST)");
  form->addRow("GL Account:", accounts.Add(general, "TaxGLAccountID", "editTaxGLAccount"));
  FinishWindow("TaxID", "Tax already exists");
}

void TaxWindow::UpdateCaption() {
  const std::string tax = Header().Active() ? Header().FieldByName("TaxName").AsString() : "";
  SetCaption(tax.empty() && Header().State() == platform::dsInsert ? "New Tax" : tax);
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

TaxesList::TaxesList(ApplicationContext& context, const CommandTable* commands)
    : AccountEntryList(context, "frmTaxes", "Taxes", TaxTable(context), commands) {
  SetColumns({ListColumn("TaxName", "Name", 146), ListColumn("Rate", "Rate", 40, true),
              ListColumn("TaxCode", "Code", 40, true), ListColumn("TaxDescription", "Description", 146)});
  SetSortOrders({}, "TaxName1");
  SetKeyFields("TaxID");
  SetVisibleRows(12);
}

EntryWindow& TaxesList::MakeEntryWindow() { return MakeWindow(last_entry); }

std::string TaxesList::DeleteQuestion() { return DeleteNamed("TaxName"); }

void TaxesList::CheckDelete() {
  CheckTaxDelete(Context().Database(), Table().FieldByName("TaxID").AsInteger(),
                 Table().FieldByName("TaxName").AsString());
}

void TaxesList::PrintList() {
  kestal::PrintList(Context(), Table(), [this] {
    return std::make_unique<ReportForm>(
        Context(), "Taxes", TaxTable(Context()),
        std::vector<ReportColumn>{{"Name", "TaxName", 192},
                                  {"Rate", "Rate", 64, platform::ReportAlignment::kRight},
                                  {"Code", "TaxCode", 48, platform::ReportAlignment::kCenter},
                                  {"Description", "TaxDescription", 192}});
  });
}

}  // namespace kestal
