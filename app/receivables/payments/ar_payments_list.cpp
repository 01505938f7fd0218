#include "app/receivables/payments/ar_payments_list.h"

#include <QMenu>
#include <stdexcept>

#include "app/kit/controls/desktop_links.h"
#include "app/kit/core/filter_text.h"
#include "app/kit/core/shared_tables.h"
#include "app/kit/entry/entry_window.h"
#include "app/kit/lists/filter_dialog.h"
#include "app/ledger/ledger_tables.h"
#include "app/receivables/customers/customer_fields.h"
#include "app/receivables/payments/ar_payment_fields.h"
#include "platform/dataset/dataset_state.h"
#include "platform/ui/application.h"

namespace kestal {

namespace {

// The ledger's posting, offered after the payments'.
constexpr char kVoucherPosting[] = "frmJVsPost";

// The payments whose customer keeps `currency`; a row whose customer cannot be read passes.
RecordTest CurrencyTest(ApplicationContext& context, int32_t currency) {
  auto customers = std::shared_ptr<cairn::TCairnTable>(context.NewTable("Customer"));
  return [customers, currency](platform::TDataSet& payment) {
    try {
      if (!customers->Active()) customers->Open();
      const platform::Variant found = customers->Lookup(
          "CustomerID", platform::Variant(IntegerOf(payment.FieldByName("CustomerID"))), "CurrencyID");
      return !found.IsNullOrEmpty() && found.AsInteger() == currency;
    } catch (const std::exception&) {
      return true;
    }
  };
}

// Runs `update` whenever a menu holding `item` is about to show.
void BeforeShowing(platform::MenuItem* item, const std::function<void()>& update) {
  for (QObject* holder : item->associatedObjects()) {
    if (auto* menu = qobject_cast<QMenu*>(holder)) {
      QObject::connect(menu, &QMenu::aboutToShow, item, [update] { platform::RunHandler(update); });
    }
  }
}

}  // namespace

// ---- The list.

ARPaymentsList::ARPaymentsList(ApplicationContext& context)
    : ListWindow(context, "frmARPayments", "AR Payments", "ARPmt", &PaymentFields(), "PaymentDateChequeNoDESC") {
  SetColumns({Column("PaymentDate", 72, "Date"), Column("ChequeNo", 72, "Cheque no."),
              Column("ChequeAmount", 92, "Amount"), Column("CustomerNo", 84, "Customer no."),
              Column("CustomerName", 220, "Name"), Column("Periodppyyyy", 56, "Period"), Column("Posted", 48),
              Column("Reconciled", 70)});
  SetSortOrders({{"&Date", "PaymentDateChequeNoDESC", ""}, {"C&heque no.", "ChequeNo", ""}}, "PaymentDateChequeNoDESC");
  SetKeyFields("PaymentID");
  SetVisibleRows(12);
  SetEntryForm("frmARPayment");
  DeleteLinesWith("ARInvPmt", "PaymentID");
  AddRecordsCommand("&Post...", [this] { RunPosting(); });
  mnuReconciled = AddRecordsCommand(
      "&Reconciled", [this] { ToggleReconciled(); }, {}, true);
  mnuReconciled->SetChecked(false);
  mnuOutstanding = AddViewMark({"&Outstanding", "Ctrl+O", "Outstanding", "(Reconciled <> true)"});
  mnuCustomer = AddViewCommand(
      "&Customer", [this] { OpenCustomer(); }, {}, true);
  UseFilterDialog("AR Payments Filter", [this](FilterDialog& filter) {
    filter.AddLookupList("Currency:", "CurrencyID",
                         LookupTable{.table = "Currency",
                                     .key_field = "CurrencyID",
                                     .number_field = "CurrencyName",
                                     .list_fields = "CurrencyName",
                                     .name_index = "CurrencyName1",
                                     .what = "Currency"});
    filter.AddLookupList("Customer:", "CustomerID", CustomerLookups());
    filter.AddRadioGroup("Posted", {{"Yes", "(Posted = true)"}, {"No", "(Posted <> true)"}, {"All", ""}}, 2);
    // Payments keep no currency: the currency is a test of each row, never a term of the text.
    filter.SetViewBuilder([](const FilterDialog& dialog) {
      const int32_t customer = dialog.Key("CustomerID");
      const std::string text =
          JoinFilterTerms({customer != 0 ? FilterTerm("CustomerID", customer) : "", dialog.Term("Posted")});
      return ListView{.filter_on = !text.empty() || dialog.Key("CurrencyID") != 0, .filter_text = text};
    });
    filter.SetRecordFilter([this, &filter]() -> RecordTest {
      const int32_t currency = filter.Key("CurrencyID");
      return currency == 0 ? RecordTest{} : CurrencyTest(Context(), currency);
    });
  });
  UseFindDialog<ARPaymentsFind>();
  SetReport(ARPaymentsReport);
  UsePosting(kARPaymentPosting.form_name, kVoucherPosting);

  auto* popup = Grid().findChild<platform::PopupMenu*>();
  if (popup != nullptr) {
    mnuPhone = popup->AddItem("Phone", [this] {
      DialPhone(Context(), Table().FieldByName("CustomerName").AsString(), Table().FieldByName("Phone").AsString());
    });
    mnuEMail = popup->AddItem("E-Mail", [this] { SendMail(Context(), Table().FieldByName("EMail").AsString()); });
    QObject::connect(popup, &QMenu::aboutToShow, this, [this] { platform::RunHandler([this] { ShowRowState(); }); });
  }
  BeforeShowing(mnuReconciled, [this] { ShowRowState(); });
}

void ARPaymentsList::ShowRowState() {
  cairn::TCairnTable& payments = Table();
  const bool row = payments.Active() && !payments.IsEmpty();
  mnuReconciled->SetChecked(row && payments.FieldByName("Reconciled").AsBoolean());
  if (mnuPhone != nullptr) mnuPhone->setEnabled(row && !payments.FieldByName("Phone").AsString().empty());
  if (mnuEMail != nullptr) mnuEMail->setEnabled(row && !payments.FieldByName("EMail").AsString().empty());
}

void ARPaymentsList::ToggleReconciled() {
  cairn::TCairnTable& payments = Table();
  if (!payments.Active() || payments.IsEmpty() || payments.FieldByName("PaymentID").IsNull()) return;
  payments.Edit();
  try {
    payments.FieldByName("Reconciled").SetAsBoolean(!payments.FieldByName("Reconciled").AsBoolean());
    payments.Post();
  } catch (...) {
    if (platform::IsEditing(payments.State())) payments.Cancel();
    throw;
  }
  payments.FlushBuffers();
  ShowRowState();
}

void ARPaymentsList::OpenCustomer() {
  cairn::TCairnTable& payments = Table();
  if (!payments.Active() || payments.IsEmpty() || payments.FieldByName("CustomerID").IsNull()) return;
  if (!WindowRegistered(Context(), "frmCustomer") || !Context().HasAccess("Customers", "")) return;
  EntryWindow& customer = kestal::MakeEntryWindow(Context(), "frmCustomer");
  if (customer.LocateKey(platform::Variant(payments.FieldByName("CustomerID").AsInteger()))) {
    customer.Show();
  } else {
    customer.Release();
  }
}

std::string ARPaymentsList::DeleteQuestion() {
  return "Delete cheque '" + Table().FieldByName("ChequeNo").AsString() + "'?";
}

void ARPaymentsList::CheckDelete() {
  // The list's delete reads the row again under its record lock first: another copy may have
  // posted it meanwhile.
  if (Table().FieldByName("Posted").AsBoolean()) {
    throw std::runtime_error("Unable to delete cheque '" + Table().FieldByName("ChequeNo").AsString() +
                             "'...\rIt has already been posted");
  }
}

ReportDesign ARPaymentsReport() {
  using platform::ReportAlignment;
  return ReportDesign{
      .title = "AR Payments",
      .table = "ARPmt",
      .fields = &PaymentFields(),
      .columns =
          {{.field = "CustomerNo", .width = 72, .title = "Customer"},
           {.field = "CustomerName", .width = 190, .title = "Name"},
           {.field = "ChequeNo", .width = 64, .title = "Cheque no."},
           {.field = "ChequeAmount", .width = 88, .title = "Amount", .alignment = ReportAlignment::kRight, .sum = true},
           {.field = "PaymentDate", .width = 64, .title = "Date"},
           {.field = "Periodppyyyy", .width = 52, .title = "Period"},
           {.field = "Posted", .width = 44},
           {.field = "Reconciled", .width = 64}},
      .totals = true,
      .totals_caption = "Report Total:"};
}

// ---- The find dialog.

ARPaymentsFind::ARPaymentsFind(DataListWindow& list)
    : DocumentFindDialog(
          list, "frmARPaymentsFind", "Find Payment", "Customer:", CustomerLookups(),
          [](const std::string& typed) { return "Customer no. '" + typed + "' not found"; }, "Cheque no.:", "ChequeNo",
          DocumentWords{.document = "Cheque", .documents = "cheques"}) {}

// ---- Registration.

void RegisterARPaymentsList(WindowRegistry& windows) { windows.AddList<ARPaymentsList>("frmARPayments"); }

}  // namespace kestal
