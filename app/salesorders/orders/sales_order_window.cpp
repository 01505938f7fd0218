/*
 * Sets up the sales order window on the shared order window and keeps an order's taxes and amount
 * in step with its lines. SaleKind gives the base window the tables, fields and messages of a
 * sales order, and the constructor hangs the handlers on header, line and display events. A chosen
 * customer brings its taxes into the order, and a chosen item brings a price and tax codes into
 * the line. Count totals the stored lines; CheckLine runs it with the edited line before storing,
 * RecountTaxes after. The tables from Read() are shared and each Locate moves them, so a position
 * found earlier may not hold.
 */
#include "app/salesorders/orders/sales_order_window.h"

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
#include "platform/ui/message_box.h"

namespace kestal {

namespace {

// Built on the first call and then shared by reference, so the base window can refer to it for as
// long as the program runs.
const OrderKind& SaleKind() {
  // The copied line fields leave out UnitPrice and TaxCodes: a copied line gets both from its item
  // through ProposePrice. Seq must stay among them, because AskCopiedPrice finds the source line
  // by it.
  static const OrderKind kind{
      .document = {.form = kSalesOrderForm,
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
                   .copy_gone = "The order no longer exists"},
      .parties = &OrderCustomers(),
      .party_table = "Customer",
      .party_field = "CustomerID",
      .party_number = "CustomerNo",
      .party_box = "editCustomerNo",
      .party_required = "Field 'Customer' must have a value",
      // The carrier is chosen by its name in the list.
      .named_lookups = {{&CarrierLookups(), "CarrierID", "editCarrier"}},
      .printed_field = "PkSlipPrinted",
      .printed_caption = "Pk Slip Printed",
      .lines_required = "Items have not been entered",
      .item_key = "ItemID",
      .item_label = "Item no.",
      .item_description = "ItemDescription",
      .unit_amount = "UnitPrice",
      .taken_quantity = "QtyShipped",
      .taken_count = "NumberOfShipments",
      .status_texts = &SalesOrderStatusTexts(),
      .freight_texts = &FreightTexts(),
      .status_allowed = StatusAllowed,
      .status_refusal = StatusRefusal,
      .number_fixed = kOrderNoCannotBeChanged,
      .party_fixed = kCustomerCannotBeChanged,
      .lines_not_added = kLinesCannotBeAdded,
      .lines_not_deleted = kLinesCannotBeDeleted,
      .item_fixed = kItemCannotBeChanged,
      .kept_status = static_cast<int>(SalesOrderStatus::kQuote)};  // a quote's copy is a quote
  return kind;
}

}  // namespace

// LayOutHeader comes first because it fills the edit and button pointers that the key helpers
// below dereference. Likewise lblTaxes must exist before AddButtons takes it.
SalesOrderWindow::SalesOrderWindow(ApplicationContext& context) : OrderWindow(context, SaleKind()) {
  LayOutHeader();
  DBGrid1 = &AddOrderLines({.field = "ItemNo", .width = 96, .picker = kItemSearchForm, .picked_key = "ItemID"});
  lblTaxes = new platform::Label("", this);
  lblTaxes->setObjectName("lblTaxes");
  AddButtons(lblTaxes);

  OnRecordShown.Add([this] { ShowOrder(); });
  HeaderEvents().OnNewRecord.Add(
      [](platform::TDataSet& order) { order.FieldByName("RequestedShipDate").SetAsDateTime(platform::Date()); });
  HeaderEvents().Changed("CustomerID").Add([this](platform::TField&) { CustomerChanged(); });
  Detail()->Events().Validate("ItemID").Add(
      [this](platform::TField& item) { CheckTypedItem(*Detail(), Read(), item, kItemColumn, kDescriptionColumn); });
  // Runs on a change of the line's item, so a price typed before the item is changed is replaced
  // by the new item's price.
  Detail()->Events().Changed("ItemID").Add([this](platform::TField&) { ProposePrice(); });
  // Runs before the line is stored; an exception from CheckLine keeps the line from being written.
  Detail()->OnLineChecks.Add([this] { CheckLine(); });
  Detail()->OnLinesChanged.Add([this] { RecountTaxes(); });
  UseEnterOnTo(*this, *editPartyNo, *editPurchaseOrderNo);
  UseCalendarKeys(*this, {{editDate, btnDate}, {editRequestedShipDate, btnRequestedShipDate}});
  OnShow.Add([this] { editPartyNo->setFocus(); });
}

// BuildOrderHeader fills the pointers passed to it by address, so the tooltip and the tab order
// can only be set after it. The ship-to label is made before, as the header takes it as a finished
// control.
void SalesOrderWindow::LayOutHeader() {
  txtAddress->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  txtShipToAddress = new platform::Label("", this);
  txtShipToAddress->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  BuildOrderHeader(
      {{OrderNoCell(), HeaderCell::Control("", PrintedBox()), HeaderCell::Control("Status", cboOrderStatus)},
       {HeaderCell::Control("Customer", PartyRow(), 3),
        HeaderCell::Field("PO", "PurchaseOrderNo", 90, &editPurchaseOrderNo), AmountCell()},
       {HeaderCell::Gap(), AddressCell(3), HeaderCell::Shown("Ship to", 220, &editShipToName)},
       {HeaderCell::Shown("Currency", 120, &editCurrency), HeaderCell::Gap(3),
        HeaderCell::Control("", txtShipToAddress)},
       {DateCell(),
        HeaderCell::Date("Requested Ship Date", "RequestedShipDate", &editRequestedShipDate, &btnRequestedShipDate)},
       {HeaderCell::Control("Carrier", NamedRow("CarrierID"), 3), HeaderCell::Control("Freight", cboFrtPaymentMethod)},
       {HeaderCell::Field("Description", "Description", 0, &editDescription, 5)}});
  editPurchaseOrderNo->setToolTip("Purchase Order no.");
  ChainTabOrder({editOrderNo, PrintedBox(), cboOrderStatus, editPartyNo, cboParty, editPurchaseOrderNo, editDate,
                 editRequestedShipDate, cboCarrier, editDescription, cboFrtPaymentMethod});
}

// Works in two passes: first finds what the customer is charged, then writes ID, code and rate of
// both taxes. With no customer, or one not found, both taxes are cleared. Prices already on the
// lines are left alone; only the taxes on them are counted anew.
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
        !TextIn(customer.FieldByName(tax + "ExemptionNo")).empty())
      continue;
    const int32_t id = customer.FieldByName(tax + "ID").AsInteger();
    // A tax ID without a row in the tax table counts as not charged, while a row without a rate
    // counts as charged at 0.
    if (!taxes.Locate("TaxID", platform::Variant(id), {})) continue;
    charged[n] = {true, id, TextIn(taxes.FieldByName("TaxCode")),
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
    // Written in both cases, so an uncharged tax has a rate of 0 beside its empty ID and code.
    order.FieldByName(tax + "Rate").SetAsFloat(charged[n].rate);
  }
  // Must follow the loop: the count is given the order with its taxes, and the displays set off by
  // the single field changes saw them only partly set.
  RecountTaxes();
  // The customer's taxes on no lines are nothing: an order without lines amounts to 0 once its
  // customer is chosen (only deleting the last line leaves it empty).
  platform::TField& amount = order.FieldByName("OrderAmount");
  if (platform::IsEditing(order.State()) && amount.IsNull()) amount.SetAsCurrency(0);
}

