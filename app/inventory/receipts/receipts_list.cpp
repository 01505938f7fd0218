/*
 * Builds the receipts list on the shared document list window: the constructor hands the base the
 * table, columns, sort orders, filter, find dialog and report, then adds three commands on the
 * receipt's vendor. Events of the data source drive EnableVendorItems, which sets those menu items
 * from the current row, while the commands test the row again before they act. PrintDesign gives a
 * report the list's view and then puts its rows in date order. RegisterReceiptWindows enters the
 * windows in the registry, which opens them by form name.
 */
#include "app/inventory/receipts/receipts_list.h"

#include <stdexcept>
#include <utility>

#include "app/inventory/inventory_fields.h"
#include "app/inventory/receipt_poster.h"
#include "app/inventory/receipts/receipt_records.h"
#include "app/inventory/receipts/receipt_window.h"
#include "app/kit/controls/desktop_links.h"
#include "app/kit/core/filter_text.h"
#include "app/kit/core/shared_tables.h"
#include "app/kit/lists/filter_dialog.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"

namespace kestal {

namespace {

// Names the index behind the list's starting order, its Date choice and the report, so the three
// stay the same order.
constexpr char kDateOrder[] = "ReceiptDateReceiptNoDESC";

}  // namespace

ReceiptsList::ReceiptsList(ApplicationContext& context)
    : DocumentListWindow(context, kReceiptsForm, "Inventory Receipts", "IReceipt", &ReceiptFields(), kDateOrder,
                         {.lines = {"IRecDet", "ReceiptID"},
                          .entry_form = kReceiptForm,
                          .name = {"receipt", "ReceiptNo"},
                          .posting = {.form = kReceiptPosting.form_name, .on_tool_bar = true}}) {
  SetColumns({Column("ReceiptDate", 72, "Date"), Column("ReceiptNo", 72), Column("PurchaseOrderNo", 72, "PO"),
              Column("VendorName", 220, "Vendor"), Column("WarehouseName", 130, "Warehouse"),
              Column("Periodppyyyy", 60, "Period"), Column("Posted", 48)});
  SetSortOrders(
      {{"&Date", kDateOrder, ""}, {"&Receipt no.", "ReceiptNo", ""}, {"&Purchase Order no.", "PurchaseOrderNo", ""}},
      kDateOrder);
  UseFilterDialog("Inventory Receipts Filter", [](FilterDialog& filter) {
    filter.AddLookupList("Vendor:", "VendorID", VendorLookups());
    filter.AddLookupList("Warehouse:", "WarehouseID", WarehouseLookups());
    filter.AddTextBox("Purchase Order no.:", "PurchaseOrderNo", 10);
  });
  UseFindDialog<ReceiptsFindDialog>();
  SetReport(ReceiptsReport);
  mnuVendor = AddViewCommand(
      "&Vendor", [this] { OpenVendor(); }, {}, true);
  mnuPhone = AddViewCommand(
      "P&hone", [this] { PhoneVendor(); }, {}, true);
  mnuEMail = AddViewCommand(
      "&E-Mail", [this] { MailVendor(); }, {}, true);
  // Counts the order's claim again once the receipt is gone. The deletion already stands by then,
  // so a failure ends here as a warning instead of being thrown on to the caller.
  TakenFromOrders([this](int32_t order) {
    try {
      SetOrderClaim(Context().Database(), order);
    } catch (const std::exception&) {
      platform::MessageBox(TakeNotReset(Context().Database(), ReceiptFromOrder(), order),
                           platform::MessageIcon::kWarning);
    }
  });
  // Connected after the three menu items are created, because the handler dereferences them.
  source_events_ = std::make_unique<DataSourceEvents>(Source());
  source_events_->DataChange.Add([this](platform::TField* field) {
    // An event that names a single field is passed over; one without a field concerns the record
    // as a whole and may bring another vendor.
    if (field == nullptr) EnableVendorItems();
  });
  EnableVendorItems();
}

// Gives an empty text for a closed or empty table, so callers treat "no row" and "no phone or
// address" alike.
std::string ReceiptsList::VendorText(const char* field) const {
  if (!Table().Active() || Table().IsEmpty()) return {};
  return Table().FieldByName(field).AsString();
}

void ReceiptsList::EnableVendorItems() {
  // The tests run left to right: the field is read only when there is a row to read it from. A
  // vendor key of 0 counts as no vendor.
  const bool has_vendor = Table().Active() && !Table().IsEmpty() && IntegerIn(Table().FieldByName("VendorID")) != 0;
  mnuVendor->setEnabled(has_vendor && WindowRegistered(Context(), kVendorForm));
  mnuPhone->setEnabled(!VendorText("Phone").empty());
  mnuEMail->setEnabled(!VendorText("EMail").empty());
}

void ReceiptsList::OpenVendor() {
  if (!Table().Active() || Table().IsEmpty()) return;
  const int32_t vendor = IntegerIn(Table().FieldByName("VendorID"));
  if (vendor == 0 || !WindowRegistered(Context(), kVendorForm)) return;
  // Asked last, so a refusal is shown just when the window could otherwise have opened.
  if (!Context().HasAccess("Vendors", "")) return;
  OpenWindow(Context(), kVendorForm, {{"VendorID", platform::Variant(vendor)}});
}

void ReceiptsList::PhoneVendor() {
  const std::string phone = VendorText("Phone");
  if (!phone.empty()) DialPhone(Context(), VendorText("VendorName"), phone);
}

void ReceiptsList::MailVendor() {
  const std::string address = VendorText("EMail");
  if (!address.empty()) SendMail(Context(), address);
}

void ReceiptsList::PrintDesign(ReportDesign design) {
  if (!Context().PrinterDefined()) throw std::runtime_error(kNoDefaultPrinter);
  // Declared outside the block so that the hourglass is gone before the preview opens.
  std::unique_ptr<ReportForm> report;
  {
    platform::HourglassCursor hourglass;
    report = std::make_unique<ReportForm>(Context(), std::move(design));
    report->TakeListView(Table());
    // The list's filter, but always the date order.
    auto& rows = dynamic_cast<cairn::TCairnTable&>(report->Data());
    // Must follow TakeListView, or the order taken from the list could replace this one; the table
    // is closed while its index changes.
    rows.Close();
    rows.SetIndexName(kDateOrder);
    rows.Open();
  }
  report->Preview();
}

ReportDesign ReceiptsReport() {
  return ReportDesign{.title = "Inventory Receipts",
                      .table = "IReceipt",
                      .fields = &ReceiptFields(),
                      .index = kDateOrder,
                      .columns = {{.field = "ReceiptDate", .width = 70, .title = "Date"},
                                  {.field = "ReceiptNo", .width = 72},
                                  {.field = "PurchaseOrderNo", .width = 72, .title = "PO"},
                                  {.field = "VendorName", .width = 200, .title = "Vendor"},
                                  {.field = "WarehouseName", .width = 120, .title = "Warehouse"},
                                  {.field = "Periodppyyyy", .width = 56, .title = "Period"},
                                  {.field = "Posted", .width = 44}}};
}

// The typed values arrive in the order of the AddInput calls, so typed.at(0) is the receipt
// number.
ReceiptsFindDialog::ReceiptsFindDialog(ListWindow& list)
    : FindDialog(list, "frmInvReceiptsFind", "Find Receipt",
                 [](const std::vector<std::string>& typed) { return "Receipt '" + typed.at(0) + "' not found"; }) {
  AddInput("Receipt no.", "ReceiptNo", 10);
}

void RegisterReceiptWindows(WindowRegistry& windows) {
  RegisterReceiptWindow(windows);
  windows.AddList<ReceiptsList>(kReceiptsForm);
  RegisterPostingDialog<ReceiptPoster>(windows, kReceiptPosting);
}

}  // namespace kestal
