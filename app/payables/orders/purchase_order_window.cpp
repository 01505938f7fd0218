/*
 * Sets up the purchase order window on top of the shared OrderWindow. PurchaseKind gives the base
 * its tables, texts and rules as data, and the constructor adds what is particular to purchasing
 * as handlers on the header's and the lines' events. Choosing an item runs ValidateItem, then
 * ItemChosen, which brings the cost and may set the vendor; CheckLine judges the line as a whole,
 * and RecountAmount sums the lines after changes and again at saving. The vendor ties header and
 * lines together: it narrows the item list and the picker, and is fixed once lines exist. Most
 * handlers stand back while an order is being copied.
 */
#include "app/payables/orders/purchase_order_window.h"

#include <QComboBox>
#include <QSizePolicy>
#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/inventory/inventory_codes.h"
#include "app/inventory/inventory_fields.h"
#include "app/kit/controls/focus_keys.h"
#include "app/kit/core/filter_text.h"
#include "app/kit/core/money.h"
#include "app/kit/core/party_texts.h"
#include "app/kit/core/posting_rows.h"
#include "app/kit/core/shared_tables.h"
#include "app/kit/documents/order_window_parts.h"
#include "app/kit/entry/detail_lines.h"
#include "app/payables/orders/purchase_order_fields.h"
#include "app/payables/purchase_order_rules.h"
#include "app/payables/vendors/vendor_fields.h"
#include "platform/dataset/dataset_state.h"
#include "platform/locale/date_calendar.h"

