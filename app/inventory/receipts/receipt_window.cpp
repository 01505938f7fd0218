#include "app/inventory/receipts/receipt_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <algorithm>
#include <array>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "app/inventory/inventory_codes.h"
#include "app/inventory/receipts/receipt_records.h"
#include "app/kit/core/company_table.h"
#include "app/kit/core/control_record.h"
#include "app/kit/core/gl_period.h"
#include "app/kit/core/scoped_transaction.h"
#include "app/kit/detail_lines.h"
#include "engine/core/values/engine_error_codes.h"
#include "platform/dataset/dataset_state.h"
#include "platform/locale/date_calendar.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"

namespace kestal {

namespace {

constexpr const char* kPostedMessage =
    "Posted receipts cannot be changed...\r\rTo undo a receipt after posting, you must \"reverse\" it (enter it again "
    "with the opposite amount).";
constexpr const char* kEnterAnother = "\rEnter a different order no. or press Esc to undo";

// The tables taking up an order writes: the receipt's header and lines and the orders' claims.
const std::vector<std::string>& OrderChangeTables() {
  static const std::vector<std::string> tables{"IReceipt", "IRecDet", "POrder"};
  return tables;
}

// The header fields an order gives the receipt.
constexpr std::array<const char*, 4> kOrderFields{"OrderID", "VendorID", "WarehouseID", "PurchaseOrderNo"};

// The header's stored fields as the header holds them now.
ReceiptWindow::HeaderValues DataValues(const platform::TDataSet& header) {
  ReceiptWindow::HeaderValues values;
  for (const auto& field : header.Fields()) {
    if (field->FieldKind() == platform::fkData && field->FieldNo() >= 1) {
      values.emplace_back(field->FieldName(), field->Value());
    }
  }
  return values;
}

const platform::Variant& ValueOf(const ReceiptWindow::HeaderValues& values, std::string_view name) {
  for (const auto& [field, value] : values) {
    if (field == name) return value;
  }
  throw std::logic_error("the receipt has no field " + std::string(name));
}

// The order's claim counted again; false when it is not being edited (gone, or held elsewhere).
bool CountClaim(cairn::TCairnDatabase& database, cairn::TCairnTable* order, int32_t order_id) {
  if (order == nullptr || order->State() != platform::dsEdit) return false;
  order->FieldByName("NumberOfReceipts").SetAsInteger(std::min(ReceiptsNamingOrder(database, order_id), 32767));
  order->Post();
  return true;
}

// The order's record, locked for its claim; none when the order is gone.
std::unique_ptr<cairn::TCairnTable> LockedOrder(cairn::TCairnDatabase& database, int32_t order_id) {
  if (order_id <= 0) return nullptr;
  auto order = OpenCompanyTable(database, "POrder");
  if (!order->Locate("OrderID", platform::Variant(order_id), {})) return nullptr;
  order->Edit();
  return order;
}

std::string CannotBeUpdated(const std::string& number) {
  return "Order '" + number + "'" + " cannot be updated at this time..." + "\r" +
         "It is currently being updated by another user. Please try again later." + "\r" + "Press Esc to undo";
}

// Shows a claim that could not be set; the next count of that order mends it.
void ShowNotReset(cairn::TCairnDatabase& database, int32_t order_id) {
  platform::MessageBox(OrderNotReset(database, order_id), platform::MessageIcon::kWarning);
}

void CancelIfEditing(platform::TDataSet& table) {
  if (platform::IsEditing(table.State())) table.Cancel();
}

}  // namespace

ReceiptWindow::ReceiptWindow(ApplicationContext& context)
    : EntryWindow(context, kReceiptForm, "Inventory Receipt", "IReceipt", &ReceiptFields()) {
  DetailLines& lines = SetLines("IRecDet", &ReceiptLineFields(), "ReceiptID", "ReceiptID;Seq", "Seq");
  lines.SetFixed();
  BuildHeader();
  DBGrid1 = &lines.AddGrid(ContentLayout(),
                           {{.field = "QtyReceived", .width = 80},
                            {.field = "QtyOnOrder", .width = 80, .read_only = true},
                            {.field = "VItemNo", .width = 110, .read_only = true},
                            {.field = "VItemDescription", .width = 220, .read_only = true},
                            {.field = "UnitCost", .width = 84},
                            {.field = "ItemOvDesc", .width = 220}},
                           editGLYear);
  auto* bottom = new QHBoxLayout;
  bottom->addStretch();
  ContentLayout()->addLayout(bottom);
  const DialogButtons buttons = AddOkCancelRow(bottom);
  btnOK = buttons.ok;
  btnCancel = buttons.cancel;

  AddRequired(editReceiptNo, "ReceiptNo");
  AddRequired(editReceiptDate, "ReceiptDate");
  AddRequired(editGLPeriod, "GLPeriod");
  AddRequired(editGLYear, "GLYear");
  SetKey("ReceiptID", editReceiptNo, "Key already exists");
  SetPostedField("Posted", kPostedMessage);
  UseCalendarButton(Header().FieldByName("ReceiptDate"), btnReceiptDate);
  CheckPeriodOnSave("GLYear", "GLPeriod", editGLPeriod);
  OnSaveChecks.Add([this] { CheckHasLines(); });
  OnCancelEdits.Add([this] { CancelClaims(); });
  HeaderEvents().OnNewRecord.Add([this](platform::TDataSet& receipt) { NewReceipt(receipt); });
  HeaderEvents().Validate("PurchaseOrderNo").Add([this](platform::TField& number) { ValidateOrderNo(number); });
  HeaderEvents().Changed("PurchaseOrderNo").Add([this](platform::TField&) { TakeTypedOrder(); });
  HeaderSourceEvents().DataChange.Add([this](platform::TField*) { ShowRecordState(); });
  HeaderSourceEvents().StateChange.Add([this] { ShowRecordState(); });
  OnKeyDown.Add([this](platform::KeyEvent& key) {
    // Ctrl+Enter in the order box opens the picker; what it refuses is no error of the typing.
    if (key.handled || QApplication::focusWidget() != editPurchaseOrderNo || !key.OnlyCtrl()) return;
    if (key.key != Qt::Key_Return && key.key != Qt::Key_Enter) return;
    key.handled = true;
    try {
      PickOrder();
    } catch (const std::exception&) {
    }
  });
  OnKeyDown.Add([this](platform::KeyEvent& key) {
    // In the lines Enter skips what the order gives (on order, item, description): from the
    // quantity on to the unit cost.
    if (key.handled || (key.modifiers & ~Qt::KeypadModifier) != Qt::NoModifier || !Detail()->GridHasFocus()) return;
    if (key.key != Qt::Key_Return && key.key != Qt::Key_Enter) return;
    if (DBGrid1->SelectedIndex() >= kUnitCostColumn) return;
    key.handled = true;
    DBGrid1->SetSelectedIndex(kUnitCostColumn);
  });
  OnShow.Add([this] {
    shown_order_ = OrderID();
    order_number_ = Header().FieldByName("PurchaseOrderNo").AsString();
    ShowRecordState();
    editReceiptDate->setFocus();
  });
}

void ReceiptWindow::BuildHeader() {
  auto* header = new QWidget(this);
  auto* grid = new QGridLayout(header);
  grid->setContentsMargins(0, 0, 0, 0);
  auto edit = [&](const char* field, int width) { return BoundEdit(header, field, width); };
  auto label = [&](const char* caption, int row, int column) {
    grid->addWidget(new platform::Label(caption, header), row, column);
  };
  // What the order gives the receipt is shown, never typed: the window writes these boxes.
  auto shown_only = [&](int width) {
    auto* control = new platform::Edit(header);
    control->setReadOnly(true);
    control->setFocusPolicy(Qt::NoFocus);
    control->setFixedWidth(width);
    return control;
  };
  editReceiptNo = edit("ReceiptNo", 80);
  editReceiptDate = edit("ReceiptDate", 90);
  btnReceiptDate = new platform::SpeedButton("...", header);
  editGLPeriod = edit("GLPeriod", 40);
  editGLPeriod->setMaxLength(2);
  editGLYear = edit("GLYear", 52);
  editPurchaseOrderNo = edit("PurchaseOrderNo", 90);
  btnPurchaseOrderNo = new platform::SpeedButton("...", header);
  btnPurchaseOrderNo->setToolTip("Choose a purchase order");
  btnPurchaseOrderNo->setEnabled(WindowRegistered(Context(), kPurchaseOrderPickerForm));
  connect(btnPurchaseOrderNo, &QAbstractButton::clicked, this,
          [this] { platform::RunHandler([this] { PickOrder(); }); });
  editStatus = shown_only(90);
  editVendorNo = shown_only(80);
  lblVendorName = new platform::Label("", header);
  lblAddress = new platform::Label("", header);
  lblAddress->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  editWarehouse = shown_only(160);
  lblPosted = new platform::Label("POSTED", header);
  lblPosted->setStyleSheet("color: red; font-weight: bold;");
  lblPosted->setVisible(false);

  label("Receipt no.", 0, 0);
  grid->addWidget(editReceiptNo, 0, 1);
  label("Date", 0, 2);
  auto* date_row = new QHBoxLayout;
  date_row->addWidget(editReceiptDate);
  date_row->addWidget(btnReceiptDate);
  grid->addLayout(date_row, 0, 3);
  label("Period", 0, 4);
  auto* period_row = new QHBoxLayout;
  period_row->addWidget(editGLPeriod);
  period_row->addWidget(new platform::Label("/", header));
  period_row->addWidget(editGLYear);
  grid->addLayout(period_row, 0, 5);
  grid->addWidget(lblPosted, 0, 6);
  label("Purchase Order no.", 1, 0);
  auto* order_row = new QHBoxLayout;
  order_row->addWidget(editPurchaseOrderNo);
  order_row->addWidget(btnPurchaseOrderNo);
  grid->addLayout(order_row, 1, 1);
  label("Status", 1, 2);
  grid->addWidget(editStatus, 1, 3);
  label("Warehouse", 1, 4);
  grid->addWidget(editWarehouse, 1, 5, 1, 2);
  label("Vendor no.", 2, 0);
  grid->addWidget(editVendorNo, 2, 1);
  grid->addWidget(lblVendorName, 2, 2, 1, 5);
  grid->addWidget(lblAddress, 3, 2, 1, 5);
  grid->setColumnStretch(6, 1);
  ContentLayout()->addWidget(header);
}

int32_t ReceiptWindow::OrderID() const { return IntegerIn(Header().FieldByName("OrderID")); }

void ReceiptWindow::NewReceipt(platform::TDataSet& receipt) {
  {
    ControlRecord control(Context().Database(), "ItemCtl");
    receipt.FieldByName("ReceiptID").SetAsInteger(Detail()->UnusedKey(control, "NextInvReceiptID"));
    receipt.FieldByName("ReceiptNo")
        .SetAsString(std::to_string(control.Next("NextInvReceiptNo", NumberFamily{1001, 10'000'000})));
    control.Post();
  }
  receipt.FieldByName("ReceiptDate").SetAsDateTime(platform::Date());
  receipt.FieldByName("Posted").SetAsBoolean(false);
  const DefaultPeriod defaults = NewDocumentPeriod(Context().Company());
  receipt.FieldByName("GLPeriod").SetAsInteger(defaults.period);
  receipt.FieldByName("GLYear").SetAsInteger(defaults.year);
}

void ReceiptWindow::ValidateOrderNo(platform::TField& number) {
  if (taking_order_) return;
  typed_order_ = 0;
  const std::string typed = number.AsString();
  auto orders = OpenCompanyTable(Context().Database(), "POrder", "PurchaseOrderNo");
  orders->SetRange({platform::Variant(typed)}, {platform::Variant(typed)});
  orders->First();
  if (typed.empty() || orders->Eof()) throw std::runtime_error("Order not found");
  const int32_t order_id = IntegerIn(orders->FieldByName("OrderID"));
  const int32_t status = IntegerIn(orders->FieldByName("OrderStatus"));
  orders->Next();
  if (!orders->Eof()) {
    // Two orders carry the number: which one is meant only the picker can tell.
    throw std::runtime_error("Order no. '" + typed + "' is held by more than one order..." + "\r" +
                             "Choose the order from the list or press Esc to undo");
  }
  if (status != static_cast<int>(OrderStatus::kOnOrder)) {
    const std::string text = OrderStatusText(status).empty() ? std::to_string(status) : OrderStatusText(status);
    throw std::runtime_error("Order '" + typed + "'" + " status is '" + text + "'..." + kEnterAnother);
  }
  typed_order_ = order_id;
}

void ReceiptWindow::TakeTypedOrder() {
  // The order is taken once the number stands in the header: taking it moves the header to its
  // stored row, which may not happen while the field is still being set.
  if (taking_order_ || typed_order_ == 0) return;
  const int32_t order_id = std::exchange(typed_order_, 0);
  try {
    TakeOrder(order_id, nullptr);
  } catch (...) {
    PutValues({{"PurchaseOrderNo", platform::Variant(order_number_)}});
    throw;
  }
}

void ReceiptWindow::PickOrder() {
  if (Posted() || !WindowRegistered(Context(), kPurchaseOrderPickerForm)) return;
  platform::Variant key(OrderID());
  if (!Pick(Context(), kPurchaseOrderPickerForm, key)) return;
  if (!platform::IsEditing(Header().State())) Header().Edit();
  const int32_t order_id = key.IsNull() ? 0 : key.AsInteger();
  auto orders = OpenCompanyTable(Context().Database(), "POrder");
  if (order_id <= 0 || !orders->Locate("OrderID", key, {})) throw std::runtime_error("Order not found");
  const std::string number = orders->FieldByName("PurchaseOrderNo").AsString();
  TakeOrder(order_id, &number);
}

void ReceiptWindow::TakeOrder(int32_t order_id, const std::string* number) {
  cairn::TCairnDatabase& database = Context().Database();
  const int32_t previous = OrderID();
  if (order_id == previous) {
    if (number != nullptr) PutValues({{"PurchaseOrderNo", platform::Variant(*number)}});
    return;
  }
  if (!platform::IsEditing(Header().State())) Header().Edit();
  const bool inserting = Header().State() == platform::dsInsert;
  const HeaderValues before = DataValues(Header());
  HeaderValues stored;
  bool previous_counted = false;
  {
    ScopedTransaction transaction(database, OrderChangeTables());
    auto orders = OpenCompanyTable(database, "POrder");
    if (!orders->Locate("OrderID", platform::Variant(order_id), {})) throw std::runtime_error("Order not found");
    const std::string order_no = orders->FieldByName("PurchaseOrderNo").AsString();
    try {
      orders->Edit();  // the claim's record lock, before anything of the receipt changes
    } catch (const std::exception&) {
      throw std::runtime_error(CannotBeUpdated(order_no));
    }
    // The order left is counted in the same transaction; held by another user, it is counted
    // afterwards, and the next count of that order mends a failure there.
    std::unique_ptr<cairn::TCairnTable> left;
    try {
      left = LockedOrder(database, previous);
    } catch (const std::exception&) {
    }
    try {
      Detail()->ReplaceLines([&](cairn::TCairnTable& lines) { WriteLinesOf(order_id, lines); });
      CountClaim(database, orders.get(), order_id);
      HeaderValues given{{"VendorID", orders->FieldByName("VendorID").Value()},
                         {"WarehouseID", orders->FieldByName("WarehouseID").Value()},
                         {"OrderID", platform::Variant(order_id)}};
      if (number != nullptr) given.emplace_back("PurchaseOrderNo", platform::Variant(*number));
      PutValues(given);
      stored = StoreHeaderOrder();
      previous_counted = CountClaim(database, left.get(), previous);
      transaction.Commit();
    } catch (...) {
      CancelIfEditing(*orders);
      if (left != nullptr) CancelIfEditing(*left);
      CancelIfEditing(*Lines());
      transaction.Rollback();
      Lines()->Refresh();
      RestoreHeader(inserting, before);
      throw;
    }
  }
  if (!header_stored_) {
    header_stored_ = true;
    stored_new_ = inserting;
    stored_order_ = std::move(stored);
  }
  order_number_ = Header().FieldByName("PurchaseOrderNo").AsString();
  if (previous > 0 && !previous_counted) {
    try {
      SetOrderClaim(database, previous);
    } catch (const std::exception&) {
      ShowNotReset(database, previous);
    }
  }
}

ReceiptWindow::HeaderValues ReceiptWindow::StoreHeaderOrder() {
  cairn::TCairnTable& header = Header();
  const HeaderValues typed = DataValues(header);
  const platform::Variant& key = ValueOf(typed, "ReceiptID");
  auto rows = OpenCompanyTable(Context().Database(), "IReceipt");
  HeaderValues stored;
  if (header.State() == platform::dsInsert) {
    // A new receipt's row is written now, with what the header holds; the header then edits it.
    rows->Append();
    for (const auto& [field, value] : typed) rows->FieldByName(field).SetValue(value);
    try {
      rows->Post();
    } catch (const std::exception& error) {
      rows->Cancel();
      if (!IsEngineError(error, cairn::CAIRN_KEYVIOL)) throw;
      editReceiptNo->setFocus();
      throw std::runtime_error("Key already exists");
    }
    header.Cancel();
    header.Refresh();
    if (!LocateKey(key)) throw std::runtime_error("Receipt not found");
  } else {
    // The header's record lock, held until the transaction ends, passes to `rows`.
    header.Cancel();
    if (!rows->Locate("ReceiptID", key, {})) throw std::runtime_error("Receipt not found");
    rows->Edit();
    for (const char* field : kOrderFields) {
      stored.emplace_back(field, rows->FieldByName(field).Value());
      rows->FieldByName(field).SetValue(ValueOf(typed, field));
    }
    rows->Post();
    header.Refresh();
  }
  header.Edit();
  PutValues(typed);
  return stored;
}

void ReceiptWindow::PutValues(const HeaderValues& values) {
  taking_order_ = true;
  try {
    for (const auto& [field, value] : values) Header().FieldByName(field).SetValue(value);
  } catch (...) {
    taking_order_ = false;
    throw;
  }
  taking_order_ = false;
}

void ReceiptWindow::RestoreHeader(bool inserting, const HeaderValues& values) {
  try {
    cairn::TCairnTable& header = Header();
    if (header.State() != (inserting ? platform::dsInsert : platform::dsEdit)) {
      CancelIfEditing(header);
      header.Refresh();
      if (inserting) {
        header.Append();
      } else {
        LocateKey(ValueOf(values, "ReceiptID"));
        header.Edit();
      }
    }
    PutValues(values);
  } catch (const std::exception&) {
    // What failed first is what is shown; the header shows the record as it is stored.
  }
}

void ReceiptWindow::WriteLinesOf(int32_t order_id, cairn::TCairnTable& lines) {
  auto order_lines = OpenCompanyTable(Context().Database(), "POrdDet");
  order_lines->SetRange({platform::Variant(order_id)}, {platform::Variant(order_id)});
  for (order_lines->First(); !order_lines->Eof(); order_lines->Next()) {
    const platform::TField& completed = order_lines->FieldByName("Completed");
    double outstanding = 0;
    if (completed.IsNull() || !completed.AsBoolean()) {
      auto quantity = [&](const char* field) {
        const platform::TField& value = order_lines->FieldByName(field);
        return value.IsNull() ? 0.0 : value.AsFloat();
      };
      outstanding = std::max(0.0, ProposedQuantity(quantity("QtyOrdered") - quantity("QtyReceived")));
    }
    lines.Append();
    lines.FieldByName("Seq").SetAsInteger(IntegerIn(order_lines->FieldByName("Seq")));
    lines.FieldByName("OrderID").SetAsInteger(order_id);
    lines.FieldByName("QtyReceived").SetAsFloat(outstanding);
    lines.FieldByName("UnitCost").SetValue(order_lines->FieldByName("UnitCost").Value());
    lines.FieldByName("ItemOvDesc").SetValue(order_lines->FieldByName("ItemOvDesc").Value());
    lines.Post();
  }
}

void ReceiptWindow::CancelClaims() {
  if (!header_stored_) return;  // the lines the kit puts back name the orders they named
  const int32_t current = OrderID();
  cairn::TCairnDatabase& database = Context().Database();
  const HeaderValues typed = DataValues(Header());
  const platform::Variant key = ValueOf(typed, "ReceiptID");
  bool current_counted = false;
  {
    ScopedTransaction transaction(database, OrderChangeTables());
    std::unique_ptr<cairn::TCairnTable> shown, now;
    try {
      shown = LockedOrder(database, shown_order_);
    } catch (const std::exception&) {
      throw std::runtime_error(OrderNotReset(database, shown_order_, true));
    }
    if (current != shown_order_) {
      try {
        now = LockedOrder(database, current);
      } catch (const std::exception&) {
      }
    }
    try {
      Detail()->PutBack();
      // The header's record lock, held until the transaction ends, passes to `rows`.
      Header().Cancel();
      auto rows = OpenCompanyTable(database, "IReceipt");
      if (rows->Locate("ReceiptID", key, {})) {
        if (stored_new_) {
          rows->Delete();
        } else {
          rows->Edit();
          for (const auto& [field, value] : stored_order_) rows->FieldByName(field).SetValue(value);
          rows->Post();
        }
      }
      CountClaim(database, shown.get(), shown_order_);
      current_counted = CountClaim(database, now.get(), current);
      transaction.Commit();
    } catch (...) {
      if (shown != nullptr) CancelIfEditing(*shown);
      if (now != nullptr) CancelIfEditing(*now);
      CancelIfEditing(*Lines());
      transaction.Rollback();
      Lines()->Refresh();
      RestoreHeader(false, typed);
      throw;
    }
  }
  Detail()->ForgetSnapshot();  // put back already
  Header().Refresh();
  header_stored_ = false;
  stored_order_.clear();
  if (current > 0 && current != shown_order_ && !current_counted) {
    try {
      SetOrderClaim(database, current);
    } catch (const std::exception&) {
      ShowNotReset(database, current);
    }
  }
}

void ReceiptWindow::CheckHasLines() {
  if (Posted()) return;
  bool has_lines = false;
  Detail()->ForEachStored([&](platform::TDataSet&) { has_lines = true; });
  if (!has_lines) {
    DBGrid1->setFocus();
    throw std::runtime_error("Items have not been entered");
  }
  // An order chosen gives both; a receipt written otherwise is refused in their place.
  for (const auto& [field, control] : std::initializer_list<std::pair<const char*, QWidget*>>{
           {"PurchaseOrderNo", editPurchaseOrderNo}, {"WarehouseID", editWarehouse}}) {
    const platform::TField& value = Header().FieldByName(field);
    if (value.IsNull() || value.AsString().empty()) {
      control->setFocus();
      throw std::runtime_error("Field '" + value.DisplayLabel() + "' must have a value");
    }
  }
}

void ReceiptWindow::ShowRecordState() {
  if (lblPosted == nullptr) return;
  cairn::TCairnTable& header = Header();
  const bool posted = Posted();
  const std::string number = header.FieldByName("ReceiptNo").AsString();
  if (header.State() == platform::dsInsert && (number.empty() || OrderID() == 0)) {
    SetCaption("New Inventory Receipt");
  } else {
    SetCaption("Receipt " + number);
  }
  lblPosted->setVisible(posted);
  editStatus->SetText(header.FieldByName("OrderStatus").DisplayText());
  editWarehouse->SetText(header.FieldByName("WarehouseName").AsString());
  const bool has_vendor = IntegerIn(header.FieldByName("VendorID")) != 0;
  editVendorNo->SetText(has_vendor ? header.FieldByName("VendorNo").AsString() : std::string());
  lblVendorName->SetCaption(has_vendor ? header.FieldByName("VendorName").AsString() : std::string());
  std::string address;
  for (const char* line : {"AddressLine1", "AddressLine2"}) {
    const std::string text = header.FieldByName(line).AsString();
    if (!text.empty()) address += (address.empty() ? "" : "\n") + text;
  }
  std::string place = header.FieldByName("City").AsString();
  for (const char* part : {"StateProv", "ZipCode"}) {
    const std::string text = header.FieldByName(part).AsString();
    if (!text.empty()) place += (place.empty() ? "" : "  ") + text;
  }
  if (!place.empty()) address += (address.empty() ? "" : "\n") + place;
  lblAddress->SetCaption(address);
  lblAddress->setVisible(has_vendor);
  btnPurchaseOrderNo->setEnabled(!posted && WindowRegistered(Context(), kPurchaseOrderPickerForm));
  Detail()->ShowState(posted);
}

void RegisterReceiptWindow(WindowRegistry& windows) { windows.AddEntry<ReceiptWindow>(kReceiptForm); }

}  // namespace kestal
