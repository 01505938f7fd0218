/*
 * Enters and edits AR invoices on top of DocumentWindow, which gets the table, field and text
 * names from InvoiceKind. The constructor lays out the controls and hooks this class's rules to
 * the events of the header and the lines. Choosing a customer copies its terms, currency and taxes
 * into the invoice; choosing an item brings its price and tax codes into the line. Both kinds of
 * change end in Recount, which keeps the result in totals_, shows the taxes and, while the invoice
 * is being edited, writes the buckets, the amount and the owing balance.
 */
#include "app/receivables/invoices/ar_invoice_window.h"

#include <QApplication>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/inventory/inventory_fields.h"
#include "app/inventory/item_picker/item_search.h"
#include "app/kit/controls/focus_keys.h"
#include "app/kit/core/money.h"
#include "app/kit/core/party_texts.h"
#include "app/kit/core/posting_rows.h"
#include "app/kit/core/shared_tables.h"
#include "app/kit/entry/detail_lines.h"
#include "app/ledger/ledger_tables.h"
#include "app/receivables/customers/customer_fields.h"
#include "app/receivables/invoice_numbers.h"
#include "app/receivables/invoice_print_texts.h"
#include "app/receivables/invoices/ar_invoice_fields.h"
#include "platform/dataset/dataset_state.h"
#include "platform/locale/number_format.h"
#include "platform/ui/message_box.h"