namespace kestal {

namespace {

// Built once and kept, since it holds pointers to the field lists, which are static as well. New
// orders start with status 2 and unprinted. A copy takes the fields listed here, so its number,
// dates, received quantities and completed marks do not come from the order it was copied from.
const OrderKind& PurchaseKind() {
  static const OrderKind kind{
      .document = {.form = kPurchaseOrderForm,
                   .caption = "Purchase Order",
                   .table = "POrder",
                   .fields = &PurchaseOrderFields(),
                   .key_field = "OrderID",
                   .lines_table = "POrdDet",
                   .line_fields = &PurchaseOrderLineFields(),
                   .control_table = kPurchaseOrderControlTable,
                   .next_key = "NextPurchaseOrderID",
                   .number_field = "PurchaseOrderNo",
                   .next_number = "NextPurchaseOrderNo",
                   .numbers = kPurchaseOrderNumbers,
                   .keys = kPurchaseOrderKeys,
                   .date_field = "OrderDate",
                   .ledger = false,
                   .new_values = {{"OrderStatus", platform::Variant(2)}, {"Printed", platform::Variant(false)}},
                   .new_caption = "New Purchase Order",
                   .copied_caption = "New (copied) Purchase Order",
                   .shown_prefix = "Purchase Order ",
                   .shown_field = "PurchaseOrderNo",
                   .named_by = "PurchaseOrderNo;VendorID",
                   .posted_message = {},
                   .key_box = "PurchaseOrderNo",
                   .key_violation = "Order no. already exists",
                   .copied_fields = {"VendorID", "WarehouseID", "CarrierID", "FrtPaymentMethod", "OrderedBy",
                                     "Comments"},
                   .copied_line_fields = {"Seq", "QtyOrdered", "VItemID", "UnitCost", "ItemOvDesc"},
                   .copy_gone = "The order no longer exists"},
      .parties = &VendorsByNumber(),
      .party_table = "Vendor",
      .party_field = "VendorID",
      .party_number = "VendorNo",
      .party_box = "editVendorNo",
      .party_required = "Field 'Vendor' must have a value",
      // The warehouse and the carrier are chosen by name in their lists.
      .named_lookups = {{&WarehouseLookups(), "WarehouseID", "editWarehouse"},
                        {&CarrierLookups(), "CarrierID", "editCarrier"}},
      .printed_field = "Printed",
      .printed_caption = "Printed",
      .lines_required = "Vendor Items have not been entered",
      .item_key = "VItemID",
      .item_label = "Vendor's Item no.",
      .item_description = "VItemDescription",
      .unit_amount = "UnitCost",
      .taken_quantity = "QtyReceived",
      .taken_count = "NumberOfReceipts",
      .status_texts = &OrderStatusTexts(),
      .freight_texts = &FreightTexts(),
      .status_allowed = PurchaseStatusAllowed,
      .status_refusal = PurchaseStatusRefusal,
      .number_fixed = kPurchaseOrderNoCannotBeChanged,
      .party_fixed = kPurchaseVendorCannotBeChanged,
      .lines_not_added = kPurchaseLinesCannotBeAdded,
      .lines_not_deleted = kPurchaseLinesCannotBeDeleted,
      .item_fixed = kPurchaseItemCannotBeChanged,
      .kept_status = 1};  // a work sheet's copy is a work sheet
  return kind;
}

}  // namespace

// LayOutHeader has to run first: it creates the warehouse list and the date boxes that the
// required field and the calendar keys below refer to.
PurchaseOrderWindow::PurchaseOrderWindow(ApplicationContext& context) : OrderWindow(context, PurchaseKind()) {
  LayOutHeader();
  DBGrid1 = &AddOrderLines({.field = "VItemNo",
                            .width = 110,
                            .picker = kVendorItemSearchForm,
                            .picked_key = "VItemID",
                            .picker_arguments = [this] { return ItemPickerArguments(); }});
  AddButtons();

  AddRequired(cboWarehouse, "WarehouseID");
  // The amount saved is the one the stored lines give now.
  OnSaveChecks.Add([this] { RecountAmount(); });
  OnRecordShown.Add([this] { ShowOrder(); });
  HeaderEvents().OnNewRecord.Add([this](platform::TDataSet& order) {
    // Date values count in days, so a new order asks for its goods tomorrow.
    order.FieldByName("RequestedReceiptDate").SetAsDateTime(platform::Date() + 1);
    cairn::TCairnTable& warehouses = Read().Get("Warehse", "WarehouseName1");
    // The first warehouse by name is proposed. With no warehouse stored the field stays empty, and
    // the required-field check then applies to it.
    if (!warehouses.IsEmpty()) {
      warehouses.First();
      order.FieldByName("WarehouseID").SetAsInteger(warehouses.FieldByName("WarehouseID").AsInteger());
    }
  });
  // Remembers the warehouse the order had when editing began, for the WarehouseID check below to
  // compare with.
  auto hold = [this](platform::TDataSet& order) { held_warehouse_ = IntegerIn(order.FieldByName("WarehouseID")); };
  HeaderEvents().AfterEdit.Add(hold);
  HeaderEvents().AfterInsert.Add([this, hold](platform::TDataSet& order) {
    hold(order);
    // The numbering of lines starts over with a new order.
    last_seq_ = 0;
  });
  HeaderEvents().Validate("VendorID").Add([this](platform::TField& vendor) {
    // The lines name the vendor's items.
    if (IntegerIn(vendor) != HeldParty() && !Copying() && Detail()->LastLineNumber() > 0) {
      Refuse(editPartyNo, kPurchaseVendorFixedByLines);
    }
  });
  HeaderEvents().Validate("WarehouseID").Add([this](platform::TField& warehouse) {
    // Once the order is fixed, the one warehouse still accepted is that held since editing began,
    // so a person can undo a change of it.
    if (Fixed() && IntegerIn(warehouse) != held_warehouse_) Refuse(cboWarehouse, kPurchaseWarehouseCannotBeChanged);
  });
  HeaderEvents().Changed("VendorID").Add([this](platform::TField&) { NarrowItemsToVendor(); });
  // Gives a new line a definite value, so that it counts as open rather than as having no mark.
  Detail()->Events().OnNewRecord.Add(
      [](platform::TDataSet& line) { line.FieldByName("Completed").SetAsBoolean(false); });
  Detail()->Events().Validate("VItemID").Add([this](platform::TField& item) { ValidateItem(item); });
  Detail()->Events().Changed("VItemID").Add([this](platform::TField&) { ItemChosen(); });
  Detail()->OnLineChecks.Add([this] { CheckLine(); });
  // Keeps the amount in step while lines are entered; the check at saving counts once more.
  Detail()->OnLinesChanged.Add([this] { RecountAmount(); });
  UseEnterOnTo(*this, *editPartyNo, *editDate);
  UseCalendarKeys(*this, {{editDate, btnDate}, {editRequestedReceiptDate, btnRequestedReceiptDate}});
  OnShow.Add([this] { editPartyNo->setFocus(); });
}

void PurchaseOrderWindow::LayOutHeader() {
  cboWarehouse = &NamedList("WarehouseID");
  // Short lists of words: as wide as their longest, not as the row.
  cboFrtPaymentMethod->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  cboFrtPaymentMethod->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // The window is passed as parent and therefore owns the memo.
  memoComments = Bound(new platform::DBMemo(this), "Comments");
  memoComments->setObjectName("memoComments");
  memoComments->setFixedHeight(48);
  // The cells given addresses of pointers create their controls here and store them, among them
  // editRequestedReceiptDate and editOrderedBy.
  BuildOrderHeader(
      {{OrderNoCell(), HeaderCell::Control("", PrintedBox()), HeaderCell::Control("Status", cboOrderStatus)},
       {HeaderCell::Control("Vendor", PartyRow(), 3), AmountCell()},
       {HeaderCell::Gap(), HeaderCell::Control("", txtAddress, 5)},
       {DateCell(),
        HeaderCell::Date("Requested Receipt", "RequestedReceiptDate", &editRequestedReceiptDate,
                         &btnRequestedReceiptDate),
        HeaderCell::Field("Ordered by", "OrderedBy", 90, &editOrderedBy)},
       {HeaderCell::Control("Warehouse", NamedRow("WarehouseID"), 3), HeaderCell::Gap(2)},
       {HeaderCell::Control("Comments", memoComments, 5)},
       {HeaderCell::Control("Carrier", NamedRow("CarrierID"), 3),
        HeaderCell::Control("Freight", cboFrtPaymentMethod)}});
  // Must follow BuildOrderHeader, which creates some of the controls named here. The order runs by
  // rows, as the header is laid out.
  ChainTabOrder({editOrderNo, PrintedBox(), cboOrderStatus, editPartyNo, cboParty, editDate, editRequestedReceiptDate,
                 editOrderedBy, cboWarehouse, memoComments, cboCarrier, cboFrtPaymentMethod});
}

// Refuses an item by throwing, before ItemChosen can take over its cost. An emptied item passes
// here and is caught by CheckLine when the line is finished.
void PurchaseOrderWindow::ValidateItem(const platform::TField& item) {
  if (Copying()) return;
  const int32_t id = IntegerIn(item);
  if (id == 0) return;
  // A table opened for this check, apart from the shared one that NarrowItemsToVendor filters. An
  // item of another vendor is thus found and gets its own message instead of "not found".
  auto items = OpenReadOnlyTable(Context(), "VendItem");
  if (!items->Locate("VItemID", platform::Variant(id), {})) {
    throw std::runtime_error("Vendor Item not found...\rPress Esc or enter a different item no");
  }
  const int32_t vendor = IntegerIn(Header().FieldByName("VendorID"));
  // While the order has no vendor, an item of any vendor is accepted, and ItemChosen then takes
  // the vendor from it.
  if (vendor != 0 && IntegerIn(items->FieldByName("VendorID")) != vendor) {
    throw std::runtime_error(VendorItemOfAnotherVendor(TextIn(items->FieldByName("VItemNo"))));
  }
  if (!items->FieldByName("Suspended").AsBoolean()) return;
  // The column is moved before the throw, which ends the method.
  if (DBGrid1 != nullptr && DBGrid1->SelectedIndex() == kDescriptionColumn) {
    // Chosen by its description: the person saw the item, and goes back to its number.
    Detail()->SelectColumn(kItemColumn);
    throw std::runtime_error("Vendor Item '" + TextIn(items->FieldByName("VItemNo")) + ": " +
                             TextIn(items->FieldByName("VItemDescription")) + "' has been suspended");
  }
  throw std::runtime_error("Vendor Item has been suspended");
}

// Runs after ValidateItem has accepted the item. The item's cost replaces whatever cost the line
// had, so a different cost has to be typed after the item is chosen.
void PurchaseOrderWindow::ItemChosen() {
  // A copied line brings its own UnitCost, which the item's present cost would overwrite.
  if (Copying()) return;
  cairn::TCairnTable& line = *Lines();
  auto items = OpenReadOnlyTable(Context(), "VendItem");
  if (!items->Locate("VItemID", platform::Variant(IntegerIn(line.FieldByName("VItemID"))), {})) return;
  const platform::TField& cost = items->FieldByName("VCost");
  if (cost.IsNull()) {
    // An item without a cost empties the field, so that the cost of the item chosen before does
    // not stay on the line.
    line.FieldByName("UnitCost").Clear();
  } else {
    line.FieldByName("UnitCost").SetAsCurrency(MoneyOf(cost));
  }
  // The first item of an order without a vendor gives the order its vendor.
  cairn::TCairnTable& order = Header();
  if (IntegerIn(order.FieldByName("VendorID")) == 0 && IntegerIn(items->FieldByName("VendorID")) != 0) {
    // The header may be merely shown while a line is entered, and a field can be set only in an
    // editing state. Setting the vendor also fires the header's VendorID events, which narrow the
    // item list.
    if (!platform::IsEditing(order.State())) order.Edit();
    order.FieldByName("VendorID").SetAsInteger(items->FieldByName("VendorID").AsInteger());
  }
}

// Judges the line as a whole, since the order's vendor may have been set after the item was
// chosen, and a line may come without an item. Suspension is not tested again here.
void PurchaseOrderWindow::CheckLine() {
  cairn::TCairnTable& line = *Lines();
  if (!Copying()) {
    auto items = OpenReadOnlyTable(Context(), "VendItem");
    const int32_t id = IntegerIn(line.FieldByName("VItemID"));
    if (!items->Locate("VItemID", platform::Variant(id), {})) {
      Detail()->SelectColumn(kItemColumn);
      throw std::runtime_error("Vendor Item not found...\rMake changes or press Esc to undo");
    }
    const int32_t vendor = IntegerIn(Header().FieldByName("VendorID"));
    if (vendor != 0 && IntegerIn(items->FieldByName("VendorID")) != vendor) {
      Detail()->SelectColumn(kItemColumn);
      throw std::runtime_error(VendorItemOfAnotherVendor(TextIn(items->FieldByName("VItemNo"))));
    }
  }
  // A line number once given is not given again in this window, even after its line went.
  last_seq_ = std::max(last_seq_, Detail()->LastLineNumber());
  platform::TField& seq = line.FieldByName("Seq");
  if (seq.IsNull()) {
    seq.SetAsInteger(++last_seq_);
  } else {
    last_seq_ = std::max(last_seq_, seq.AsInteger());
  }
}

// Sums the lines anew each time instead of adding differences, so an earlier amount cannot carry
// an error forward. Each line is rounded to the cent before it is added.
void PurchaseOrderWindow::RecountAmount() {
  cairn::TCairnTable& order = Header();
  std::vector<std::optional<platform::Currency>> amounts;
  if (platform::IsEditing(order.State()) || !order.IsEmpty()) {
    Detail()->ForEachStored([&amounts](platform::TDataSet& line) {
      const platform::TField& cost = line.FieldByName("UnitCost");
      const platform::TField& quantity = line.FieldByName("QtyOrdered");
      amounts.push_back(PurchaseLineAmount(quantity.IsNull() ? std::nullopt : std::optional(quantity.AsFloat()),
                                           cost.IsNull() ? std::nullopt : std::optional(MoneyOf(cost))));
    });
  }
  // The amount is written only into a header that is being edited or inserted; a change of lines
  // does not put the order into editing by itself.
  if (!platform::IsEditing(order.State())) return;
  platform::TField& amount = order.FieldByName("OrderAmount");
  if (const std::optional<platform::Currency> total = PurchaseOrderAmount(amounts)) {
    amount.SetAsCurrency(*total);
  } else {
    // An order without lines has no amount, which is kept apart from an amount of 0.00.
    amount.Clear();
  }
}

void PurchaseOrderWindow::NarrowItemsToVendor() {
  // The lines' look-ups and their drop-down read this table: it lists the vendor's items only.
  cairn::TCairnTable& items = Read().Get("VendItem");
  const int32_t vendor = IntegerIn(Header().FieldByName("VendorID"));
  if (vendor == 0) {
    // Without a vendor the items of all vendors are offered, and the first one chosen decides the
    // vendor.
    items.SetFiltered(false);
    return;
  }
  items.SetFilterText(FilterTerm("VendorID", platform::Variant(vendor)));
  items.SetFiltered(true);
}

// Gives the picker the same vendor that ValidateItem will ask for; 0 stands for an order that has
// none yet, with a caption that names no vendor.
WindowArguments PurchaseOrderWindow::ItemPickerArguments() {
  const int32_t vendor = IntegerIn(Header().FieldByName("VendorID"));
  if (vendor == 0) return {{"VendorID", platform::Variant(0)}, {"Caption", platform::Variant("Vendor Items")}};
  return {{"VendorID", platform::Variant(vendor)},
          {"Caption", platform::Variant("Vendor Items - " + cboParty->Text())}};
}

void PurchaseOrderWindow::ShowOrder() {
  if (cairn::TCairnTable* vendor = ShownParty()) txtAddress->SetCaption(OneLineAddress(PartyAddress::Of(*vendor)));
  // Moving to another order changes no field, so the VendorID handler does not run and the filter
  // has to be set here for the order now shown.
  NarrowItemsToVendor();
}

// Registered under the same form name that PurchaseKind gives its document.
void RegisterPurchaseOrderWindow(WindowRegistry& windows) { windows.AddEntry<PurchaseOrderWindow>(kPurchaseOrderForm); }

}  // namespace kestal
