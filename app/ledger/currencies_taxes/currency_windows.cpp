#include "app/ledger/currencies_taxes/currency_windows.h"

#include <QFormLayout>

#include "app/kit/report_form.h"
#include "app/ledger/currencies_taxes/delete_references.h"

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

std::unique_ptr<cairn::TCairnTable> CurrencyTable(ApplicationContext& context) {
  return IndexedTable(context, "Currency", "CurrencyName1");
}

bool RateEntered(const platform::TField& rate) { return !rate.IsNull() && rate.AsFloat() != 0; }

}  // namespace

CurrencyWindow::CurrencyWindow(ApplicationContext& context, const CommandTable* commands)
    : AccountEntryWindow(context, "frmCurrency", "Currency", "Currency", commands) {
  pages = new platform::PageControl(this);
  auto* general = pages->AddPage("General");
  auto* general_form = new QFormLayout(general);
  name = AddEdit(general, general_form, "Name:", "CurrencyName", "editCurrencyName");
  rate = AddEdit(general, general_form, "Exchange Rate:", "ExchangeRate", "editExchangeRate");
  rate->SetHint("Factor by which to multiply foreign amount");
  auto* ledger = pages->AddPage("GL Accounts");
  auto* ledger_form = new QFormLayout(ledger);
  for (const CurrencyAccount& account : kCurrencyAccounts) {
    ledger_form->addRow(account.label, accounts.Add(ledger, account.key_field, account.box_name));
  }
  accounts.Box("GainLossExchangeGLAccntID").SetHint("Gain/Loss on Foreign Exchange");
  FinishWindow("CurrencyID", "Currency already exists");
}

void CurrencyWindow::UpdateCaption() {
  const std::string currency = Header().Active() ? Header().FieldByName("CurrencyName").AsString() : "";
  SetCaption(currency.empty() && Header().State() == platform::dsInsert ? "New Currency" : currency);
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

CurrenciesList::CurrenciesList(ApplicationContext& context, const CommandTable* commands)
    : AccountEntryList(context, "frmCurrencies", "Currencies", CurrencyTable(context), commands) {
  SetColumns({ListColumn("CurrencyName", "Name", 146), ListColumn("ExchangeRate", "Exchange Rate", 86)});
  SetSortOrders({}, "CurrencyName1");
  SetKeyFields("CurrencyID");
  SetVisibleRows(12);
}

EntryWindow& CurrenciesList::MakeEntryWindow() { return MakeWindow(last_entry); }

std::string CurrenciesList::DeleteQuestion() { return DeleteNamed("CurrencyName"); }

void CurrenciesList::CheckDelete() {
  CheckCurrencyDelete(Context().Database(), Table().FieldByName("CurrencyID").AsInteger(),
                      Table().FieldByName("CurrencyName").AsString());
}

void CurrenciesList::PrintList() {
  kestal::PrintList(Context(), Table(), [this] {
    return std::make_unique<ReportForm>(
        Context(), "Currencies", CurrencyTable(Context()),
        std::vector<ReportColumn>{{"Name", "CurrencyName", 192},
                                  {"Exchange Rate", "ExchangeRate", 96, platform::ReportAlignment::kRight}});
  });
}

}  // namespace kestal