// Gives 0 when the customer, its currency or the exchange rate is missing, and ProposedUnitPrice
// then receives that 0. Moves the shared customer and currency tables.
double SalesOrderWindow::CustomerRate() {
  cairn::TCairnTable& customer = Read().Get("Customer");
  if (!customer.Locate("CustomerID", platform::Variant(IntegerIn(Header().FieldByName("CustomerID"))), {})) return 0;
  cairn::TCairnTable& currency = Read().Get("Currency");
  if (!currency.Locate("CurrencyID", platform::Variant(IntegerIn(customer.FieldByName("CurrencyID"))), {})) return 0;
  return currency.FieldByName("ExchangeRate").IsNull() ? 0 : currency.FieldByName("ExchangeRate").AsFloat();
}

// Takes price and tax codes from the item and converts the price by the customer's rate: 10.00 at
// a rate of 3 becomes 3.33. An item not found leaves the line as it is.
void SalesOrderWindow::ProposePrice() {
  cairn::TCairnTable& line = *Lines();
  cairn::TCairnTable& items = Read().Get("Item");
  if (!items.Locate("ItemID", platform::Variant(IntegerIn(line.FieldByName("ItemID"))), {})) return;
  line.FieldByName("UnitPrice")
      .SetAsCurrency(ProposedUnitPrice(MoneyOf(items.FieldByName("UnitPrice")), CustomerRate()));
  line.FieldByName("TaxCodes").SetAsString(TextIn(items.FieldByName("TaxCodes")));
}

// The price question comes before the count, so the count sees the price finally chosen. The
// totals are dropped here; what matters is that Count raises TooManyTaxes, as when an X line joins
// lines that already use G, P and H.
void SalesOrderWindow::CheckLine() {
  CheckLineItem(*Detail(), Read(), kItemColumn);
  if (Copying()) AskCopiedPrice();
  // A fourth tax code is refused before anything of the line is stored.
  Count(true);
}

