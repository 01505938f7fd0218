#include "app/salesorders/orders/sales_order_window.h"

#include <QHBoxLayout>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/inventory/inventory_codes.h"
#include "app/inventory/item_picker/item_lines.h"
#include "app/inventory/item_picker/item_search.h"
#include "app/kit/controls/focus_keys.h"
#include "app/kit/core/money.h"
#include "app/kit/core/party_texts.h"
#include "app/kit/core/posting_rows.h"
#include "app/kit/core/shared_tables.h"
#include "app/kit/documents/order_window_parts.h"
#include "app/kit/entry/detail_lines.h"
#include "app/salesorders/order_rules.h"
#include "app/salesorders/orders/sales_order_fields.h"
#include "platform/dataset/dataset_state.h"
#include "platform/locale/date_calendar.h"
#include "platform/locale/number_format.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"

namespace kestal {

namespace {

std::string OrderText(const platform::TField& field) { return field.IsNull() ? std::string() : field.AsString(); }

const DocumentKind& OrderKind() {
  static const DocumentKind kind{
      .form = kSalesOrderForm,
      .caption = "Sales Order",
      .table = "SOrder",
      .fields = &SalesOrderFields(),
      .key_field = "OrderID",
      .lines_table = "SOrdDet",
      .line_fields = &SalesOrderLineFields(),
      .control_table = kOrderControlTable,
      .next_key = "NextOrderID",
      .number_field = "OrderNo",
      .next_number = "NextOrderNo",
      .numbers = kOrderNumbers,
      .keys = kOrderKeys,
      .busy_message = kOrderControlBusy,
      .date_field = "OrderDate",
      .ledger = false,
      .new_values = {{"OrderStatus", platform::Variant(static_cast<int>(SalesOrderStatus::kOnOrder))},
                     {"PkSlipPrinted", platform::Variant(false)}},
      .new_caption = "New Sales Order",
      .copied_caption = "New (copied) Sales Order",
      .shown_prefix = "Sales Order ",
      .shown_field = "OrderNo",
      .named_by = "OrderNo;CustomerID",
      .posted_message = {},
      .key_box = "OrderNo",
      .key_violation = "Order no. already exists",
      .copied_fields = {"CustomerID", "PurchaseOrderNo", "CarrierID", "FrtPaymentMethod", "Description"},
      .copied_line_fields = {"Seq", "QtyOrdered", "ItemID", "ItemOvDesc"},
      .copy_gone = "The order no longer exists"};
  return kind;
}

}  // namespace

SalesOrderWindow::SalesOrderWindow(ApplicationContext& context)
    : DocumentWindow(context, OrderKind()),
      customers_(AddLookupSlots(OrderCustomers())),
      carriers_(AddLookupSlots(CarrierLookups())) {
  LayOutHeader();
  DBGrid1 = &Detail()->AddGrid(ContentLayout(),
                               {{.field = "QtyOrdered", .width = 64},
                                {.field = "ItemNo", .width = 96, .picker = kItemSearchForm, .picked_key = "ItemID"},
                                {.field = "ItemDescription", .width = 200, .read_only = true},
                                {.field = "UnitPrice", .width = 76},
                                {.field = "ExtAmount", .width = 84, .read_only = true},
                                {.field = "ItemOvDesc", .width = 200},
                                {.field = "QtyShipped", .width = 70, .read_only = true},
                                {.field = "QtyOnBackorder", .width = 64, .read_only = true},
                                {.field = "Completed", .width = 64, .read_only = true}},
                               cboFrtPaymentMethod);
  auto* bottom = new QHBoxLayout;
  lblTaxes = new platform::Label("", this);
  lblTaxes->setObjectName("lblTaxes");
  bottom->addWidget(lblTaxes);
  bottom->addStretch();
  ContentLayout()->addLayout(bottom);
  const DialogButtons buttons = AddOkCancelRow(bottom);
  btnOK = buttons.ok;
  btnCancel = buttons.cancel;

  Detail()->AddRequired("ItemID", "Item no.");
  // What another copy's shipment posting wrote is no change of this window's.
  Detail()->Snapshot().KeepStored("QtyShipped");
  OnFirstChecks.Add([this] {
    customers_.Require("CustomerID", "Field 'Customer' must have a value");
    if (Header().FieldByName("FrtPaymentMethod").IsNull()) {
      Refuse(cboFrtPaymentMethod, "Field 'Freight Payment Method' must have a value");
    }
    RequireLines("Items have not been entered");
    customers_.CheckStillExists("CustomerID", true);
    carriers_.CheckStillExists("CarrierID", false);
  });
  AddRequired(editOrderNo, "OrderNo");
  OnSaveChecks.Add([this] {
    CheckUniqueNumber({.table = "SOrder", .index = "OrderNo", .number_field = "OrderNo", .key_field = "OrderID"},
                      editOrderNo, "Order no. already exists");
  });
  OnRecordShown.Add([this] { ShowOrder(); });
  HeaderEvents().OnNewRecord.Add([this](platform::TDataSet& order) {
    order.FieldByName("RequestedShipDate").SetAsDateTime(platform::Date());
    // A quote's copy is a quote; any other order's copy is on order.
    if (copy_quote_) order.FieldByName("OrderStatus").SetAsInteger(static_cast<int>(SalesOrderStatus::kQuote));
  });
  HeaderEvents().Validate("OrderNo").Add([this](platform::TField& number) {
    if (HasShipments(NumberOfShipments()) && OrderText(number) != held_.order_no) {
      throw std::runtime_error(kOrderNoCannotBeChanged);
    }
  });
  HeaderEvents().Validate("CustomerID").Add([this](platform::TField& customer) {
    if (!HasShipments(NumberOfShipments()) || IntegerIn(customer) == held_.customer) return;
    const bool typed_over = editCustomerNo->Text() != OrderText(Header().FieldByName("CustomerNo"));
    Refuse(editCustomerNo, std::string(kCustomerCannotBeChanged) + (typed_over ? "\rPress Esc to reset" : ""));
  });
  // What a shipped order holds to: its number and customer as read when it entered edit mode, a
  // line's item as read when the line did (a control may write the same value back).
  HeaderEvents().AfterEdit.Add([this](platform::TDataSet& order) {
    held_.order_no = OrderText(order.FieldByName("OrderNo"));
    held_.customer = IntegerIn(order.FieldByName("CustomerID"));
  });
  Detail()->Events().AfterEdit.Add(
      [this](platform::TDataSet& line) { held_.item = IntegerIn(line.FieldByName("ItemID")); });
  HeaderEvents().Changed("CustomerID").Add([this](platform::TField&) { CustomerChanged(); });
  Detail()->Events().BeforeInsert.Add([this](platform::TDataSet&) {
    if (HasShipments(NumberOfShipments())) throw std::runtime_error(kLinesCannotBeAdded);
  });
  Detail()->Events().BeforeDelete.Add([this](platform::TDataSet&) {
    if (HasShipments(NumberOfShipments())) throw std::runtime_error(kLinesCannotBeDeleted);
  });
  Detail()->Events().Validate("ItemID").Add([this](platform::TField& item) { ValidateItem(item); });
  Detail()->Events().Changed("ItemID").Add([this](platform::TField&) { ProposePrice(); });
  Detail()->OnLineChecks.Add([this] { CheckLine(); });
  Detail()->OnLinesChanged.Add([this] { RecountTaxes(); });
  status_box_ = std::make_unique<CodedBox>(
      *this, *cboOrderStatus, "OrderStatus", SalesOrderStatusTexts(),
      CodedBoxRule{.allowed = [this](int status) { return StatusAllowed(status, NumberOfShipments()); },
                   .refusal = [](const std::string& text) { return StatusRefusal(text); },
                   .chosen =
                       [this] {
                         // The quantities on back order follow the status.
                         if (HasShipments(NumberOfShipments())) Lines()->Refresh();
                       }});
  freight_box_ = std::make_unique<CodedBox>(*this, *cboFrtPaymentMethod, "FrtPaymentMethod", FreightTexts());
  UseEnterOnTo(*this, *editCustomerNo, *editPurchaseOrderNo);
  UseOrderLineKeys(*this, {kUnitPriceColumn, kOverrideColumn, kCompletedColumn},
                   [this] { return HasShipments(NumberOfShipments()); });
  UseCalendarKeys(*this, {{editOrderDate, btnOrderDate}, {editRequestedShipDate, btnRequestedShipDate}});
  OnShow.Add([this] { editCustomerNo->setFocus(); });
}

void SalesOrderWindow::LayOutHeader() {
  QWidget* customer_row =
      PartySlot(customers_, "CustomerID", "editCustomerNo", SlotRules{.suspended_field = "Suspended"});
  editCustomerNo = &customers_.Box("CustomerID");
  QWidget* carrier_row = carriers_.Add(this, "CarrierID", "editCarrier");
  // The carrier is chosen by its name in the list; the box would only repeat it.
  carriers_.Box("CarrierID").setVisible(false);
  cboCarrier = &carriers_.List("CarrierID");
  chkPkSlipPrinted = Bound(new platform::DBCheckBox("Pk Slip Printed", this), "PkSlipPrinted");
  chkPkSlipPrinted->setObjectName("chkPkSlipPrinted");
  cboOrderStatus = new platform::ComboBox(this);
  cboOrderStatus->setObjectName("cboOrderStatus");
  cboFrtPaymentMethod = new platform::ComboBox(this);
  cboFrtPaymentMethod->setObjectName("cboFrtPaymentMethod");
  txtAddress = new platform::Label("", this);
  txtAddress->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  txtShipToAddress = new platform::Label("", this);
  txtShipToAddress->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  BuildHeader(
      {{HeaderCell::Field("Order no.", "OrderNo", 80, &editOrderNo), HeaderCell::Control("", chkPkSlipPrinted),
        HeaderCell::Control("Status", cboOrderStatus)},
       {HeaderCell::Control("Customer", customer_row, 3),
        HeaderCell::Field("PO", "PurchaseOrderNo", 90, &editPurchaseOrderNo),
        HeaderCell::Field("Amount", "OrderAmount", 100, &editOrderAmount)},
       {HeaderCell::Gap(), HeaderCell::Control("", txtAddress, 3), HeaderCell::Shown("Ship to", 220, &editShipToName)},
       {HeaderCell::Shown("Currency", 120, &editCurrency), HeaderCell::Gap(3),
        HeaderCell::Control("", txtShipToAddress)},
       {HeaderCell::Date("Date", "OrderDate", &editOrderDate, &btnOrderDate),
        HeaderCell::Date("Requested Ship Date", "RequestedShipDate", &editRequestedShipDate, &btnRequestedShipDate)},
       {HeaderCell::Control("Carrier", carrier_row, 3), HeaderCell::Control("Freight", cboFrtPaymentMethod)},
       {HeaderCell::Field("Description", "Description", 0, &editDescription, 5)}},
      5);
  editPurchaseOrderNo->setToolTip("Purchase Order no.");
  editOrderAmount->setReadOnly(true);
  editOrderAmount->setFocusPolicy(Qt::NoFocus);
  editOrderAmount->setAlignment(Qt::AlignRight);
  QWidget* previous = editOrderNo;
  for (QWidget* next : std::vector<QWidget*>{chkPkSlipPrinted, cboOrderStatus, editCustomerNo,
                                             &customers_.List("CustomerID"), editPurchaseOrderNo, editOrderDate,
                                             editRequestedShipDate, cboCarrier, editDescription, cboFrtPaymentMethod}) {
    setTabOrder(previous, next);
    previous = next;
  }
}

int SalesOrderWindow::NumberOfShipments() const { return IntegerIn(Header().FieldByName("NumberOfShipments")); }

void SalesOrderWindow::CopyDocument(int32_t key) {
  auto source = OpenReadOnlyTable(Context(), "SOrder");
  copy_quote_ = source->Locate("OrderID", platform::Variant(key), {}) &&
                IntegerIn(source->FieldByName("OrderStatus")) == static_cast<int>(SalesOrderStatus::kQuote);
  copy_source_ = key;
  try {
    DocumentWindow::CopyDocument(key);
  } catch (...) {
    copy_source_ = 0;
    copy_quote_ = false;
    throw;
  }
  copy_source_ = 0;
  copy_quote_ = false;
}

void SalesOrderWindow::CustomerChanged() {
  cairn::TCairnTable& order = Header();
  const platform::TField& customer_id = order.FieldByName("CustomerID");
  cairn::TCairnTable& customer = Read().Get("Customer");
  const bool chosen =
      !customer_id.IsNull() && customer.Locate("CustomerID", platform::Variant(customer_id.AsInteger()), {});
  // Each tax as charged, read before the order's fields change: setting them shows the record
  // again, which moves the read tables.
  struct Charged {
    bool charged = false;
    int32_t id = 0;
    std::string code;
    double rate = 0;
  } charged[2];
  cairn::TCairnTable& taxes = Read().Get("Tax");
  for (int n = 0; n < 2; ++n) {
    const std::string tax = "Tax" + std::to_string(n + 1);
    // A customer exempt from a tax is not charged it.
    if (!chosen || customer.FieldByName(tax + "ID").IsNull() ||
        !OrderText(customer.FieldByName(tax + "ExemptionNo")).empty())
      continue;
    const int32_t id = customer.FieldByName(tax + "ID").AsInteger();
    if (!taxes.Locate("TaxID", platform::Variant(id), {})) continue;
    charged[n] = {true, id, OrderText(taxes.FieldByName("TaxCode")),
                  taxes.FieldByName("Rate").IsNull() ? 0 : taxes.FieldByName("Rate").AsFloat()};
  }
  for (int n = 0; n < 2; ++n) {
    const std::string tax = "Tax" + std::to_string(n + 1);
    if (charged[n].charged) {
      order.FieldByName(tax + "ID").SetAsInteger(charged[n].id);
      order.FieldByName(tax + "Code").SetAsString(charged[n].code);
    } else {
      order.FieldByName(tax + "ID").Clear();
      order.FieldByName(tax + "Code").Clear();
    }
    order.FieldByName(tax + "Rate").SetAsFloat(charged[n].rate);
  }
  RecountTaxes();
  // The customer's taxes on no lines are nothing: an order without lines amounts to 0 once its
  // customer is chosen (only deleting the last line leaves it empty).
  platform::TField& amount = order.FieldByName("OrderAmount");
  if (platform::IsEditing(order.State()) && amount.IsNull()) amount.SetAsCurrency(0);
}

void SalesOrderWindow::ValidateItem(const platform::TField& item) {
  // A line put back by Cancel is appended again: only an edited line changes its item.
  if (HasShipments(NumberOfShipments()) && Lines()->State() == platform::dsEdit && IntegerIn(item) != held_.item) {
    throw std::runtime_error(kItemCannotBeChanged);
  }
  CheckTypedItem(*Detail(), Read(), item, kItemColumn, kDescriptionColumn);
}

double SalesOrderWindow::CustomerRate() {
  cairn::TCairnTable& customer = Read().Get("Customer");
  if (!customer.Locate("CustomerID", platform::Variant(IntegerIn(Header().FieldByName("CustomerID"))), {})) return 0;
  cairn::TCairnTable& currency = Read().Get("Currency");
  if (!currency.Locate("CurrencyID", platform::Variant(IntegerIn(customer.FieldByName("CurrencyID"))), {})) return 0;
  return currency.FieldByName("ExchangeRate").IsNull() ? 0 : currency.FieldByName("ExchangeRate").AsFloat();
}

void SalesOrderWindow::ProposePrice() {
  cairn::TCairnTable& line = *Lines();
  cairn::TCairnTable& items = Read().Get("Item");
  if (!items.Locate("ItemID", platform::Variant(IntegerIn(line.FieldByName("ItemID"))), {})) return;
  line.FieldByName("UnitPrice")
      .SetAsCurrency(ProposedUnitPrice(MoneyOf(items.FieldByName("UnitPrice")), CustomerRate()));
  line.FieldByName("TaxCodes").SetAsString(OrderText(items.FieldByName("TaxCodes")));
}

void SalesOrderWindow::CheckLine() {
  CheckLineItem(*Detail(), Read(), kItemColumn);
  if (Copying()) AskCopiedPrice();
  // A fourth tax code is refused before anything of the line is stored.
  Count(true);
}

void SalesOrderWindow::AskCopiedPrice() {
  cairn::TCairnTable& line = *Lines();
  auto source = OpenReadOnlyTable(Context(), "SOrdDet");
  if (!source->Locate("OrderID;Seq", platform::VarArrayOf({copy_source_, IntegerIn(line.FieldByName("Seq"))}), {}))
    return;
  const platform::TField& was = source->FieldByName("UnitPrice");
  if (was.IsNull() || MoneyOf(was) == MoneyOf(line.FieldByName("UnitPrice"))) return;
  const std::string description = OrderText(Read().Get("Item").FieldByName("ItemDescription"));
  const platform::ModalResult answer = platform::MessageBox(
      "'" + description + "' default price is not same as original order price.\rUse latest default price?",
      platform::MessageIcon::kConfirmation, platform::MessageButtons::kYesNo);
  if (answer != platform::mrYes) line.FieldByName("UnitPrice").SetAsCurrency(MoneyOf(was));
}

std::optional<SaleTotals> SalesOrderWindow::Count(bool with_edited) {
  cairn::TCairnTable& order = Header();
  cairn::TCairnTable& lines = *Lines();
  const bool editing = with_edited && platform::IsEditing(lines.State());
  const int32_t edited_seq = editing && lines.State() == platform::dsEdit ? IntegerIn(lines.FieldByName("Seq")) : 0;
  std::vector<TaxedLine> counted;
  if (platform::IsEditing(order.State()) || !order.IsEmpty()) {
    Detail()->ForEachStored([&](platform::TDataSet& line) {
      if (edited_seq == 0 || IntegerIn(line.FieldByName("Seq")) != edited_seq) counted.push_back(TaxedLineOf(line));
    });
  }
  if (editing) counted.push_back(TaxedLineOf(lines));
  return CountOrderSale(counted, order);
}

void SalesOrderWindow::RecountTaxes() {
  cairn::TCairnTable& order = Header();
  taxes_ = Count(false);
  if (platform::IsEditing(order.State())) StoreTaxCount(order, taxes_);
  ShowTaxes();
}

void SalesOrderWindow::ShowTaxes() {
  std::string text;
  cairn::TCairnTable& taxes = Read().Get("Tax");
  auto part = [&](int n, platform::Currency amount) {
    if (amount == 0) return std::string();
    const platform::TField& id = Header().FieldByName("Tax" + std::to_string(n) + "ID");
    const std::string description = !id.IsNull() && taxes.Locate("TaxID", platform::Variant(id.AsInteger()), {})
                                        ? OrderText(taxes.FieldByName("TaxDescription"))
                                        : std::string();
    return description + ": " +
           platform::FormatFloat(kMoneyFormat, static_cast<double>(platform::CurrencyToFloat(amount)));
  };
  const std::string tax1 = part(1, taxes_ ? taxes_->tax1 : 0);
  if (!tax1.empty()) text = tax1 + "     ";
  text += part(2, taxes_ ? taxes_->tax2 : 0);
  lblTaxes->SetCaption(text);
}

void SalesOrderWindow::ShowOrder() {
  cairn::TCairnTable& order = Header();
  status_box_->Show();
  freight_box_->Show();
  cairn::TCairnTable& customer = Read().Get("Customer");
  const bool chosen = IntegerIn(order.FieldByName("CustomerID")) != 0 &&
                      customer.Locate("CustomerID", platform::Variant(order.FieldByName("CustomerID").AsInteger()), {});
  txtAddress->setVisible(chosen);
  txtShipToAddress->setVisible(chosen);
  std::string ship_to_name, currency_name;
  if (chosen) {
    txtAddress->SetCaption(AddressLines(PartyAddress::Of(customer)));
    const PartyAddress ship_to = PartyAddress::Of(customer, "ShipTo");
    txtShipToAddress->SetCaption(AddressLines(ship_to));
    const bool has_ship_to = !(ship_to.line1.empty() && ship_to.line2.empty() && ship_to.city.empty() &&
                               ship_to.state.empty() && ship_to.zip.empty() && ship_to.country.empty());
    ship_to_name = OrderText(customer.FieldByName("ShipToName"));
    if (ship_to_name.empty() && !has_ship_to) ship_to_name = "Same";
    cairn::TCairnTable& currency = Read().Get("Currency");
    if (currency.Locate("CurrencyID", platform::Variant(IntegerIn(customer.FieldByName("CurrencyID"))), {})) {
      currency_name = OrderText(currency.FieldByName("CurrencyName"));
    }
  }
  editShipToName->SetText(ship_to_name);
  editCurrency->SetText(currency_name);
  // What the window shows of the taxes is what the stored lines give.
  try {
    taxes_ = Count(false);
  } catch (const TooManyTaxes&) {
    taxes_.reset();
  }
  ShowTaxes();
}

void RegisterSalesOrderWindow(WindowRegistry& windows) { windows.AddEntry<SalesOrderWindow>(kSalesOrderForm); }

}  // namespace kestal
