#include "app/payables/cheques/ap_cheques_list.h"

#include <QMenu>
#include <stdexcept>

#include "app/kit/core/filter_text.h"
#include "app/kit/core/shared_tables.h"
#include "app/kit/entry/entry_window.h"
#include "app/kit/lists/drill_down.h"
#include "app/kit/lists/filter_dialog.h"
#include "app/ledger/ledger_tables.h"
#include "app/payables/cheques/ap_cheque_windows.h"
#include "app/payables/invoices/ap_invoice_fields.h"
#include "platform/dataset/dataset_state.h"
#include "platform/ui/application.h"

namespace kestal {

namespace {

constexpr char kVoucherPostingForm[] = "frmJVsPost";

// The cheques whose vendor keeps `currency`; a cheque without a vendor has no currency and is left
// out; a row whose vendor cannot be read passes.
RecordTest VendorCurrencyTest(ApplicationContext& context, int32_t currency) {
  auto vendors = std::shared_ptr<cairn::TCairnTable>(context.NewTable("Vendor"));
  return [vendors, currency](platform::TDataSet& cheque) {
    try {
      if (!vendors->Active()) vendors->Open();
      const platform::Variant found =
          vendors->Lookup("VendorID", platform::Variant(IntegerOf(cheque.FieldByName("VendorID"))), "CurrencyID");
      return !found.IsNullOrEmpty() && found.AsInteger() == currency;
    } catch (const std::exception&) {
      return true;
    }
  };
}

}  // namespace

APChequesList::APChequesList(ApplicationContext& context)
    : ListWindow(context, "frmAPCheques", "AP Cheques", "APCheq", &APChequeFields(), "ChequeDateChequeNoDESC") {
  platform::GridColumn period = Column("Periodppyyyy", 56, "Period");
  period.alignment = platform::taRightJustify;
  SetColumns({Column("ChequeDate", 72, "Date"), Column("ChequeNoText", 88, "Cheque no."),
              Column("ChequeAmount", 92, "Amount"), Column("VendorNo", 72, "Vendor no."),
              Column("VendorName", 220, "Name"), period, Column("Posted", 48, "Posted", true),
              Column("Reconciled", 70, "Reconciled", true)});
  SetSortOrders({{"&Date", "ChequeDateChequeNoDESC", ""}, {"C&heque no.", "ChequeNo", ""}}, "ChequeDateChequeNoDESC");
  SetKeyFields("ChequeID");
  SetVisibleRows(12);
  SetEntryForm("frmAPCheque");
  SetNewQuestion([this] { return AskNew(); });
  DeleteLinesWith("APInvChq", "ChequeID");
  AddFileCommand("Print &Cheques...", [this] { PrintCheques(); });
  AddRecordsCommand("&Post...", [this] { RunPosting(); });
  mnuReconciled = AddRecordsCommand(
      "&Reconciled", [this] { ToggleReconciled(); }, {}, true);
  mnuReconciled->SetChecked(false);
  mnuOutstanding = AddViewMark({"&Outstanding", "Ctrl+O", "Outstanding", "(Reconciled <> true)"});
  mnuVendor = AddViewCommand(
      "&Vendor", [this] { OpenVendor(); }, {}, true);
  UseFilterDialog("AP Cheques Filter", [this](FilterDialog& filter) {
    filter.AddLookupList("Vendor:", "VendorID", InvoiceVendors());
    filter.AddLookupList("Currency:", "CurrencyID", CurrencyLookups());
    filter.AddRadioGroup("Posted", {{"Yes", "(Posted = true)"}, {"No", "(Posted <> true)"}, {"All", ""}}, 2);
    // Cheques keep no currency: the currency is a test of each row, never a term of the text.
    filter.SetViewBuilder([](const FilterDialog& dialog) {
      const int32_t vendor = dialog.Key("VendorID");
      const std::string text =
          JoinFilterTerms({vendor != 0 ? FilterTerm("VendorID", vendor) : "", dialog.Term("Posted")});
      return ListView{.filter_on = !text.empty() || dialog.Key("CurrencyID") != 0, .filter_text = text};
    });
    filter.SetRecordFilter([this, &filter]() -> RecordTest {
      const int32_t currency = filter.Key("CurrencyID");
      return currency == 0 ? RecordTest{} : VendorCurrencyTest(Context(), currency);
    });
  });
  UseFindDialog<APChequesFind>();
  SetReport(APChequesReport);
  UsePosting(kAPChequePosting.form_name, kVoucherPostingForm);

  const PhoneAndMail links = AddPhoneAndMail("VendorName", "Phone", "EMail");
  mnuPhone = links.phone;
  mnuEMail = links.mail;
  // The Reconciled mark follows the current cheque whenever a menu holding it shows.
  for (QObject* holder : mnuReconciled->associatedObjects()) {
    if (auto* menu = qobject_cast<QMenu*>(holder)) {
      QObject::connect(menu, &QMenu::aboutToShow, mnuReconciled,
                       [this] { platform::RunHandler([this] { ShowReconciled(); }); });
    }
  }
}

void APChequesList::PrintCheques() {
  if (!Context().PrinterDefined()) throw std::runtime_error(kNoDefaultPrinter);
  const platform::Form* dialog = OpenWindow(Context(), kAPChequesPrintForm);
  if (dialog != nullptr && dialog->GetModalResult() == platform::mrOk) Refresh();
}

APChequeNewDialog& APChequesList::NewDialog() {
  if (!new_dialog_) new_dialog_ = std::make_unique<APChequeNewDialog>(Context());
  return *new_dialog_;
}

bool APChequesList::AskNew() {
  APChequeNewDialog& dialog = NewDialog();
  if (dialog.Ask() != platform::mrOk) return false;
  if (dialog.SingleCheque()) return true;
  Refresh();
  Table().First();
  return false;
}

void APChequesList::ShowReconciled() {
  cairn::TCairnTable& cheques = Table();
  mnuReconciled->SetChecked(cheques.Active() && !cheques.IsEmpty() && cheques.FieldByName("Reconciled").AsBoolean());
}

void APChequesList::ToggleReconciled() {
  cairn::TCairnTable& cheques = Table();
  if (!cheques.Active() || cheques.IsEmpty() || cheques.FieldByName("ChequeID").IsNull()) return;
  cheques.Edit();
  try {
    cheques.FieldByName("Reconciled").SetAsBoolean(!cheques.FieldByName("Reconciled").AsBoolean());
    cheques.Post();
  } catch (...) {
    if (platform::IsEditing(cheques.State())) cheques.Cancel();
    throw;
  }
  cheques.FlushBuffers();
  ShowReconciled();
}

void APChequesList::OpenVendor() {
  cairn::TCairnTable& cheques = Table();
  if (!cheques.Active() || cheques.IsEmpty() || cheques.FieldByName("VendorID").IsNull()) return;
  OpenSource(Context(), "frmVendor", SourceAccess{"Vendors", "Vendors"},
             platform::Variant(cheques.FieldByName("VendorID").AsInteger()));
}

std::string APChequesList::DeleteQuestion() {
  const platform::TField& number = Table().FieldByName("ChequeNo");
  if (number.IsNull() || number.AsInteger() < 1) {
    return "Delete cheque for '" + Table().FieldByName("VendorName").AsString() + "'?";
  }
  return "Delete cheque '" + number.AsString() + "'?";
}

void APChequesList::CheckDelete() {
  // The list's delete reads the row again under its record lock first: another copy may have
  // posted it meanwhile.
  if (Table().FieldByName("Posted").AsBoolean()) {
    throw std::runtime_error("Unable to delete cheque '" + Table().FieldByName("ChequeNo").AsString() +
                             "'...\rIt has already been posted");
  }
}

ReportDesign APChequesReport() {
  using platform::ReportAlignment;
  return ReportDesign{
      .title = "AP Cheques",
      .table = "APCheq",
      .fields = &APChequeFields(),
      .columns =
          {{.field = "ChequeDate", .width = 64, .title = "Date"},
           {.field = "ChequeNo", .width = 64, .title = "Cheque no."},
           {.field = "ChequeAmount", .width = 88, .title = "Amount", .alignment = ReportAlignment::kRight, .sum = true},
           {.field = "VendorNo", .width = 72, .title = "Vendor no."},
           {.field = "VendorName", .width = 190, .title = "Name"},
           {.field = "Periodppyyyy", .width = 52, .title = "Period"},
           {.field = "Posted", .width = 44},
           {.field = "Reconciled", .width = 64}},
      .totals = true,
      .totals_caption = "Report Total:"};
}

APChequesFind::APChequesFind(DataListWindow& list)
    : DocumentFindDialog(
          list, "frmAPChequesFind", "Find Cheque", "Vendor:", InvoiceVendors(),
          [](const std::string& typed) { return "Vendor no. '" + typed + "' not found"; }, "Cheque no.:", "ChequeNo",
          DocumentWords{.document = "Cheque", .documents = "cheques"}) {}

void RegisterAPChequesList(WindowRegistry& windows) { windows.AddList<APChequesList>("frmAPCheques"); }

}  // namespace kestal
