#include "app/ledger/currencies_taxes/currency_windows.h"

#include <QFormLayout>

#include "app/kit/reports/report_design.h"
#include "app/ledger/currencies_taxes/delete_references.h"
#include "app/ledger/ledger_fields.h"

namespace kestal {
namespace {

// The six account slots: key field, number box, the label on the page.
struct CurrencyAccount {
  const char* key_field;
  const char* box_name;
  const char* label;
};
constexpr CurrencyAccount kCurrencyAccounts[] = {
    {"APGLAccountID", "editAPGLAccount", "Accounts Payable:"},
    {"APDiscGLAccountID", "editAPDiscGLAccount", "AP Discounts:"},
    {"ARGLAccountID", "editARGLAccount", "Accounts Receivable:"},
    {"ARDiscGLAccountID", "editARDiscGLAccount", "AR Discounts:"},
    {"GainLossExchangeGLAccntID", "editGainLossExchangeGLAccount", "Gain/Loss on Exchange:"},
    {"DfltWriteOffGLAccountID", "editDfltWriteOffGLAccount", "Default AR Write-offs:"},
};

bool RateEntered(const platform::TField& rate) { return !rate.IsNull() && rate.AsFloat() != 0; }

}  // namespace

CurrencyWindow::CurrencyWindow(ApplicationContext& context)
    : AccountEntryWindow(context, "frmCurrency", "Currency", "Currency", CurrencyFields(), "CurrencyName") {
  QFormLayout* general = AddFormPage("General");
  name = AddField(general, "Name:", "CurrencyName");
  rate = AddField(general, "Exchange Rate:", "ExchangeRate");
  rate->SetHint("Factor by which to multiply foreign amount");
  QFormLayout* ledger = AddFormPage("GL Accounts");
  for (const CurrencyAccount& account : kCurrencyAccounts) {
    ledger->addRow(account.label, accounts.Add(ledger->parentWidget(), account.key_field, account.box_name));
  }
  accounts.Box("GainLossExchangeGLAccntID").SetHint("Gain/Loss on Foreign Exchange");
  FinishWindow("CurrencyID", "Currency already exists");
}

// The required fields in the order the window asks for them, then every chosen account must
// still be in the chart.
void CurrencyWindow::SaveChecks() {
  if (Header().FieldByName("CurrencyName").AsString().empty()) {
    pages->SetActivePageIndex(0);
    name->setFocus();
    throw std::runtime_error("Field 'Currency Name' must have a value");
  }
  const bool rate_entered = RateEntered(Header().FieldByName("ExchangeRate"));
  accounts.Require("APGLAccountID", "Field 'AP Account' must have a value");
  if (rate_entered) {
    accounts.Require("GainLossExchangeGLAccntID",
                     "Field 'Gain/Loss Exchange Account' must have a value if rate is entered");
  }
  accounts.Require("ARGLAccountID", "Field 'AR Account' must have a value");
  accounts.Require("APDiscGLAccountID", "Field 'AP Discounts GL Account' must have a value");
  accounts.Require("ARDiscGLAccountID", "Field 'AR Discounts GL Account' must have a value");
  for (const char* required : {"APGLAccountID", "APDiscGLAccountID", "ARGLAccountID", "ARDiscGLAccountID"}) {
    accounts.CheckStillExists(required, true);
  }
  accounts.CheckStillExists("DfltWriteOffGLAccountID", false);
  accounts.CheckStillExists("GainLossExchangeGLAccntID", false);
}

CurrenciesList::CurrenciesList(ApplicationContext& context)
    : MasterList(context, "frmCurrencies", "Currencies",
                 {.name = "Currency", .fields = &CurrencyFields(), .key_field = "CurrencyID", .index = "CurrencyName1"},
                 "frmCurrency") {
  SetColumns({Column("CurrencyName", 146), Column("ExchangeRate", 86)});
  NameRecordsBy("CurrencyName");
  SetReport([] {
    return ReportDesign{
        .title = "Currencies",
        .table = "Currency",
        .fields = &CurrencyFields(),
        .columns = {{.field = "CurrencyName", .width = 192},
                    {.field = "ExchangeRate", .width = 96, .alignment = platform::ReportAlignment::kRight}}};
  });
}

void CurrenciesList::CheckDelete() {
  CheckCurrencyDelete(Context().Database(), CurrentKey().AsInteger(), CurrentName());
}

}  // namespace kestal
