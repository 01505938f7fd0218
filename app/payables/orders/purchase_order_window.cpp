#include "app/payables/orders/purchase_order_window.h"

#include <QComboBox>
#include <QSizePolicy>
#include <algorithm>
#include <memory>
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
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"

namespace kestal {

namespace {

std::string TextIn(const platform::TField& field) { return field.IsNull() ? std::string() : field.AsString(); }

const DocumentKind& OrderKind() {
  static const DocumentKind kind{
      .form = kPurchaseOrderForm,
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
      .copied_fields = {"VendorID", "WarehouseID", "CarrierID", "FrtPaymentMethod", "OrderedBy", "Comments"},
      .copied_line_fields = {"Seq", "QtyOrdered", "VItemID", "UnitCost", "ItemOvDesc"},
      .copy_gone = "The order no longer exists"};
  return kind;
}

}  // namespace

PurchaseOrderWindow::PurchaseOrderWindow(ApplicationContext& context)
    : DocumentWindow(context, OrderKind()),
      vendors_(AddLookupSlots(VendorsByNumber())),
      warehouses_(AddLookupSlots(WarehouseLookups())),
      carriers_(AddLookupSlots(CarrierLookups())) {
  LayOutHeader();
  DBGrid1 = &Detail()->AddGrid(ContentLayout(),
                               {{.field = "QtyOrdered", .width = 64},
                                {.field = "VItemNo",
                                 .width = 110,
                                 .picker = kVendorItemSearchForm,
                                 .picked_key = "VItemID",
                                 .picker_arguments = [this] { return ItemPickerArguments(); }},
                                {.field = "VItemDescription", .width = 200, .read_only = true},
                                {.field = "UnitCost", .width = 76},
                                {.field = "ExtAmount", .width = 84, .read_only = true},
                                {.field = "ItemOvDesc", .width = 200},
                                {.field = "QtyReceived", .width = 70, .read_only = true},
                                {.field = "QtyOnBackorder", .width = 64, .read_only = true},
                                {.field = "Completed", .width = 64, .read_only = true}},
                               cboFrtPaymentMethod);
  const DialogButtons buttons = AddOkCancelRow();
  btnOK = buttons.ok;
  btnCancel = buttons.cancel;

  Detail()->AddRequired("VItemID", "Vendor's Item no.");
  // What another copy's receipt posting wrote is no change of this window's.
  Detail()->Snapshot().KeepStored("QtyReceived");
  OnFirstChecks.Add([this] {
    vendors_.Require("VendorID", "Field 'Vendor' must have a value");
    if (Header().FieldByName("FrtPaymentMethod").IsNull()) {
      Refuse(cboFrtPaymentMethod, "Field 'Freight Payment Method' must have a value");
    }
    RequireLines("Vendor Items have not been entered");
    vendors_.CheckStillExists("VendorID", true);
    warehouses_.CheckStillExists("WarehouseID", false);
    carriers_.CheckStillExists("CarrierID", false);
  });
  AddRequired(editPurchaseOrderNo, "PurchaseOrderNo");
  AddRequired(cboWarehouse, "WarehouseID");
  OnSaveChecks.Add([this] {
    CheckUniqueNumber(
        {.table = "POrder", .index = "PurchaseOrderNo", .number_field = "PurchaseOrderNo", .key_field = "OrderID"},
        editPurchaseOrderNo, "Order no. already exists");
    // The amount saved is the one the stored lines give now.
    RecountAmount();
  });
  OnRecordShown.Add([this] { ShowOrder(); });
  HeaderEvents().OnNewRecord.Add([this](platform::TDataSet& order) {
    order.FieldByName("RequestedReceiptDate").SetAsDateTime(platform::Date() + 1);
    cairn::TCairnTable& warehouses = Read().Get("Warehse", "WarehouseName1");
    if (!warehouses.IsEmpty()) {
      warehouses.First();
      order.FieldByName("WarehouseID").SetAsInteger(warehouses.FieldByName("WarehouseID").AsInteger());
    }
    // A work sheet's copy is a work sheet; any other order's copy is on order.
    if (copy_work_sheet_) order.FieldByName("OrderStatus").SetAsInteger(1);
  });
  HoldFixedValues();
  HeaderEvents().Validate("PurchaseOrderNo").Add([this](platform::TField& number) {
    if (PurchaseOrderHasReceipts(NumberOfReceipts()) && TextIn(number) != held_.order_no) {
      throw std::runtime_error(kPurchaseOrderNoCannotBeChanged);
    }
  });
  HeaderEvents().Validate("VendorID").Add([this](platform::TField& vendor) { ValidateVendor(vendor); });
  HeaderEvents().Validate("WarehouseID").Add([this](platform::TField& warehouse) {
    if (PurchaseOrderHasReceipts(NumberOfReceipts()) && IntegerIn(warehouse) != held_.warehouse) {
      Refuse(cboWarehouse, kPurchaseWarehouseCannotBeChanged);
    }
  });
  HeaderEvents().Changed("VendorID").Add([this](platform::TField& vendor) {
    held_.vendor = IntegerIn(vendor);
    NarrowItemsToVendor();
  });
  Detail()->Events().OnNewRecord.Add(
      [](platform::TDataSet& line) { line.FieldByName("Completed").SetAsBoolean(false); });
  Detail()->Events().BeforeInsert.Add([this](platform::TDataSet&) {
    if (PurchaseOrderHasReceipts(NumberOfReceipts())) throw std::runtime_error(kPurchaseLinesCannotBeAdded);
  });
  Detail()->Events().BeforeDelete.Add([this](platform::TDataSet&) {
    if (PurchaseOrderHasReceipts(NumberOfReceipts())) throw std::runtime_error(kPurchaseLinesCannotBeDeleted);
  });
  Detail()->Events().Validate("VItemID").Add([this](platform::TField& item) { ValidateItem(item); });
  Detail()->Events().Changed("VItemID").Add([this](platform::TField&) { ItemChosen(); });
  Detail()->OnLineChecks.Add([this] { CheckLine(); });
  Detail()->OnLinesChanged.Add([this] { RecountAmount(); });
  status_box_ = std::make_unique<CodedBox>(
      *this, *cboOrderStatus, "OrderStatus", OrderStatusTexts(),
      CodedBoxRule{.allowed = [this](int status) { return PurchaseStatusAllowed(status, NumberOfReceipts()); },
                   .refusal = [](const std::string& text) { return PurchaseStatusRefusal(text); },
                   .chosen =
                       [this] {
                         // The quantities on back order follow the status.
                         if (PurchaseOrderHasReceipts(NumberOfReceipts())) Lines()->Refresh();
                       }});
  freight_box_ = std::make_unique<CodedBox>(*this, *cboFrtPaymentMethod, "FrtPaymentMethod", FreightTexts());
  UseEnterOnTo(*this, *editVendorNo, *editOrderDate);
  UseOrderLineKeys(*this, {kUnitCostColumn, kOverrideColumn, kCompletedColumn},
                   [this] { return PurchaseOrderHasReceipts(NumberOfReceipts()); });
  UseCalendarKeys(*this, {{editOrderDate, btnOrderDate}, {editRequestedReceiptDate, btnRequestedReceiptDate}});
  OnShow.Add([this] { editVendorNo->setFocus(); });
}

void PurchaseOrderWindow::LayOutHeader() {
  QWidget* vendor_row = PartySlot(vendors_, "VendorID", "editVendorNo", SlotRules{.suspended_field = "Suspended"});
  editVendorNo = &vendors_.Box("VendorID");
  cboVendor = &vendors_.List("VendorID");
  // The warehouse and the carrier are chosen by name in their lists; a box would only repeat it.
  QWidget* warehouse_row = warehouses_.Add(this, "WarehouseID", "editWarehouse");
  warehouses_.Box("WarehouseID").setVisible(false);
  cboWarehouse = &warehouses_.List("WarehouseID");
  QWidget* carrier_row = carriers_.Add(this, "CarrierID", "editCarrier");
  carriers_.Box("CarrierID").setVisible(false);
  cboCarrier = &carriers_.List("CarrierID");
  chkPrinted = Bound(new platform::DBCheckBox("Printed", this), "Printed");
  chkPrinted->setObjectName("chkPrinted");
  cboOrderStatus = new platform::ComboBox(this);
  cboOrderStatus->setObjectName("cboOrderStatus");
  cboFrtPaymentMethod = new platform::ComboBox(this);
  cboFrtPaymentMethod->setObjectName("cboFrtPaymentMethod");
  // Short lists of words: as wide as their longest, not as the row.
  cboFrtPaymentMethod->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  cboFrtPaymentMethod->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  txtAddress = new platform::Label("", this);
  txtAddress->setObjectName("txtAddress");
  memoComments = Bound(new platform::DBMemo(this), "Comments");
  memoComments->setObjectName("memoComments");
  memoComments->setFixedHeight(48);
  BuildHeader({{HeaderCell::Field("Order no.", "PurchaseOrderNo", 80, &editPurchaseOrderNo),
                HeaderCell::Control("", chkPrinted), HeaderCell::Control("Status", cboOrderStatus)},
               {HeaderCell::Control("Vendor", vendor_row, 3),
                HeaderCell::Field("Amount", "OrderAmount", 100, &editOrderAmount)},
               {HeaderCell::Gap(), HeaderCell::Control("", txtAddress, 5)},
               {HeaderCell::Date("Date", "OrderDate", &editOrderDate, &btnOrderDate),
                HeaderCell::Date("Requested Receipt", "RequestedReceiptDate", &editRequestedReceiptDate,
                                 &btnRequestedReceiptDate),
                HeaderCell::Field("Ordered by", "OrderedBy", 90, &editOrderedBy)},
               {HeaderCell::Control("Warehouse", warehouse_row, 3), HeaderCell::Gap(2)},
               {HeaderCell::Control("Comments", memoComments, 5)},
               {HeaderCell::Control("Carrier", carrier_row, 3), HeaderCell::Control("Freight", cboFrtPaymentMethod)}},
              5);
  editOrderAmount->setReadOnly(true);
  editOrderAmount->setFocusPolicy(Qt::NoFocus);
  editOrderAmount->setAlignment(Qt::AlignRight);
  QWidget* previous = editPurchaseOrderNo;
  for (QWidget* next : std::vector<QWidget*>{chkPrinted, cboOrderStatus, editVendorNo, cboVendor, editOrderDate,
                                             editRequestedReceiptDate, editOrderedBy, cboWarehouse, memoComments,
                                             cboCarrier, cboFrtPaymentMethod}) {
    setTabOrder(previous, next);
    previous = next;
  }
}

void PurchaseOrderWindow::HoldFixedValues() {
  auto hold = [this](platform::TDataSet& order) {
    held_.order_no = TextIn(order.FieldByName("PurchaseOrderNo"));
    held_.vendor = IntegerIn(order.FieldByName("VendorID"));
    held_.warehouse = IntegerIn(order.FieldByName("WarehouseID"));
  };
  HeaderEvents().AfterEdit.Add(hold);
  HeaderEvents().AfterInsert.Add([this, hold](platform::TDataSet& order) {
    hold(order);
    last_seq_ = 0;
  });
  Detail()->Events().AfterEdit.Add(
      [this](platform::TDataSet& line) { held_.item = IntegerIn(line.FieldByName("VItemID")); });
}

int PurchaseOrderWindow::NumberOfReceipts() const { return IntegerIn(Header().FieldByName("NumberOfReceipts")); }

void PurchaseOrderWindow::CopyDocument(int32_t key) {
  auto source = OpenReadOnlyTable(Context(), "POrder");
  copy_work_sheet_ =
      source->Locate("OrderID", platform::Variant(key), {}) && IntegerIn(source->FieldByName("OrderStatus")) == 1;
  try {
    DocumentWindow::CopyDocument(key);
  } catch (...) {
    copy_work_sheet_ = false;
    throw;
  }
  copy_work_sheet_ = false;
}

void PurchaseOrderWindow::ValidateVendor(const platform::TField& vendor) {
  const int32_t chosen = IntegerIn(vendor);
  if (chosen == held_.vendor || Copying()) return;
  if (PurchaseOrderHasReceipts(NumberOfReceipts())) {
    const bool typed_over = editVendorNo->Text() != TextIn(Header().FieldByName("VendorNo"));
    Refuse(editVendorNo, std::string(kPurchaseVendorCannotBeChanged) + (typed_over ? "\rPress Esc to reset" : ""));
  }
  // The lines name the vendor's items.
  if (Detail()->LastLineNumber() > 0) Refuse(editVendorNo, kPurchaseVendorFixedByLines);
}

void PurchaseOrderWindow::ValidateItem(const platform::TField& item) {
  if (Copying()) return;
  // A line put back by Cancel is appended again: only an edited line changes its item.
  if (PurchaseOrderHasReceipts(NumberOfReceipts()) && Lines()->State() == platform::dsEdit &&
      IntegerIn(item) != held_.item) {
    throw std::runtime_error(kPurchaseItemCannotBeChanged);
  }
  const int32_t id = IntegerIn(item);
  if (id == 0) return;
  auto items = OpenReadOnlyTable(Context(), "VendItem");
  if (!items->Locate("VItemID", platform::Variant(id), {})) {
    throw std::runtime_error("Vendor Item not found...\rPress Esc or enter a different item no");
  }
  const int32_t vendor = IntegerIn(Header().FieldByName("VendorID"));
  if (vendor != 0 && IntegerIn(items->FieldByName("VendorID")) != vendor) {
    throw std::runtime_error(VendorItemOfAnotherVendor(TextIn(items->FieldByName("VItemNo"))));
  }
  if (!items->FieldByName("Suspended").AsBoolean()) return;
  if (DBGrid1 != nullptr && DBGrid1->SelectedIndex() == kDescriptionColumn) {
    // Chosen by its description: the person saw the item, and goes back to its number.
    Detail()->SelectColumn(kItemColumn);
    throw std::runtime_error("Vendor Item '" + TextIn(items->FieldByName("VItemNo")) + ": " +
                             TextIn(items->FieldByName("VItemDescription")) + "' has been suspended");
  }
  throw std::runtime_error("Vendor Item has been suspended");
}

void PurchaseOrderWindow::ItemChosen() {
  if (Copying()) return;
  cairn::TCairnTable& line = *Lines();
  auto items = OpenReadOnlyTable(Context(), "VendItem");
  if (!items->Locate("VItemID", platform::Variant(IntegerIn(line.FieldByName("VItemID"))), {})) return;
  const platform::TField& cost = items->FieldByName("VCost");
  if (cost.IsNull()) {
    line.FieldByName("UnitCost").Clear();
  } else {
    line.FieldByName("UnitCost").SetAsCurrency(MoneyOf(cost));
  }
  // The first item of an order without a vendor gives the order its vendor.
  cairn::TCairnTable& order = Header();
  if (IntegerIn(order.FieldByName("VendorID")) == 0 && IntegerIn(items->FieldByName("VendorID")) != 0) {
    if (!platform::IsEditing(order.State())) order.Edit();
    order.FieldByName("VendorID").SetAsInteger(items->FieldByName("VendorID").AsInteger());
  }
}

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
  if (!platform::IsEditing(order.State())) return;
  platform::TField& amount = order.FieldByName("OrderAmount");
  if (const std::optional<platform::Currency> total = PurchaseOrderAmount(amounts)) {
    amount.SetAsCurrency(*total);
  } else {
    amount.Clear();
  }
}

