/*
 * Posts a shipment by turning it into an invoice, adding its quantities to the order lines,
 * completing the order when nothing stays on back order, and recording the shipped stock in the
 * item balances. WritePosting runs the steps. CheckedLines comes first and returns each line with
 * the order, item and type facts the later steps use, then WriteInvoice, WriteOrder and
 * AddShippedStock do the writing. The refusals thrown here come before the first write, so a new
 * check belongs there too. The steps share the tables and their current rows, so a seek in one
 * place moves the row that code after it reads.
 */
#include "app/salesorders/shipment_poster.h"

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/inventory/inventory_codes.h"
#include "app/inventory/inventory_costs.h"
#include "app/inventory/stock_posting.h"
#include "app/kit/core/company_table.h"
#include "app/kit/core/posting_rows.h"
#include "app/receivables/invoice_numbers.h"
#include "app/receivables/invoice_taxes.h"
#include "app/salesorders/order_rules.h"

namespace kestal {

using platform::Variant;

// A shipment as posting reads it.
struct ShipmentToPost {
  int32_t shipment_id = 0;
  int32_t order_id = 0;
  std::string order_no;
  int32_t customer_id = 0;
  int32_t warehouse_id = 0;
  std::string description;
  // Kept as read, since posting does not calculate with them and only hands them on to the
  // invoice.
  Variant gl_period, gl_year, shipped_date;
  struct Line {
    int32_t seq = 0;
    int32_t order_id = 0;
    double quantity = 0;
    platform::Currency unit_price = 0;
    std::string override_text;
  };
  std::vector<Line> lines;  // in `Seq` order
};

// A line with what its checks found: its order line's item and what posting reads of them.
struct ShipmentPoster::Line {
  ShipmentToPost::Line line;
  int32_t item_id = 0;
  std::string tax_codes{};  // the item's, as they stand now
  bool backorderable = false;
  bool stock_item = false;  // its type keeps inventory
  bool completed = false;   // the order line
  double qty_ordered = 0;
  double qty_shipped = 0;  // the order line's, before this shipment
};

// Each table that the steps below fetch with Table() is named in this list. The invoice number
// control table is not among them: it is named under `numbers`, and the steps reach it through
// `control_`.
ShipmentPoster::ShipmentPoster(cairn::TCairnDatabase& database)
    : PosterOf(database, {.documents = "Shipment",
                          .tables = {{"ShipDet"},
                                     {"Customer"},
                                     {"SOrder"},
                                     {"SOrdDet"},
                                     {"Item"},
                                     {"ItemType"},
                                     {"Tax"},
                                     {"ARInv"},
                                     {"ARInvDet"},
                                     {"IBalance"}},
                          .key_field = "ShipmentID",
                          .noun = "shipment",
                          .tables_written = kShipmentPostingTables,
                          .run_locks = {{"Shipment", "Shipments"}, {"IBalance", "Item Balance"}},
                          .numbers = NumberSource{.control_table = "ARInvCtl", .prompt_name = "AR Invoice"}}) {}

ShipmentPoster::~ShipmentPoster() = default;

void ShipmentPoster::ReadInto(int32_t shipment_id, cairn::TCairnTable& row, ShipmentToPost& shipment) {
  shipment.shipment_id = shipment_id;
  shipment.order_id = IntegerIn(row.FieldByName("OrderID"));
  shipment.order_no = TextIn(row.FieldByName("OrderNo"));
  shipment.customer_id = IntegerIn(row.FieldByName("CustomerID"));
  shipment.warehouse_id = IntegerIn(row.FieldByName("WarehouseID"));
  shipment.description = TextIn(row.FieldByName("Description"));
  shipment.gl_period = row.FieldByName("GLPeriod").Value();
  shipment.gl_year = row.FieldByName("GLYear").Value();
  shipment.shipped_date = row.FieldByName("ShippedDate").Value();
  ForEachRow(Table("ShipDet"), {Variant(shipment_id)}, [&](cairn::TCairnTable& line) {
    // The values are matched to the members of ShipmentToPost::Line by position, so this list and
    // the struct must keep the same order.
    shipment.lines.push_back({IntegerIn(line.FieldByName("Seq")), IntegerIn(line.FieldByName("OrderID")),
                              FloatIn(line.FieldByName("QtyShipped")), CurrencyIn(line.FieldByName("UnitPrice")),
                              TextIn(line.FieldByName("ItemOvDesc"))});
  });
}

std::string ShipmentPoster::NumberOf(int32_t shipment_id, cairn::TCairnTable* row) {
  // Without a row there is no order number to show, so the shipment goes by its key, as in
  // "Shipment 42".
  if (row == nullptr) return "Shipment " + std::to_string(shipment_id);
  return "Order " + TextIn(row->FieldByName("OrderNo"));
}

// Makes the checks that the writing steps rely on: they seek the customer and the order lines
// again without testing the result. Everything read is copied into the Line, because the next pass
// of the loop moves the same tables to other rows.
std::vector<ShipmentPoster::Line> ShipmentPoster::CheckedLines(const ShipmentToPost& shipment) {
  if (!SeekKey(Table("Customer"), {Variant(shipment.customer_id)})) throw PostingRefusal(kShipmentCustomerGone);
  std::vector<Line> checked;
  checked.reserve(shipment.lines.size());
  for (const ShipmentToPost::Line& line : shipment.lines) {
    if (!SeekKey(Table("SOrdDet"), {Variant(shipment.order_id), Variant(line.seq)})) {
      throw PostingRefusal(LineRefusal(line.seq, kSalesOrderLineGone));
    }
    Line found{.line = line,
               .item_id = IntegerIn(Table("SOrdDet").FieldByName("ItemID")),
               .completed = BooleanIn(Table("SOrdDet").FieldByName("Completed")),
               .qty_ordered = FloatIn(Table("SOrdDet").FieldByName("QtyOrdered")),
               .qty_shipped = FloatIn(Table("SOrdDet").FieldByName("QtyShipped"))};
    if (!SeekKey(Table("Item"), {Variant(found.item_id)})) throw PostingRefusal(LineRefusal(line.seq, kItemGone));
    found.tax_codes = TextIn(Table("Item").FieldByName("TaxCodes"));
    found.backorderable = BooleanIn(Table("Item").FieldByName("Backorderable"));
    // An item without a type keeps no stock; one whose type is gone is refused, not taken for one
    // that keeps none.
    const int32_t type = IntegerIn(Table("Item").FieldByName("ItemTypeID"));
    if (type != 0) {
      if (!SeekKey(Table("ItemType"), {Variant(type)})) {
        throw PostingRefusal(LineRefusal(line.seq, kShipmentItemTypeGone));
      }
      // An item without a type skips this and keeps the default false, so AddShippedStock passes
      // over it.
      found.stock_item = BooleanIn(Table("ItemType").FieldByName("Inventory"));
    }
    checked.push_back(std::move(found));
  }
  return checked;
}

void ShipmentPoster::WriteInvoice(const ShipmentToPost& shipment, const std::vector<Line>& lines) {
  // The customer's taxes, none where it holds an exemption number.
  cairn::TCairnTable& customer = Table("Customer");
  // The result is not tested because CheckedLines has already refused a shipment whose customer is
  // gone. The row found here is read again further down for the payment terms.
  SeekKey(customer, {Variant(shipment.customer_id)});
  struct Charged {
    Variant id;
    ChargedTax tax;
  } charged[2];
  for (int n = 0; n < 2; ++n) {
    const std::string tax = "Tax" + std::to_string(n + 1);
    if (!TextIn(customer.FieldByName(tax + "ExemptionNo")).empty()) continue;
    const platform::TField& id = customer.FieldByName(tax + "ID");
    if (id.IsNull()) continue;
    // Set before the test for 0, so an ID of 0 is still written to the invoice, though no tax is
    // looked up for it. For an exempt customer or a null ID the Variant stays null, and the loop
    // that writes the taxes skips that tax.
    charged[n].id = Variant(id.AsInteger());
    if (id.AsInteger() == 0) continue;
    // The invoice names the tax: one that is gone would have it charge nothing.
    if (!SeekKey(Table("Tax"), {Variant(id.AsInteger())})) throw PostingRefusal(kShipmentTaxGone);
    charged[n].tax = {TextIn(Table("Tax").FieldByName("TaxCode")), FloatIn(Table("Tax").FieldByName("Rate"))};
  }
  std::vector<TaxedLine> sale;
  for (const Line& line : lines) {
    // Lines that ship nothing are left out of the totals. The loop that writes the invoice lines
    // uses the same test, and the two must agree or the invoice amount would not match its lines.
    if (QuantityNonZero(line.line.quantity)) sale.push_back({line.line.quantity, line.line.unit_price, line.tax_codes});
  }
  // Refuses a fourth code before anything is written.
  const SaleTotals totals = CountSale(sale, charged[0].tax, charged[1].tax);

  // Drawn only after the checks above, so a shipment refused by them does not use up an invoice
  // number.
  const ARInvoiceNumbers numbers = DrawARInvoiceNumbers(*control_, Database());
  // Stores the control row after the draw and before any invoice row carries the new numbers.
  control_->Post();
  cairn::TCairnTable& invoice = Table("ARInv");
  invoice.Append();
  invoice.FieldByName("ARInvoiceID").SetAsInteger(numbers.invoice_id);
  invoice.FieldByName("InvoiceNo").SetAsString(numbers.invoice_no);
  invoice.FieldByName("CustomerID").SetAsInteger(shipment.customer_id);
  invoice.FieldByName("WarehouseID").SetAsInteger(shipment.warehouse_id);
  invoice.FieldByName("Description").SetAsString(shipment.description);
  invoice.FieldByName("GLPeriod").SetValue(shipment.gl_period);
  invoice.FieldByName("GLYear").SetValue(shipment.gl_year);
  invoice.FieldByName("InvoiceDate").SetValue(shipment.shipped_date);
  // An order that is not found does not stop the posting; the invoice just gets no purchase order
  // number.
  if (SeekKey(Table("SOrder"), {Variant(shipment.order_id)})) {
    invoice.FieldByName("PurchaseOrderNo").SetAsString(TextIn(Table("SOrder").FieldByName("PurchaseOrderNo")));
  }
  // Both tables use the same names for these fields. The values come from the customer row sought
  // at the start of the method, so a seek on `Customer` added in between would copy another
  // customer's terms.
  for (const char* field : {"DiscPC", "DiscDays", "NetDays", "COD", "CurrencyID"}) {
    invoice.FieldByName(field).SetValue(customer.FieldByName(field).Value());
  }
  for (int n = 0; n < 2; ++n) {
    const std::string tax = "Tax" + std::to_string(n + 1);
    if (charged[n].id.IsNull()) continue;
    invoice.FieldByName(tax + "ID").SetValue(charged[n].id);
    // The code and rate are copied beside the ID, so the invoice keeps what it was charged even if
    // the tax record changes later.
    invoice.FieldByName(tax + "Code").SetAsString(charged[n].tax.code);
    invoice.FieldByName(tax + "Rate").SetAsFloat(charged[n].tax.rate);
  }
  for (size_t n = 0; n < totals.buckets.size(); ++n) {
    const TaxableBucket& bucket = totals.buckets[n];
    // The field number follows the bucket's position, not a count of those written: bucket 0 goes
    // to `TaxableAmtCode1`, and an empty bucket leaves its own pair of fields unset.
    if (bucket.code.empty()) continue;
    invoice.FieldByName("TaxableAmtCode" + std::to_string(n + 1)).SetAsString(bucket.code);
    invoice.FieldByName("TaxableAmount" + std::to_string(n + 1)).SetAsCurrency(bucket.amount);
  }
  invoice.FieldByName("InvoiceAmount").SetAsCurrency(totals.amount);
  // Nothing has been paid on a new invoice, so the whole amount is owing.
  invoice.FieldByName("Owing").SetAsCurrency(totals.amount);
  invoice.FieldByName("Printed").SetAsBoolean(false);
  // Posting the shipment does not post the invoice, which starts out unposted and unprinted.
  invoice.FieldByName("Posted").SetAsBoolean(false);
  invoice.FieldByName("SOInvoice").SetAsBoolean(true);
  invoice.Post();

  cairn::TCairnTable& invoice_lines = Table("ARInvDet");
  for (const Line& line : lines) {
    if (!QuantityNonZero(line.line.quantity)) continue;
    invoice_lines.Append();
    invoice_lines.FieldByName("ARInvoiceID").SetAsInteger(numbers.invoice_id);
    invoice_lines.FieldByName("Seq").SetAsInteger(line.line.seq);
    invoice_lines.FieldByName("Quantity").SetAsFloat(line.line.quantity);
    invoice_lines.FieldByName("ItemID").SetAsInteger(line.item_id);
    invoice_lines.FieldByName("UnitPrice").SetAsCurrency(line.line.unit_price);
    invoice_lines.FieldByName("TaxCodes").SetAsString(line.tax_codes);
    invoice_lines.FieldByName("ItemOvDesc").SetAsString(line.line.override_text);
    invoice_lines.Post();
  }

  // The shipment's own row receives the invoice number here, which ties it to the invoice just
  // written.
  MarkPosted([&](cairn::TCairnTable& row) { row.FieldByName("InvoiceNo").SetAsString(numbers.invoice_no); });
}

// Adds the shipment to the order lines and decides whether the order is finished. The quantities
// are written whatever the order's status, but only an order that is On Order can become
// completed. The decision looks at the shipment's lines alone, so it relies on the shipment having
// a line for each order line.
void ShipmentPoster::WriteOrder(const ShipmentToPost& shipment, const std::vector<Line>& lines) {
  const bool on_order =
      SeekKey(Table("SOrder"), {Variant(shipment.order_id)}) &&
      IntegerIn(Table("SOrder").FieldByName("OrderStatus")) == static_cast<int>(SalesOrderStatus::kOnOrder);
  SeekKey(Table("Customer"), {Variant(shipment.customer_id)});
  const bool allows = BooleanIn(Table("Customer").FieldByName("AllowBackorders"));
  bool complete = true;
  for (const Line& line : lines) {
    // Starts from the total read in CheckedLines. With 4 shipped before and 6 now, 10 is written;
    // a line that ships nothing keeps its 4 and is still tested for back order below.
    double shipped = line.qty_shipped;
    if (QuantityNonZero(line.line.quantity)) {
      SeekKey(Table("SOrdDet"), {Variant(shipment.order_id), Variant(line.line.seq)});
      shipped += line.line.quantity;
      Table("SOrdDet").Edit();
      Table("SOrdDet").FieldByName("QtyShipped").SetAsFloat(shipped);
      Table("SOrdDet").Post();
    }
    // One line still on back order is enough to keep the order open. The quantity passed includes
    // this shipment, since the total from before it would keep a line open that has just been
    // filled.
    if (on_order && LineStillBackordered(allows, line.completed, line.qty_ordered, shipped, line.backorderable)) {
      complete = false;
    }
  }
  if (on_order && complete) {
    SeekKey(Table("SOrder"), {Variant(shipment.order_id)});
    Table("SOrder").Edit();
    Table("SOrder").FieldByName("OrderStatus").SetAsInteger(static_cast<int>(SalesOrderStatus::kCompleted));
    Table("SOrder").Post();
  }
}

// Adds each stock line to the balance of its item in the shipment's warehouse. The quantity goes
// into `QtyShippedNotYetUpd` alone; no other quantity of the balance is changed here.
void ShipmentPoster::AddShippedStock(const ShipmentToPost& shipment, const std::vector<Line>& lines) {
  cairn::TCairnTable& balance = Table("IBalance");
  for (const Line& line : lines) {
    if (!line.stock_item) continue;
    // Sought again for each line, so an item that appears twice adds up: with lines of 2 and 3 and
    // no balance yet, the first appends a row with 2 and the second finds it and makes it 5.
    if (SeekKey(balance, {Variant(line.item_id), Variant(shipment.warehouse_id)})) {
      balance.Edit();
      platform::TField& shipped = balance.FieldByName("QtyShippedNotYetUpd");
      shipped.SetAsFloat(FloatIn(shipped) + line.line.quantity);
    } else {
      balance.Append();
      balance.FieldByName("ItemID").SetAsInteger(line.item_id);
      balance.FieldByName("WarehouseID").SetAsInteger(shipment.warehouse_id);
      balance.FieldByName("QtyShippedNotYetUpd").SetAsFloat(line.line.quantity);
    }
    balance.Post();
  }
}

void ShipmentPoster::WritePosting(const ShipmentToPost& shipment) {
  // A logic_error and not a PostingRefusal, because this is a mistake in the calling code and not
  // something wrong with the shipment. WriteInvoice uses `control_` without testing it.
  if (control_ == nullptr) throw std::logic_error("shipments post only while the run holds ARInvCtl");
  // The lines are read afresh for each shipment. WriteOrder sets `QtyShipped` from the total found
  // here and does not reread it, so a second shipment of the same order must be checked after the
  // first is written, or it would overwrite the first one's quantity.
  const std::vector<Line> lines = CheckedLines(shipment);
  WriteInvoice(shipment, lines);
  WriteOrder(shipment, lines);
  AddShippedStock(shipment, lines);
}

}  // namespace kestal
