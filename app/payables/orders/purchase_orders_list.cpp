/*
 * Shows purchase orders as a list window that the kit's OrderListWindow drives from the tables,
 * captions and rules handed to its constructor. The code here adds the way to an order's receipts,
 * the two print commands and the printed report. Commands on a single order read OrderID from the
 * list's current row and pass it as a window argument, and do nothing when the list stands on no
 * order. Receipts and printing depend on windows found by name in the registry, so their commands
 * are enabled only while those windows are registered.
 */
#include "app/payables/orders/purchase_orders_list.h"

#include "app/inventory/inventory_fields.h"
#include "app/inventory/receipts/receipt_records.h"
#include "app/kit/lists/drill_down.h"
#include "app/payables/orders/purchase_order_fields.h"
#include "app/payables/purchase_order_rules.h"
#include "app/payables/vendors/vendor_fields.h"
#include "platform/dataset/db_types.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/message_box.h"

namespace kestal {

namespace {

// The list's current order, when it stands on one.
bool OnOrder(const platform::TDataSet& list) {
  // The order of the tests matters: the field is looked up only once the table is known to be open
  // and to have a row. A row with a null OrderID counts as no order.
  return list.Active() && !list.IsEmpty() && !list.FieldByName("OrderID").IsNull();
}

}  // namespace

// OrderID ties POrder to its POrdDet lines here and is also the key the receipts and print
// commands pass on. The receipt test and the delete refusal are handed over as functions, so a
// change to either rule belongs where they are defined.
PurchaseOrdersList::PurchaseOrdersList(ApplicationContext& context)
    : OrderListWindow(context, kPurchaseOrdersForm, "Purchase Orders", "POrder", &PurchaseOrderFields(),
                      "OrderDatePOrderNoDESC",
                      {.lines = {"POrdDet", "OrderID"},
                       .entry_form = kPurchaseOrderForm,
                       .name = {"order", "PurchaseOrderNo"},
                       .copy = true},
                      {.filter_caption = "Purchase Orders Filter",
                       .find_caption = "Find Purchase Order",
                       .parties = VendorsByNumber(),
                       .others = WarehouseLookups(),
                       .party = {.caption = "&Vendor",
                                 .form = kVendorForm,
                                 .access = {"Vendors", "Vendors"},
                                 .key_field = "VendorID",
                                 .name_field = "VendorName"},
                       .unplaced = {"&Work Sheets", "Ctrl+W", "Work Sheets", {}},  // its term is the kit's
                       .taken = {.count_field = "NumberOfReceipts",
                                 .any = PurchaseOrderHasReceipts,
                                 .refusal = PurchaseOrderDeleteRefusal}}) {
  SetColumns({Column("OrderDate", 72, "Date"), Column("PurchaseOrderNo", 70, "Order no."),
              Column("RequestedReceiptDate", 76, "Req. Receipt"),
              Aligned(Column("OrderStatus", 76, "Status"), platform::taLeftJustify),
              Column("VendorNo", 70, "Vendor no."), Column("VendorName", 180, "Name"),
              Aligned(Column("OrderAmount", 84, "Amount"), platform::taRightJustify),
              Column("Printed", 50, "Printed", true)});
  // The default order is the same string the constructor hands the base above; change both
  // together.
  SetSortOrders({{"Order &Date", "OrderDatePOrderNoDESC", ""},
                 {"&Requested Receipt Date", "RequestedReceiptDate", ""},
                 {"&Order no.", "PurchaseOrderNo", ""}},
                "OrderDatePOrderNoDESC");
  mnuReceipts = AddViewCommand(
      "Re&ceipt(s)", [this] { OpenReceipts(); }, {}, true);
  mnuReceipts->setEnabled(WindowRegistered(context, kReceiptsForm));
  // The registry is asked again at each popup, since the state set above holds only for the moment
  // of construction. The lambda refers to the context itself, which must therefore outlive the
  // menu.
  EnableOnPopup(*mnuReceipts, [this, &context](const platform::TDataSet& order) {
    return WindowRegistered(context, kReceiptsForm) && HasTakenDocuments(order);
  });
  AddPartyPhoneAndMail();
  mnuPrintSelected = AddFileCommand(
      "Print &Selected Purchase Order...", [this] { PrintSelected(); }, "Print Purchase Order...");
  mnuPrintAll = AddFileCommand("Print &All Unprinted Purchase Orders...", [this] { PrintAllUnprinted(); });
  // Must come after both print commands are added, because it uses both pointers.
  EnablePrinting();
  SetReport(PurchaseOrdersReport);
}

void PurchaseOrdersList::EnablePrinting() {
  const bool printing = WindowRegistered(Context(), kPurchaseOrdersPrintForm);
  mnuPrintSelected->setEnabled(printing);
  mnuPrintAll->setEnabled(printing);
}

// Print commands disabled at construction become available here if the print window has been
// registered since.
void PurchaseOrdersList::RefreshOnOpen() {
  EnablePrinting();
  Refresh();
}

void PurchaseOrdersList::OpenReceipts() {
  if (!OnOrder(Table())) return;
  // By the order's key: another order may carry the same number.
  OpenWindow(Context(), kReceiptsForm, {{"OrderID", platform::Variant(Table().FieldByName("OrderID").AsInteger())}});
}

// Both print commands end here. The registry is checked again, so a call without a print window
// does nothing, and a missing printer is reported before any dialog opens.
void PurchaseOrdersList::RunPrintDialog(const WindowArguments& arguments) {
  if (!WindowRegistered(Context(), kPurchaseOrdersPrintForm)) return;
  if (!Context().PrinterDefined()) {
    platform::MessageBox(kNoDefaultPrinter, platform::MessageIcon::kError);
    return;
  }
  // The result is read as soon as the call returns, so the dialog must have finished by then. No
  // window, or a result other than OK, leaves the rows as they were.
  platform::Form* dialog = OpenWindow(Context(), kPurchaseOrdersPrintForm, arguments);
  if (dialog != nullptr && dialog->GetModalResult() == platform::mrOk) Refresh();
}

void PurchaseOrdersList::PrintSelected() {
  if (!OnOrder(Table())) return;
  RunPrintDialog({{"OrderID", platform::Variant(Table().FieldByName("OrderID").AsInteger())}});
}

// Without an OrderID the choice of orders is left to the print window, so this works even when the
// list is empty.
void PurchaseOrdersList::PrintAllUnprinted() { RunPrintDialog({}); }

ReportDesign PurchaseOrdersReport() {
  using platform::ReportAlignment;
  // Only OrderAmount is summed, so it alone feeds the total line. The design keeps a pointer to
  // the field list, which must outlive it.
  return ReportDesign{
      .title = "Purchase Orders",
      .table = "POrder",
      .fields = &PurchaseOrderFields(),
      .columns =
          {{.field = "OrderDate", .width = 56, .title = "Date"},
           {.field = "PurchaseOrderNo", .width = 68, .title = "Order no."},
           {.field = "RequestedReceiptDate", .width = 72, .title = "Req. Receipt"},
           {.field = "OrderStatus", .width = 64, .title = "Status"},
           {.field = "VendorNo", .width = 68, .title = "Vendor"},
           {.field = "VendorName", .width = 160, .title = "Name"},
           {.field = "OrderAmount", .width = 84, .title = "Amount", .alignment = ReportAlignment::kRight, .sum = true},
           {.field = "Printed", .width = 46, .title = "Printed", .alignment = ReportAlignment::kCenter}},
      .totals = true,
      .totals_caption = "Report Total:"};
}

void RegisterPurchaseOrdersList(WindowRegistry& windows) {
  windows.AddList<PurchaseOrdersList>(kPurchaseOrdersForm);
  // The order picker ("Order") inventory receipts take an order from, narrowed to one vendor.
  RegisterOrderPicker(windows, {.form_name = kPurchaseOrderPickerForm,
                                .orders = PurchaseOrderFields(),
                                .number_field = "PurchaseOrderNo",
                                .parties = VendorsByNumber(),
                                .party_name_field = "VendorName",
                                .party_list_name = "cboVendor"});
}

}  // namespace kestal
