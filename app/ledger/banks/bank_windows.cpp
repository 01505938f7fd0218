/*
 * Builds the bank list, the bank entry window and the banks report on the kit's generic list and
 * entry classes. The entry window hooks its currency check to the field itself, so a refused
 * change throws while the value is being set; the other checks wait until the bank is saved. The
 * currency freeze and the list's refusal to delete draw on the same reference list.
 */
#include "app/ledger/banks/bank_windows.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <stdexcept>

#include "app/kit/registry/window_opener.h"
#include "app/ledger/banks/bank_book.h"
#include "app/ledger/ledger_fields.h"
#include "app/ledger/ledger_tables.h"

namespace kestal {

const char* const kCurrencyFrozen = "Currency cannot be changed... \rAP cheque(s) already exist";

const std::vector<RecordReference>& BankReferences() {
  // The order matters beyond the messages: RefuseCurrencyChange takes the front entry as the one
  // that freezes a currency, so APCheq must stay first.
  static const std::vector<RecordReference> references = {
      {"APCheq", {"BankID"}, "AP cheque(s) exist for this bank"},
      {"ARPmt", {"BankID"}, "AR payment(s) exist for this bank"},
  };
  return references;
}

BankWindow::BankWindow(ApplicationContext& context)
    : AccountEntryWindow(context, "frmBank", "Bank", "Bank", BankFields(), "BankName"),
      currencies_(context, "Currency", "CurrencyName1") {
  QFormLayout* general = AddFormPage("General");
  name = AddField(general, "Name:", "BankName");
  general->addRow("Currency:", CurrencyRow(general->parentWidget()));
  general->addRow("GL Account:", accounts.Add(general->parentWidget(), "BankGLAccountID", "editBankGLAccount"));
  // Runs on a change from the combo box and on one made in code alike, since it hangs on the field
  // and not on the control.
  HeaderEvents().Validate("CurrencyID").Add([this](platform::TField&) { RefuseCurrencyChange(); });
  FinishWindow("BankID", "Bank already exists");
}

// The currency's list and, beside it, the button that shows the currency in the currency list.
QWidget* BankWindow::CurrencyRow(QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  currency_ = Bound(new platform::DBLookupComboBox(row), "CurrencyID");
  currency_->setObjectName("cboCurrency");
  currencies_.Bind(*currency_, "CurrencyID", "CurrencyName");
  currency_button_ = new platform::SpeedButton("...", row);
  currency_button_->setObjectName("btnCurrency");
  currency_button_->OnClick = [this] {
    OpenWindow(Context(), "frmCurrencies", {{"CurrencyID", Header().FieldByName("CurrencyID").Value()}});
  };
  layout->addWidget(currency_, 1);
  layout->addWidget(currency_button_);
  return row;
}

// Without a key no cheque can name the bank, so the change passes. Otherwise only the cheque
// reference is looked up: a bank with just an ARPmt row may still change its currency.
void BankWindow::RefuseCurrencyChange() {
  const platform::TField& bank = Header().FieldByName("BankID");
  if (bank.IsNull()) return;
  if (!FirstReference(Context().Database(), {BankReferences().front()}, platform::Variant(bank.AsInteger())).empty()) {
    throw std::runtime_error(kCurrencyFrozen);
  }
}

// The required fields in the order the window asks for them, then the currency and the account
// chosen must still exist.
void BankWindow::SaveChecks() {
  if (Header().FieldByName("BankName").AsString().empty()) {
    // The page comes forward first, because a box on a hidden page cannot show the focus.
    pages->SetActivePageIndex(0);
    name->setFocus();
    throw std::runtime_error("Field 'Bank Name' must have a value");
  }
  // Zero counts as no currency chosen.
  const int32_t currency = IntegerOf(Header().FieldByName("CurrencyID"));
  if (currency == 0) {
    currency_->setFocus();
    throw std::runtime_error("Field 'Currency' must have a value");
  }
  accounts.Require("BankGLAccountID", "Field 'Bank GL Account' must have a value");
  // Reread before the search, so that a currency deleted since the lookup was filled is noticed.
  currencies_.Table().Refresh();
  if (!currencies_.Table().Locate("CurrencyID", platform::Variant(currency), {})) {
    currency_->setFocus();
    throw std::runtime_error("Currency no longer exists");
  }
  accounts.CheckStillExists("BankGLAccountID", true);
}

BanksList::BanksList(ApplicationContext& context)
    : MasterList(context, "frmBanks", "Banks",
                 {.name = "Bank", .fields = &BankFields(), .key_field = "BankID", .index = "BankName1"}, "frmBank") {
  SetColumns({Column("BankName", 174), Column("CurrencyName", 132)});
  NameRecordsBy("BankName");
  HideFind();
  RefuseWhileNamed(BankReferences());
  AddViewCommand(
      "&Bank Book", [this] { OpenBankBook(); }, {}, true);
  SetReport(BanksReport);
}

void BanksList::PrintDesign(ReportDesign design) { PrintReport(Context(), std::move(design)); }

void BanksList::OpenBankBook() {
  // Without a current row there is no BankID to read, so 0 is passed and the bank book makes the
  // choice.
  const bool empty = !Table().Active() || Table().IsEmpty();
  BankBook::Open(Context(), empty ? 0 : Table().FieldByName("BankID").AsInteger());
}

// The join brings CurrencyName into the rows, where the second column takes it.
ReportDesign BanksReport() {
  return ReportDesign{
      .title = "Banks",
      .fields = &BankFields(),
      .sql =
          "SELECT B.*, C.CurrencyName FROM Bank B INNER JOIN Currency C ON B.CurrencyID = C.CurrencyID\n"
          "ORDER BY BankName",
      .columns = {{.field = "BankName", .width = 288}, {.field = "CurrencyName", .width = 192}}};
}

}  // namespace kestal