void PurchaseOrderWindow::NarrowItemsToVendor() {
  // The lines' look-ups and their drop-down read this table: it lists the vendor's items only.
  cairn::TCairnTable& items = Read().Get("VendItem");
  const int32_t vendor = IntegerIn(Header().FieldByName("VendorID"));
  if (vendor == 0) {
    items.SetFiltered(false);
    return;
  }
  items.SetFilterText(FilterTerm("VendorID", platform::Variant(vendor)));
  items.SetFiltered(true);
}

WindowArguments PurchaseOrderWindow::ItemPickerArguments() {
  const int32_t vendor = IntegerIn(Header().FieldByName("VendorID"));
  if (vendor == 0) return {{"VendorID", platform::Variant(0)}, {"Caption", platform::Variant("Vendor Items")}};
  return {{"VendorID", platform::Variant(vendor)},
          {"Caption", platform::Variant("Vendor Items - " + cboVendor->Text())}};
}

void PurchaseOrderWindow::ShowOrder() {
  cairn::TCairnTable& order = Header();
  status_box_->Show();
  freight_box_->Show();
  cairn::TCairnTable& vendor = Read().Get("Vendor");
  const bool chosen = IntegerIn(order.FieldByName("VendorID")) != 0 &&
                      vendor.Locate("VendorID", platform::Variant(order.FieldByName("VendorID").AsInteger()), {});
  txtAddress->setVisible(chosen);
  if (chosen) txtAddress->SetCaption(OneLineAddress(PartyAddress::Of(vendor)));
  NarrowItemsToVendor();
}

void RegisterPurchaseOrderWindow(WindowRegistry& windows) { windows.AddEntry<PurchaseOrderWindow>(kPurchaseOrderForm); }

}  // namespace kestal
