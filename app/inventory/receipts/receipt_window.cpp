/*
 * Sets up the kit's order-taking window for receipts: a document kind names the tables, counters
 * and messages, and the constructor lays out the header, ties the grid to the order's lines and
 * hooks in the checks and the display. The base window does the taking, saving and cancelling. The
 * code here runs at two points: ShowOrder whenever a record is shown, and CheckOrderGiven during a
 * save, after the lines have been checked.
 */
#include "app/inventory/receipts/receipt_window.h"

#include <QAbstractButton>
#include <initializer_list>
#include <utility>

#include "app/inventory/inventory_codes.h"
#include "app/inventory/receipts/receipt_records.h"
#include "app/kit/core/company_table.h"
#include "app/kit/core/party_texts.h"
#include "app/kit/entry/detail_lines.h"

namespace kestal {

namespace {

// The key ReceiptID has no box in the header, so a key already in use is reported at the ReceiptNo
// box. NextInvReceiptID and NextInvReceiptNo are separate counters in ItemCtl, so key and number
// can drift apart.
const DocumentKind& ReceiptKind() {
  static const DocumentKind kind{.form = kReceiptForm,
                                 .caption = "Inventory Receipt",
                                 .table = "IReceipt",
                                 .fields = &ReceiptFields(),
                                 .key_field = "ReceiptID",
                                 .lines_table = "IRecDet",
                                 .line_fields = &ReceiptLineFields(),
                                 .control_table = "ItemCtl",
                                 .next_key = "NextInvReceiptID",
                                 .number_field = "ReceiptNo",
                                 .next_number = "NextInvReceiptNo",
                                 .date_field = "ReceiptDate",
                                 .new_caption = "New Inventory Receipt",
                                 .shown_prefix = "Receipt ",
                                 .shown_field = "ReceiptNo",
                                 .named_by = "ReceiptNo;OrderID",
                                 .posted_message = ReverseToUndoMessage("receipts", "a receipt"),
                                 .key_box = "ReceiptNo",
                                 .key_violation = "Key already exists"};
  return kind;
}

}  // namespace

ReceiptWindow::ReceiptWindow(ApplicationContext& context)
    : OrderTakeWindow(context, ReceiptKind(), ReceiptFromOrder()) {
  AddressLabel()->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Fills in the control pointers, which the grid setup, the required fields and the focus hook
  // below go on to use, so the header has to be built first.
  BuildHeader({{HeaderCell::Field("Receipt no.", "ReceiptNo", 80, &editReceiptNo), DateCell(), HeaderCell::Period(),
                HeaderCell::Posted()},
               {OrderCell("Purchase Order no.", "PurchaseOrderNo", 90), HeaderCell::Shown("Status", 90, &editStatus),
                HeaderCell::Shown("Warehouse", 160, &editWarehouse)},
               {HeaderCell::Shown("Vendor no.", 80, &editPartyNo), PartyNameCell(5)},
               {HeaderCell::Gap(2), AddressCell(5)}},
              6);
  // The column names are those of ReceiptLineFields, and a rename there has to be followed here.
  // Order statuses are worded by the same function as the header's Status.
  DBGrid1 = &TakeLinesFrom({.picker_tip = "Choose a purchase order",
                            .typing = {.picker_form = kPurchaseOrderPickerForm,
                                       .status_text = [](int status) { return OrderStatusText(status); }},
                            .columns = {.quantity = "QtyReceived",
                                        .item_no = "VItemNo",
                                        .description = "VItemDescription",
                                        .unit_amount = "UnitCost"},
                            .back_to = editGLYear});
  AddButtons();

  AddRequired(editReceiptNo, "ReceiptNo");
  AddRequired(editDate, "ReceiptDate");
  AddRequired(editGLPeriod, "GLPeriod");
  AddRequired(editGLYear, "GLYear");
  // Lines come before the order: a new receipt with no order chosen lacks both, and the user is
  // told "Items have not been entered".
  OnSaveChecks.Add([this] {
    RequireLines("Items have not been entered");
    CheckOrderGiven();
  });
  OnRecordShown.Add([this] { ShowOrder(); });
  OnShow.Add([this] { editDate->setFocus(); });
}

void ReceiptWindow::CheckOrderGiven() {
  // A posted receipt can no longer be changed, so it is not held to having these fields.
  if (Posted()) return;
  // An order chosen gives both; a receipt written otherwise is refused in their place.
  for (const auto& [field, control] : std::initializer_list<std::pair<const char*, QWidget*>>{
           {"PurchaseOrderNo", editOrderNo}, {"WarehouseID", editWarehouse}}) {
    // DisplayLabel takes the wording from ReceiptFields, so a missing order number reads "Field
    // 'Purchase Order no.' must have a value".
    const platform::TField& value = Header().FieldByName(field);
    if (value.IsNull() || value.AsString().empty())
      Refuse(control, "Field '" + value.DisplayLabel() + "' must have a value");
  }
}

void ReceiptWindow::ShowOrder() {
  cairn::TCairnTable& header = Header();
  // DisplayText gives the status in words, such as "On Order"; the field itself holds a number.
  editStatus->SetText(header.FieldByName("OrderStatus").DisplayText());
  editWarehouse->SetText(header.FieldByName("WarehouseName").AsString());
  // A new receipt has no vendor until an order is taken. The number and name are then emptied and
  // the address hidden, so nothing of a vendor shown earlier stays on screen.
  const bool has_vendor = IntegerIn(header.FieldByName("VendorID")) != 0;
  editPartyNo->SetText(has_vendor ? header.FieldByName("VendorNo").AsString() : std::string());
  lblPartyName->SetCaption(has_vendor ? header.FieldByName("VendorName").AsString() : std::string());
  txtAddress->SetCaption(AddressLines(PartyAddress::Of(header)));
  txtAddress->setVisible(has_vendor);
}

void RegisterReceiptWindow(WindowRegistry& windows) { windows.AddEntry<ReceiptWindow>(kReceiptForm); }

}  // namespace kestal
