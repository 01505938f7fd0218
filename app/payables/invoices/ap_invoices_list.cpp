#include "app/payables/invoices/ap_invoices_list.h"

#include <stdexcept>

#include "app/kit/entry/entry_window.h"
#include "app/kit/lists/drill_down.h"
#include "app/kit/lists/filter_dialog.h"
#include "app/kit/lists/follower_window.h"
#include "app/kit/registry/window_opener.h"
#include "app/payables/invoices/ap_invoice_fields.h"
#include "platform/dataset/db_types.h"
#include "platform/ui/db_grid.h"

namespace kestal {

namespace {

// The ledger's posting, offered after the invoices'.
constexpr char kVoucherPostingForm[] = "frmJVsPost";

}  // namespace

APInvoicesList::APInvoicesList(ApplicationContext& context)
    : ListWindow(context, "frmAPInvoices", "AP Invoices", "APInv", &APInvoiceFields(), "InvoiceDateInvoiceNoDESC") {
  platform::GridColumn period = Column("Periodppyyyy", 56, "Period");
  period.alignment = platform::taRightJustify;
  SetColumns({Column("InvoiceDate", 72, "Date"), Column("Age", 36, "Age"), Column("VendorNo", 64, "Vendor no."),
              Column("VendorName", 180, "Name"), Column("InvoiceNo", 76, "Invoice no."),
              Column("InvoiceAmount", 88, "Amount"), Column("Owing", 88, "Owing"), Column("DueDate", 72, "Due"), period,
              Column("Posted", 44, "Posted", true), Column("Description", 200, "Description")});
  SetSortOrders({{"Invoice &Date", "InvoiceDateInvoiceNoDESC", ""},
                 {"D&ue Date", "DueDate", ""},
                 {"&Invoice no.", "InvoiceNo", ""}},
                "InvoiceDateInvoiceNoDESC");
  SetKeyFields("APInvoiceID");
  SetVisibleRows(11);
  SetEntryForm("frmAPInvoice");
  DeleteLinesWith("APInvDet", "APInvoiceID");
  AddRecordsCommand(
      "&Copy", [this] { Copy(); }, {}, true);
  AddRecordsCommand("&Post...", [this] { RunPosting(); });
  mnuOutstanding = AddViewMark({"&Outstanding", "Ctrl+O", "Outstanding", "(Owing <> 0)"});
  UseFilterDialog("AP Invoices Filter", [](FilterDialog& filter) {
    filter.AddLookupList("Currency:", "CurrencyID", InvoiceCurrencies());
    filter.AddLookupList("Vendor:", "VendorID", InvoiceVendors());
    filter.AddRadioGroup("Posted", {{"Yes", "(Posted = true)"}, {"No", "(Posted <> true)"}, {"All", ""}}, 2);
    filter.SetTermOrder({"VendorID", "CurrencyID", "Posted"});
  });
  UseFindDialog<APInvoicesFind>();
  mnuVendor = AddViewCommand(
      "&Vendor", [this] { OpenVendor(); }, {}, true);
  mnuCheques = AddFollower("&Cheque(s)", SourceAccess{"APCheques", "AP Cheques"}, [this]() -> FollowerWindow& {
    auto& cheques = NewWindow<FollowerWindow>(*this, "frmAPInvoiceCheques", "APInvChq", &APInvoiceChequeFields(),
                                              "APInvoiceID", "APInvoiceID;ChequeID");
    cheques.SetCaption("Cheque(s)");
    cheques.SetColumns({Column("ChequeNo", 70, "Cheque no."), Column("ChequeDate", 70, "Date", true),
                        Column("PaymentAmount", 88, "Payment"), Column("ChequeAmount", 88, "Cheque Total")},
                       3);
    cheques.SetCaptionText([this] { return "Cheque(s) for invoice " + Table().FieldByName("InvoiceNo").AsString(); });
    return cheques;
  });
  mnuPhoneAndMail = AddPhoneAndMail("VendorName", "Phone", "EMail");
  SetReport(APInvoicesReport);
  UsePosting(kAPInvoicePosting.form_name, kVoucherPostingForm);
}

void APInvoicesList::Copy() {
  if (!Table().Active() || Table().IsEmpty()) return;
  CopyIntoNewWindow(Table().FieldByName("APInvoiceID").AsInteger());
}

void APInvoicesList::OpenVendor() {
  if (!Table().Active() || Table().IsEmpty()) return;
  const platform::TField& vendor = Table().FieldByName("VendorID");
  if (vendor.IsNull()) return;
  OpenSource(Context(), "frmVendor", SourceAccess{"Vendors", "Vendors"}, platform::Variant(vendor.AsInteger()));
}

std::string APInvoicesList::DeleteQuestion() {
  return "Delete invoice '" + Table().FieldByName("InvoiceNo").AsString() + "'?";
}

void APInvoicesList::CheckDelete() {
  // The list's delete reads the row again under its record lock before the checks run: another
  // copy may have posted it.
  if (Table().FieldByName("Posted").AsBoolean()) {
    throw std::runtime_error("Unable to delete invoice '" + Table().FieldByName("InvoiceNo").AsString() +
                             "'...\rIt has already been posted");
  }
}

APInvoicesFind::APInvoicesFind(DataListWindow& list)
    : DocumentFindDialog(
          list, "frmAPInvoicesFind", "Find Invoice", "Vendor:", InvoiceVendors(),
          [](const std::string& typed) { return "Vendor no. '" + typed + "' not found"; }, "Invoice no.:", "InvoiceNo",
          DocumentWords{.document = "Invoice", .documents = "invoices"}) {}

ReportDesign APInvoicesReport() {
  using platform::ReportAlignment;
  return ReportDesign{
      .title = "AP Invoices",
      .table = "APInv",
      .fields = &APInvoiceFields(),
      .columns = {{.field = "VendorNo", .width = 60, .title = "Vendor no."},
                  {.field = "VendorName", .width = 150, .title = "Name"},
                  {.field = "InvoiceNo", .width = 70, .title = "Invoice no."},
                  {.field = "InvoiceAmount",
                   .width = 80,
                   .title = "Amount",
                   .alignment = ReportAlignment::kRight,
                   .sum = true},
                  {.field = "InvoiceDate", .width = 60, .title = "Date"},
                  {.field = "Owing", .width = 80, .alignment = ReportAlignment::kRight, .sum = true},
                  {.field = "DueDate", .width = 60, .title = "Due"},
                  {.field = "Periodppyyyy", .width = 52, .title = "Period", .alignment = ReportAlignment::kRight},
                  {.field = "Posted", .width = 40, .alignment = ReportAlignment::kCenter}},
      .totals = true,
      .totals_caption = "Report Totals:"};
}

void RegisterAPInvoicesList(WindowRegistry& windows) { windows.AddList<APInvoicesList>("frmAPInvoices"); }

}  // namespace kestal
