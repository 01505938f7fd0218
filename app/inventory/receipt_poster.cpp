/*
 * Takes the goods of each receipt into the order, the stock, the history and the item's cost.
 * ReadInto copies the header and detail rows into a ReceiptToPost; WritePosting then has
 * CheckedLines look up every row the lines depend on, marks the receipt posted and lets PostLines
 * do the remaining writes. The checks come first because a missing row throws, and nothing may
 * have been written by then. The tables are shared cursors, so a seek for one line moves the row
 * another step stood on, and PostLines seeks again for each line.
 */
#include "app/inventory/receipt_poster.h"

#include "app/inventory/inventory_costs.h"
#include "app/kit/core/company_table.h"

namespace kestal {

using platform::Variant;

namespace {

// `POrder`.`OrderStatus`: only an order On Order is completed by its receipts.
constexpr int32_t kOrderOnOrder = 2;
constexpr int32_t kOrderCompleted = 3;

}  // namespace

// A receipt as posting reads it.
struct ReceiptToPost {
  StockDocument stock;  // its warehouse, period, date and key
  std::string receipt_no;
  int32_t order_id = 0;
  std::string purchase_order_no;
  int32_t vendor_id = 0;
  struct Line {
    int32_t seq = 0;
    // With `seq`, this is the key of the order line that is raised. The header's `order_id` only
    // picks the order whose status may change.
    int32_t order_id = 0;
    double qty_received = 0;  // vendor units
    platform::Currency unit_cost = 0;
  };
  std::vector<Line> lines;  // in `Seq` order
};

// A line with what its checks found: the item it brings and its stock.
struct ReceiptPoster::Line {
  ReceiptToPost::Line line;
  int32_t item_id = 0;
  ReceivedStock stock;
};

std::string ReceiptHistoryText(std::string_view receipt_no, std::string_view purchase_order_no) {
  std::string text = "Receipt: " + std::string(receipt_no);
  if (!purchase_order_no.empty()) text += "   PO: " + std::string(purchase_order_no);
  return text;
}

ReceiptPoster::ReceiptPoster(cairn::TCairnDatabase& database)
    : PosterOf(database, {.documents = "IReceipt",
                          .tables = {{"IRecDet"},
                                     {"Vendor"},
                                     {"Currency"},
                                     {"POrdDet"},
                                     {"VendItem"},
                                     {"Item"},
                                     {"POrder"},
                                     {"IBalance"},
                                     {"IHist"}},
                          .key_field = "ReceiptID",
                          .number_field = "ReceiptNo",
                          .noun = "receipt",
                          .tables_written = kReceiptPostingTables,
                          .run_locks = {{"IReceipt", "Receipts"}, {"IBalance", "Item Balance"}, {"Item", "Item"}}}),
      stock_(Table("IBalance"), Table("IHist")) {}

// Defined here, where ReceiptToPost is complete; the header only declares it.
ReceiptPoster::~ReceiptPoster() = default;

void ReceiptPoster::ReadInto(int32_t receipt_id, cairn::TCairnTable& row, ReceiptToPost& receipt) {
  receipt.stock = StockDocumentIn(row, HistoryType::kPOReceipt, "ReceiptDate", "ReceiptID");
  receipt.receipt_no = row.FieldByName("ReceiptNo").AsString();
  receipt.order_id = IntegerIn(row.FieldByName("OrderID"));
  receipt.purchase_order_no = row.FieldByName("PurchaseOrderNo").AsString();
  receipt.vendor_id = IntegerIn(row.FieldByName("VendorID"));

  ForEachRow(Table("IRecDet"), {Variant(receipt_id)}, [&](cairn::TCairnTable& line) {
    receipt.lines.push_back({IntegerIn(line.FieldByName("Seq")), IntegerIn(line.FieldByName("OrderID")),
                             FloatIn(line.FieldByName("QtyReceived")), CurrencyIn(line.FieldByName("UnitCost"))});
  });
}

// Carries the item id and the stock figures forward in each Line, because the cursors are left on
// the rows of the last line checked.
std::vector<ReceiptPoster::Line> ReceiptPoster::CheckedLines(const ReceiptToPost& receipt) {
  if (!SeekKey(Table("Vendor"), {Variant(receipt.vendor_id)})) throw PostingRefusal(kVendorGone);
  // A vendor without a currency, or a currency without a rate, buys in the company's own.
  double rate = 0;
  const int32_t currency_id = IntegerIn(Table("Vendor").FieldByName("CurrencyID"));
  if (currency_id != 0 && SeekKey(Table("Currency"), {Variant(currency_id)})) {
    rate = FloatIn(Table("Currency").FieldByName("ExchangeRate"));
  }
  std::vector<Line> checked;
  checked.reserve(receipt.lines.size());
  for (const ReceiptToPost::Line& line : receipt.lines) {
    if (!SeekKey(Table("POrdDet"), {Variant(line.order_id), Variant(line.seq)})) {
      throw PostingRefusal(LineRefusal(line.seq, kOrderLineGone));
    }
    const int32_t vendor_item = IntegerIn(Table("POrdDet").FieldByName("VItemID"));
    if (!SeekKey(Table("VendItem"), {Variant(vendor_item)}))
      throw PostingRefusal(LineRefusal(line.seq, kVendorItemGone));
    const int32_t item_id = IntegerIn(Table("VendItem").FieldByName("ItemID"));
    const double units_per_purchase_unit = FloatIn(Table("VendItem").FieldByName("QtyPerVItem"));
    if (!SeekKey(Table("Item"), {Variant(item_id)})) throw PostingRefusal(LineRefusal(line.seq, kItemGone));
    // Example: 2.5 packs of 12 at 24 with a rate of 1.25 become 30 stock units at 24 * 1.25 / 12 =
    // 2.5 each.
    checked.push_back({line, item_id, StockReceived(line.qty_received, line.unit_cost, rate, units_per_purchase_unit)});
  }
  return checked;
}

void ReceiptPoster::PostLines(const ReceiptToPost& receipt, const std::vector<Line>& lines) {
  int32_t status = 0;
  // A missing order leaves the status 0, so the lines still post and no order is completed.
  if (SeekKey(Table("POrder"), {Variant(receipt.order_id)}))
    status = IntegerIn(Table("POrder").FieldByName("OrderStatus"));
  bool all_received = true;
  for (const Line& checked : lines) {
    const ReceiptToPost::Line& line = checked.line;
    cairn::TCairnTable& order_line = Table("POrdDet");
    SeekKey(order_line, {Variant(line.order_id), Variant(line.seq)});
    platform::TField& received = order_line.FieldByName("QtyReceived");
    // A zero line leaves the order line unedited, yet still counts in the completion test below
    // and still gets its history row.
    if (QuantityNonZero(line.qty_received)) {
      order_line.Edit();
      received.SetAsFloat(FloatIn(received) + line.qty_received);
      order_line.Post();
    }
    // `received` now reads the new total. With 3 ordered, 1 in before and 1.5 now, 0.5 is open and
    // the order stays On Order; 7 received of 5 leaves nothing open.
    if (status == kOrderOnOrder && !BooleanIn(order_line.FieldByName("Completed")) &&
        QuantityOpen(FloatIn(order_line.FieldByName("QtyOrdered")) - FloatIn(received))) {
      all_received = false;
    }

    const StockMovement movement{.document = receipt.stock,
                                 .item_id = checked.item_id,
                                 .quantity = checked.stock.quantity,
                                 .description = ReceiptHistoryText(receipt.receipt_no, receipt.purchase_order_no),
                                 .unit_cost = checked.stock.unit_cost};

    // The average weighs the stock of every warehouse as it was before this line.
    const double on_hand = stock_.OnHandEverywhere(checked.item_id);
    cairn::TCairnTable& item = Table("Item");
    SeekKey(item, {Variant(checked.item_id)});
    platform::TField& average = item.FieldByName("WgtAvgCost");
    const platform::Currency current = CurrencyIn(average);
    const std::optional<platform::Currency> next = WeightedAverageAfterReceipt(current, on_hand, checked.stock);
    // No value means the cost stays as it is. A null average is written even if the new figure
    // equals `current`, so the field ends up holding a value.
    if (next && (*next != current || average.IsNull())) {
      item.Edit();
      average.SetAsCurrency(*next);
      item.Post();
    }
    // Moves last, so this line is not weighed twice: 10 at 2 plus 10 at 3 gives 2.5, but moving
    // first would give 70 / 30 = 2.3333. A later line of the same item does count it.
    stock_.Move(movement);
  }
  // The order cursor still stands on the row found at the top, since the loop does not seek
  // `POrder`.
  if (status == kOrderOnOrder && all_received) {
    Table("POrder").Edit();
    Table("POrder").FieldByName("OrderStatus").SetAsInteger(kOrderCompleted);
    Table("POrder").Post();
  }
}

void ReceiptPoster::WritePosting(const ReceiptToPost& receipt) {
  const std::vector<Line> lines = CheckedLines(receipt);
  MarkPosted();
  PostLines(receipt, lines);
}

}  // namespace kestal