namespace kestal {

namespace {

// The static object is built on the first call and lives until the program ends, so a window may
// hold the reference for as long as it likes.
const DocumentKind& InvoiceKind() {
  static const DocumentKind kind{
      .form = kARInvoiceForm,
      .caption = "AR Invoice",
      .table = "ARInv",
      .fields = &ARInvoiceFields(),
      .key_field = "ARInvoiceID",
      .lines_table = "ARInvDet",
      .line_fields = &ARInvoiceLineFields(),
      .control_table = "ARInvCtl",
      .next_key = "NextInvoiceID",
      .date_field = "InvoiceDate",
      .new_values = {{"Printed", platform::Variant(false)}, {"SOInvoice", platform::Variant(false)}},
      .new_caption = "New Invoice",
      .copied_caption = "New (copied) Invoice",
      .shown_prefix = "Invoice ",
      .shown_field = "InvoiceNo",
      .named_by = "InvoiceNo;CustomerID",
      .posted_message = kARInvoicePostedMessage,
      .key_box = "InvoiceNo",
      .key_violation = kInvoiceNoExists,
      .copied_fields = {"CustomerID", "WarehouseID", "Description", "PurchaseOrderNo"},
      .copied_line_fields = {"Seq", "Quantity", "ItemID", "UnitPrice", "TaxCodes", "ItemOvDesc"},
      .copy_gone = "The invoice no longer exists"};
  return kind;
}

// Negative amounts appear in parentheses instead of with a minus sign, and the third decimal only
// when it is not 0: 1234.5 gives "1,234.50" and -5 gives "(5.00)".
std::string Shown(platform::Currency amount) { return platform::FormatCurr("#,###,##0.00#;(#,###,##0.00#)", amount); }

// A null key and a key of 0 both mean that nothing is chosen.
bool NoKey(const platform::TField& field) { return field.IsNull() || field.AsInteger() == 0; }

}  // namespace

ARInvoiceWindow::ARInvoiceWindow(ApplicationContext& context)
    : DocumentWindow(context, InvoiceKind()),
      customers_(AddLookupSlots(CustomerLookups())),
      warehouses_(Read().Get("Warehse", "WarehouseName1")) {
  LayOutHeader();
  // The order of these columns matters: EnterAlongLine and the item checks address them by index
  // through kItemColumn, kDescriptionColumn, kPriceColumn, kAmountColumn and kOverrideColumn.
  // Moving a column means changing those constants with it.
  AddLinesGrid({{.field = "Quantity", .width = 80},
                {.field = "ItemNo", .width = 110, .picker = kItemSearchForm, .picked_key = "ItemID"},
                {.field = "ItemDescription", .width = 240},
                {.field = "UnitPrice", .width = 100},
                {.field = "ExtAmount", .width = 100, .read_only = true},
                {.field = "ItemOvDesc", .width = 200}},
               cboWarehouse);
  lblTaxes = new platform::Label("", this);
  lblTaxes->setObjectName("lblTaxes");
  ContentLayout()->addWidget(lblTaxes);
  AddButtons();

  AddRequired(cboWarehouse, "WarehouseID");
  Detail()->AddRequired("ItemID", "Item no.");
  OnFirstChecks.Add([this] { customers_.Require("CustomerID", "Field 'Customer' must have a value"); });
  OnSaveChecks.Add([this] { CheckSaved(); });
  OnRecordShown.Add([this] { ShowCustomer(); });
  HeaderEvents().AfterInsert.Add([this](platform::TDataSet&) { NewInvoice(); });
  // Runs before a stored invoice goes into editing. The throw keeps invoices marked SOInvoice from
  // being changed here, and for the others numbering goes on after the last line: with a last
  // number of 4 the next new line gets 5.
  HeaderEvents().BeforeEdit.Add([this](platform::TDataSet& invoice) {
    if (BooleanIn(invoice.FieldByName("SOInvoice"))) throw std::runtime_error(kShipmentInvoiceFixed);
    next_seq_ = Detail()->LastLineNumber() + 1;
  });
  // The Validate handlers refuse a value by throwing, while the Changed handlers fill in what
  // follows from it, so a customer or item that is refused should never have its values copied.
  HeaderEvents().Validate("CustomerID").Add([this](platform::TField& customer) { CheckCustomerCurrency(customer); });
  HeaderEvents().Changed("CustomerID").Add([this](platform::TField&) { CustomerChanged(); });
  // A record reached shows that invoice's taxes, counted from its lines.
  CountFromLines([this](bool lines_changed) { Recount(lines_changed ? Recounted::kLines : Recounted::kShown); });
  Detail()->Events().Validate("ItemID").Add([this](platform::TField& item) { ValidateItem(item); });
  Detail()->Events().Changed("ItemID").Add([this](platform::TField& item) { ItemChanged(item); });
  Detail()->OnLineChecks.Add([this] { CheckLine(); });
  OnKeyDown.Add([this](platform::KeyEvent& key) { EnterAlongLine(key); });
  OnShow.Add([this] { editPartyNo->setFocus(); });
}

void ARInvoiceWindow::EnterAlongLine(platform::KeyEvent& key) {
  // Enter passes the counted amount: from the price to the override description, and from the
  // amount to the next line as from the line's last column (which the grid's own Enter does).
  if (key.handled || !IsPlainEnter(key) || !Detail()->GridHasFocus()) return;
  const int column = DBGrid1->SelectedIndex();
  if (column == kPriceColumn) {
    // The key counts as handled even when the editor will not commit, so the cursor stays on the
    // price that was refused instead of moving on.
    key.handled = true;
    if (DBGrid1->CommitEditor()) Detail()->SelectColumn(kOverrideColumn);
  } else if (column == kAmountColumn) {
    // The key is left unhandled on purpose: only the selected column changes, and the grid's own
    // Enter then acts from there.
    DBGrid1->SetSelectedIndex(kOverrideColumn);
  }
}

void ARInvoiceWindow::LayOutHeader() {
  QWidget* customer_row =
      PartySlot(customers_, "CustomerID", "editCustomerNo", SlotRules{.suspended_field = "Suspended"});
  txtShipToAddress = new platform::Label("", this);
  txtTerms = new platform::Label("", this);
  txtCurrencyName = new platform::Label("", this);
  txtShipToAddress->setObjectName("txtShipToAddress");
  txtTerms->setObjectName("txtTerms");
  txtCurrencyName->setObjectName("txtCurrencyName");
  cboWarehouse = Bound(new platform::DBLookupComboBox(this), "WarehouseID");
  cboWarehouse->setObjectName("cboWarehouse");
  warehouses_.Bind(*cboWarehouse, "WarehouseID", "WarehouseName");
  cboWarehouse->setMinimumWidth(200);
  chkPrinted = Bound(new platform::DBCheckBox("Printed", this), "Printed");
  chkPrinted->setObjectName("chkPrinted");
  BuildHeader({{HeaderCell::Control("Customer", customer_row, 3), HeaderCell::Posted(2)},
               {HeaderCell::Gap(), AddressCell(5)},
               {HeaderCell::Control("Ship-to", txtShipToAddress, 3), HeaderCell::Control("", txtTerms, 2)},
               {HeaderCell::Field("Invoice no.", "InvoiceNo", 100, &editInvoiceNo), HeaderCell::Control("", chkPrinted),
                HeaderCell::Field("PO", "PurchaseOrderNo", 100, &editPurchaseOrderNo)},
               {HeaderCell::Field("Description", "Description", 0, &editDescription, 5)},
               {DateCell(), HeaderCell::Period(), HeaderCell::Control("Warehouse", cboWarehouse)},
               {HeaderCell::Field("Amount", "InvoiceAmount", 110, &editInvoiceAmount),
                HeaderCell::Field("Paid", "PaidAmount", 110, &editPaidAmount),
                HeaderCell::Field("Owing", "Owing", 110, &editOwing)},
               {HeaderCell::Control("Currency", txtCurrencyName, 3)}},
              5);
  editPurchaseOrderNo->setToolTip("Purchase Order no.");
  // The user cannot type into these three or reach them with Tab. Recount writes the amount and
  // the owing balance, and anything typed there would be overwritten by the next count.
  for (platform::DBEdit* shown : {editInvoiceAmount, editPaidAmount, editOwing}) {
    shown->setReadOnly(true);
    shown->setFocusPolicy(Qt::NoFocus);
    shown->setAlignment(Qt::AlignRight);
  }
}

// Runs after the header's insert and gives the new record its starting values. The number is drawn
// from the database at this point, before anything is saved.
void ARInvoiceWindow::NewInvoice() {
  cairn::TCairnTable& invoice = Header();
  invoice.FieldByName("InvoiceNo").SetAsString(DrawARInvoiceNo(Context().Database()));
  // The alphabetically first warehouse.
  cairn::TCairnTable& warehouses = warehouses_.Table();
  warehouses.First();
  // With no warehouse in the table the field stays blank, and CheckSaved refuses the invoice until
  // one is chosen.
  if (!warehouses.Eof())
    invoice.FieldByName("WarehouseID").SetAsInteger(warehouses.FieldByName("WarehouseID").AsInteger());
  next_seq_ = 1;
  // Drops the counts of the invoice shown before, so its taxes do not carry over to the new one.
  totals_ = {};
}

// Builds tax `n` (1 or 2) from the code and rate stored in the invoice, not from the Tax table, so
// an old invoice is recounted at its own rate. Without a tax key the result is an empty
// ChargedTax.
ChargedTax ARInvoiceWindow::Charged(int n) const {
  const std::string tax = "Tax" + std::to_string(n);
  const platform::TField& code = Header().FieldByName(tax + "Code");
  if (NoKey(Header().FieldByName(tax + "ID"))) return {};
  return {TextIn(code), FloatIn(Header().FieldByName(tax + "Rate"))};
}

// Returns the Customer table itself, placed on the row of the given key, or null when no key is
// set or no row has it. It is a cursor and not a copy: the fields are that customer's only until
// the table is moved again.
cairn::TCairnTable* ARInvoiceWindow::Customer(const platform::TField& customer_id) {
  cairn::TCairnTable& customers = Read().Get("Customer");
  if (NoKey(customer_id) || !customers.Locate("CustomerID", platform::Variant(customer_id.AsInteger()), {})) {
    return nullptr;
  }
  return &customers;
}

// Line prices are converted to the customer's currency when the item is chosen and are not
// converted again later. Once there are lines, a customer of another currency is therefore
// refused; with no lines any currency will do.
void ARInvoiceWindow::CheckCustomerCurrency(platform::TField& customer_id) {
  if (Detail()->LastLineNumber() == 0) return;
  const cairn::TCairnTable* customer = Customer(customer_id);
  // A customer that cannot be found has no currency to compare and passes here; CheckSaved tests
  // that it still exists.
  if (customer == nullptr) return;
  if (IntegerOf(customer->FieldByName("CurrencyID")) != IntegerOf(Header().FieldByName("CurrencyID"))) {
    editPartyNo->setFocus();
    throw std::runtime_error(kCustomerOfAnotherCurrency);
  }
}

// Copies the customer's terms, currency and taxes into the invoice. Whatever the new customer does
// not have is cleared, so nothing of the customer chosen before stays behind; with no customer
// found, all of it is cleared.
void ARInvoiceWindow::CustomerChanged() {
  cairn::TCairnTable& invoice = Header();
  const cairn::TCairnTable* customer = Customer(invoice.FieldByName("CustomerID"));
  const bool found = customer != nullptr;
  for (const char* field : {"DiscPC", "DiscDays", "NetDays", "COD", "CurrencyID"}) {
    platform::TField& target = invoice.FieldByName(field);
    if (found && !customer->FieldByName(field).IsNull()) {
      target.SetValue(customer->FieldByName(field).Value());
    } else {
      target.Clear();
    }
  }
  cairn::TCairnTable& taxes = Read().Get("Tax");
  for (int n = 1; n <= 2; ++n) {
    const std::string tax = "Tax" + std::to_string(n);
    // Exemption is decided for each tax by itself: a number in Tax1ExemptionNo drops the first tax
    // and leaves the second charged. A key of 0 then leads to the branch that clears the key and
    // the code and sets the rate to 0.
    const bool exempt = found && !TextIn(customer->FieldByName(tax + "ExemptionNo")).empty();
    const int32_t tax_id = found && !exempt ? IntegerOf(customer->FieldByName(tax + "ID")) : 0;
    // The invoice keeps its own copy of the code and rate: later changes of the tax leave it be.
    if (tax_id != 0 && taxes.Locate("TaxID", platform::Variant(tax_id), {})) {
      invoice.FieldByName(tax + "ID").SetAsInteger(tax_id);
      invoice.FieldByName(tax + "Code").SetAsString(TextIn(taxes.FieldByName("TaxCode")));
      invoice.FieldByName(tax + "Rate").SetAsFloat(FloatIn(taxes.FieldByName("Rate")));
    } else {
      invoice.FieldByName(tax + "ID").Clear();
      invoice.FieldByName(tax + "Code").Clear();
      invoice.FieldByName(tax + "Rate").SetAsFloat(0);
    }
  }
  // Must follow the loop, since the count reads the tax codes and rates just written. The lines
  // themselves did not change, so an invoice without lines gets the amount 0 and not a blank.
  Recount(Recounted::kCustomer);
}

// Gives the current rate of the invoice's currency from the Currency table, or 0 when no currency
// is set or its row is not found.
double ARInvoiceWindow::ExchangeRate() {
  const platform::TField& currency = Header().FieldByName("CurrencyID");
  cairn::TCairnTable& currencies = Read().Get("Currency");
  if (NoKey(currency) || !currencies.Locate("CurrencyID", platform::Variant(currency.AsInteger()), {})) return 0;
  return FloatIn(currencies.FieldByName("ExchangeRate"));
}

// Refuses an item that cannot go on a line. A blank item passes, because the required check on
// ItemID reports it. The customer is tested first, and only then is the item looked up.
void ARInvoiceWindow::ValidateItem(platform::TField& item) {
  if (NoKey(item)) return;
  if (NoKey(Header().FieldByName("CustomerID"))) {
    // Prices are converted by the customer's currency: without one they would stay unconverted.
    editPartyNo->setFocus();
    throw std::runtime_error("Field 'Customer' must have a value");
  }
  cairn::TCairnTable& items = Read().Get("Item");
  const bool from_description = DBGrid1 != nullptr && DBGrid1->SelectedIndex() == kDescriptionColumn;
  if (!items.Locate("ItemID", platform::Variant(item.AsInteger()), {})) {
    throw std::runtime_error("Item not found...\rPress Esc or enter a different item no");
  }
  if (!BooleanIn(items.FieldByName("Suspended"))) return;
  // An item chosen in the description column is known to the user by its text, so the cursor goes
  // to the item number and the message names the item in full. In the other columns the short
  // message will do.
  if (from_description) {
    Detail()->SelectColumn(kItemColumn);
    throw std::runtime_error("Item '" + items.FieldByName("ItemNo").AsString() + ": " +
                             items.FieldByName("ItemDescription").AsString() + "' has been suspended");
  }
  throw std::runtime_error("Item has been suspended");
}

void ARInvoiceWindow::ItemChanged(platform::TField& item) {
  // Copied lines bring their own price and get the item's tax codes in CopiedLine, so filling them
  // in here would overwrite the copied price without asking.
  if (Copying() || NoKey(item)) return;
  cairn::TCairnTable& items = Read().Get("Item");
  if (!items.Locate("ItemID", platform::Variant(item.AsInteger()), {})) return;
  cairn::TCairnTable& line = *Lines();
  line.FieldByName("UnitPrice")
      .SetAsCurrency(PriceInCurrency(AmountOf(items.FieldByName("UnitPrice")), ExchangeRate()));
  const std::string codes = TextIn(items.FieldByName("TaxCodes"));
  // An item without codes clears the field, so the codes of the item chosen before do not stay on
  // the line.
  if (codes.empty()) {
    line.FieldByName("TaxCodes").Clear();
  } else {
    line.FieldByName("TaxCodes").SetAsString(codes);
  }
}

// Runs before a line is stored: it makes sure the item exists, finishes a copied line, numbers a
// new one and tries the whole invoice's tax count with this line in it.
void ARInvoiceWindow::CheckLine() {
  cairn::TCairnTable& line = *Lines();
  cairn::TCairnTable& items = Read().Get("Item");
  const bool found = items.Locate("ItemID", platform::Variant(IntegerOf(line.FieldByName("ItemID"))), {});
  // While copying, a line whose item is gone is not refused; it keeps the price and codes it was
  // copied with.
  if (!Copying() && !found) {
    Detail()->SelectColumn(kItemColumn);
    throw std::runtime_error(std::string("Item not found") + kLineUndo);
  }
  if (Copying() && found) CopiedLine(line, items);
  // Only a line without a number draws one, so an edited line keeps its place in the order. With
  // next_seq_ at 5 the line becomes 5 and the next new one 6.
  if (line.FieldByName("Seq").IsNull()) line.FieldByName("Seq").SetAsInteger(next_seq_++);
  // Refused before it is stored: the line may not bring a fourth tax code.
  const int32_t seq = line.FieldByName("Seq").AsInteger();
  std::vector<TaxedLine> lines;
  Detail()->ForEachStored([&](platform::TDataSet& stored) {
    if (IntegerOf(stored.FieldByName("Seq")) == seq) return;
    lines.push_back({FloatIn(stored.FieldByName("Quantity")), AmountOf(stored.FieldByName("UnitPrice")),
                     TextIn(stored.FieldByName("TaxCodes"))});
  });
  lines.push_back({FloatIn(line.FieldByName("Quantity")), AmountOf(line.FieldByName("UnitPrice")),
                   TextIn(line.FieldByName("TaxCodes"))});
  // The result is dropped on purpose: the call is here for the refusal it throws, and Recount does
  // the count that is kept.
  CountSale(lines, Charged(1), Charged(2));
}

void ARInvoiceWindow::CopiedLine(cairn::TCairnTable& line, cairn::TCairnTable& item) {
  // A copy takes the item's tax codes as they are now, and its price too when the user wants it.
  const std::string codes = TextIn(item.FieldByName("TaxCodes"));
  if (codes.empty()) {
    line.FieldByName("TaxCodes").Clear();
  } else {
    line.FieldByName("TaxCodes").SetAsString(codes);
  }
  const platform::Currency latest = PriceInCurrency(AmountOf(item.FieldByName("UnitPrice")), ExchangeRate());
  // An unchanged price asks nothing. Both sides are in the invoice's currency, so a new exchange
  // rate alone can also bring up the question; any answer but Yes keeps the copied price.
  if (latest == AmountOf(line.FieldByName("UnitPrice"))) return;
  if (platform::MessageBox("'" + TextIn(item.FieldByName("ItemDescription")) +
                               "' default price is not same as original invoice price.\rUse latest default price?",
                           platform::MessageIcon::kConfirmation, platform::MessageButtons::kYesNo) == platform::mrYes) {
    line.FieldByName("UnitPrice").SetAsCurrency(latest);
  }
}

// Counts the invoice from its stored lines and refreshes the tax label. `after` says what led to
// the count: kShown writes nothing to the record, kCustomer and kLines write the results, and they
// differ only in the amount of an invoice without lines.
void ARInvoiceWindow::Recount(Recounted after) {
  std::vector<TaxedLine> lines;
  // With no invoice on show and none being entered there are no lines to read, and the count runs
  // on an empty list.
  if (platform::IsEditing(Header().State()) || !Header().IsEmpty()) {
    Detail()->ForEachStored([&](platform::TDataSet& line) {
      lines.push_back({FloatIn(line.FieldByName("Quantity")), AmountOf(line.FieldByName("UnitPrice")),
                       TextIn(line.FieldByName("TaxCodes"))});
    });
  }
  // Has to come before ShowTaxes, which reads the taxes from totals_.
  totals_ = CountSale(lines, Charged(1), Charged(2));
  ShowTaxes();
  cairn::TCairnTable& invoice = Header();
  // Without an edit in progress the fields cannot be written, and moving to another invoice must
  // not change it, so only the label is updated.
  if (after == Recounted::kShown || !platform::IsEditing(invoice.State())) return;
  // All three slots are written on each count, so a bucket no longer in use does not linger. If
  // the lines use two codes, TaxableAmount1 and 2 are filled and 3 is cleared; the fields count
  // from 1, the array from 0.
  for (int n = 0; n < 3; ++n) {
    const std::string number = std::to_string(n + 1);
    const TaxableBucket& bucket = totals_.buckets[n];
    platform::TField& amount = invoice.FieldByName("TaxableAmount" + number);
    platform::TField& code = invoice.FieldByName("TaxableAmtCode" + number);
    if (bucket.code.empty()) {
      amount.Clear();
      code.Clear();
    } else {
      amount.SetAsCurrency(bucket.amount);
      code.SetAsString(bucket.code);
    }
  }
  // The customer's taxes on no lines are nothing: the count's 0. Only the last line deleted leaves
  // the invoice without an amount.
  if (lines.empty() && after == Recounted::kLines) {
    invoice.FieldByName("InvoiceAmount").Clear();
  } else {
    invoice.FieldByName("InvoiceAmount").SetAsCurrency(totals_.amount);
  }
  // Owing is the amount less what was paid, taken as discount and written off: 100.00 with 30.00
  // paid and 5.00 discount leaves 65.00. Taking it afresh from the amount keeps repeated counts
  // from adding up.
  MoneySum owing;
  owing += totals_.amount;
  for (const char* settled : {"PaidAmount", "DiscTakenAmount", "WriteOffAmount"}) {
    owing += NegateMoney(AmountOf(invoice.FieldByName(settled)));
  }
  invoice.FieldByName("Owing").SetAsCurrency(owing.Total());
  // The customer's printed copy no longer shows this invoice.
  invoice.FieldByName("Printed").SetAsBoolean(false);
}

// Builds the label from the taxes that are not 0, so an invoice without tax shows an empty one.
// The descriptions come from the Tax table as it is now, while the amounts rest on the code and
// rate the invoice keeps.
void ARInvoiceWindow::ShowTaxes() {
  std::string text;
  cairn::TCairnTable& taxes = Read().Get("Tax");
  const auto description = [&](int n) {
    const platform::TField& tax_id = Header().FieldByName("Tax" + std::to_string(n) + "ID");
    if (NoKey(tax_id) || !taxes.Locate("TaxID", platform::Variant(tax_id.AsInteger()), {})) return std::string();
    return TextIn(taxes.FieldByName("TaxDescription"));
  };
  if (totals_.tax1 != 0) text = description(1) + ": " + Shown(totals_.tax1) + "     ";
  if (totals_.tax2 != 0) text += description(2) + ": " + Shown(totals_.tax2);
  lblTaxes->SetCaption(text);
}

// Fills the texts under the header for the record on show. The address and ship-to come from the
// customer's present row; the terms come from the invoice's own copy, so later changes to the
// customer's terms do not show here.
void ARInvoiceWindow::ShowCustomer() {
  cairn::TCairnTable& invoice = Header();
  cairn::TCairnTable* customer = Customer(invoice.FieldByName("CustomerID"));
  const bool chosen = customer != nullptr;
  // Without a customer the labels are hidden and their old captions left in place, which is why
  // the captions are set only when one is found.
  for (platform::Label* text : {txtAddress, txtShipToAddress, txtTerms}) text->setVisible(chosen);
  if (chosen) {
    txtAddress->SetCaption(OneLineAddress(PartyAddress::Of(*customer)));
    const std::string ship_to_name = TextIn(customer->FieldByName("ShipToName"));
    const std::string ship_to = OneLineAddress(PartyAddress::Of(*customer, "ShipTo"));
    // A ship-to name goes in front of the address, as in "Depot, 5 Main St"; "Same" appears only
    // when both the name and the address are empty.
    txtShipToAddress->SetCaption(!ship_to_name.empty() ? ship_to_name + ", " + ship_to
                                 : ship_to.empty()     ? "Same"
                                                       : ship_to);
    const platform::TField& discount_days = invoice.FieldByName("DiscDays");
    txtTerms->SetCaption(
        EntryTerms(BooleanIn(invoice.FieldByName("COD")), FloatIn(invoice.FieldByName("DiscPC")),
                   discount_days.IsNull() ? std::nullopt : std::optional<int>(IntegerOf(discount_days)),
                   IntegerOf(invoice.FieldByName("NetDays"))));
  }
  cairn::TCairnTable& currencies = Read().Get("Currency");
  const platform::TField& currency = invoice.FieldByName("CurrencyID");
  txtCurrencyName->SetCaption(!NoKey(currency) &&
                                      currencies.Locate("CurrencyID", platform::Variant(currency.AsInteger()), {})
                                  ? TextIn(currencies.FieldByName("CurrencyName"))
                                  : std::string());
}

// The last checks before an invoice is saved, ending at the first that fails. A posted invoice
// skips them, so a customer or warehouse removed since then does not block it.
void ARInvoiceWindow::CheckSaved() {
  if (Posted()) return;
  RequireLines("Items have not been entered");
  customers_.CheckStillExists("CustomerID", true);
  const platform::TField& warehouse = Header().FieldByName("WarehouseID");
  // Looks the warehouse up again even though the field is required, because its row may have been
  // deleted after it was chosen.
  if (NoKey(warehouse) || !warehouses_.Table().Locate("WarehouseID", platform::Variant(warehouse.AsInteger()), {})) {
    Refuse(cboWarehouse, "Warehouse no longer exists");
  }
  // Looks for the number in the InvoiceNo index before the save. The same text stands as
  // key_violation in InvoiceKind, so a number that is refused there reads the same to the user.
  CheckUniqueNumber({.table = "ARInv", .index = "InvoiceNo", .number_field = "InvoiceNo", .key_field = "ARInvoiceID"},
                    editInvoiceNo, kInvoiceNoExists);
}

void RegisterARInvoiceWindow(WindowRegistry& windows) { windows.AddEntry<ARInvoiceWindow>(kARInvoiceForm); }

}  // namespace kestal