// Compares the price just proposed with that of the source line of the same Seq. If the source had
// 9.00 and the item now gives 10.00, Yes leaves 10.00 and No writes 9.00 back. No question is
// asked when the source line is gone, has no price or has the same one.
void SalesOrderWindow::AskCopiedPrice() {
  cairn::TCairnTable& line = *Lines();
  // A table of its own, so the search does not move the window's lines away from the line being
  // stored.
  auto source = OpenReadOnlyTable(Context(), "SOrdDet");
  if (!source->Locate("OrderID;Seq", platform::VarArrayOf({CopySource(), IntegerIn(line.FieldByName("Seq"))}), {}))
    return;
  const platform::TField& was = source->FieldByName("UnitPrice");
  if (was.IsNull() || MoneyOf(was) == MoneyOf(line.FieldByName("UnitPrice"))) return;
  // There is no Locate here: the description comes from the row the shared item table already
  // stands on, so the steps before must leave it on this line's item.
  const std::string description = TextIn(Read().Get("Item").FieldByName("ItemDescription"));
  const platform::ModalResult answer = platform::MessageBox(
      "'" + description + "' default price is not same as original order price.\rUse latest default price?",
      platform::MessageIcon::kConfirmation, platform::MessageButtons::kYesNo);
  // Any answer other than Yes restores the source price.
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

// The header is written only while it is being edited, but the kept totals and the label are
// refreshed either way. TooManyTaxes passes through to the caller and leaves the earlier totals in
// place.
void SalesOrderWindow::RecountTaxes() {
  cairn::TCairnTable& order = Header();
  taxes_ = Count(false);
  if (platform::IsEditing(order.State())) StoreTaxCount(order, taxes_);
  ShowTaxes();
}

// Shows the totals in taxes_ without counting. A tax of 0 is left out, and the five blanks follow
// the first tax even when it stands alone: "GST: 1.00     ".
void SalesOrderWindow::ShowTaxes() {
  std::string text;
  cairn::TCairnTable& taxes = Read().Get("Tax");
  auto part = [&](int n, platform::Currency amount) {
    if (amount == 0) return std::string();
    const platform::TField& id = Header().FieldByName("Tax" + std::to_string(n) + "ID");
    const std::string description = !id.IsNull() && taxes.Locate("TaxID", platform::Variant(id.AsInteger()), {})
                                        ? TextIn(taxes.FieldByName("TaxDescription"))
                                        : std::string();
    return description + ": " +
           platform::FormatFloat(kMoneyFormat, static_cast<double>(platform::CurrencyToFloat(amount)));
  };
  const std::string tax1 = part(1, taxes_ ? taxes_->tax1 : 0);
  if (!tax1.empty()) text = tax1 + "     ";
  text += part(2, taxes_ ? taxes_->tax2 : 0);
  lblTaxes->SetCaption(text);
}

// Fills the display boxes from the customer's record and counts without writing to the order. Name
// and currency are set outside the branch, so they become empty when there is no customer.
void SalesOrderWindow::ShowOrder() {
  cairn::TCairnTable* shown = ShownParty();
  txtShipToAddress->setVisible(shown != nullptr);
  std::string ship_to_name, currency_name;
  if (shown != nullptr) {
    cairn::TCairnTable& customer = *shown;
    txtAddress->SetCaption(AddressLines(PartyAddress::Of(customer)));
    txtShipToAddress->SetCaption(AddressLines(PartyAddress::Of(customer, "ShipTo")));
    ship_to_name = ShipToName(customer);
    cairn::TCairnTable& currency = Read().Get("Currency");
    if (currency.Locate("CurrencyID", platform::Variant(IntegerIn(customer.FieldByName("CurrencyID"))), {})) {
      currency_name = TextIn(currency.FieldByName("CurrencyName"));
    }
  }
  editShipToName->SetText(ship_to_name);
  editCurrency->SetText(currency_name);
  // What the window shows of the taxes is what the stored lines give.
  try {
    taxes_ = Count(false);
  } catch (const TooManyTaxes&) {
    // An order whose stored lines have too many tax codes can still be shown, just without taxes.
    taxes_.reset();
  }
  ShowTaxes();
}

// Uses the same form constant as SaleKind, so registry entry and document settings carry one name.
void RegisterSalesOrderWindow(WindowRegistry& windows) { windows.AddEntry<SalesOrderWindow>(kSalesOrderForm); }

}  // namespace kestal
