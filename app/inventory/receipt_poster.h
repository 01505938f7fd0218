// Posting inventory receipts: the goods received against a purchase order take effect.
//
// Posting a receipt marks it posted and then, for each line in `Seq` order:
//  - adds the line's received quantity (in the vendor's units) to its order line's `QtyReceived`,
//    when it is not zero;
//  - turns the line into stock units and a cost per stock unit in the company's currency
//    (StockReceived: the vendor item's stock units per purchase unit, and the unit cost times the
//    exchange rate of the vendor's currency);
//  - writes a history row ("PO Receipt", "Receipt: 1001   PO: 10001", that quantity and cost);
//  - recomputes the item's weighted average cost from the item's stock in every warehouse before
//    the line (WeightedAverageAfterReceipt), then adds the quantity to the stock of the
//    receipt's warehouse.
// An order that was On Order completes when every order line the receipt names is received in
// full or closed by the buyer (`Completed`). Posting never changes the order's claim count.
//
// What must stay true:
//  - A receipt is posted wholly or not at all, and exactly once: each is posted in its own engine
//    transaction over the six tables it writes (the kit's posting frame), its posted flag and its
//    lines read again inside the transaction, and the run holds the table locks of `IReceipt`,
//    `IBalance` and `Item`, in that order, from before the receipts are chosen until it ends. A
//    process killed in the middle leaves the receipt's transaction uncommitted, and the next
//    writer plays it back.
//  - A failure to update an order line or the order's status fails the receipt: it is rolled back
//    and reported by its number, and the run goes on; the order never understates what arrived.
//  - Nothing is written for rows that are not there: a receipt whose vendor is gone, or with a
//    line whose order line, vendor item or item is missing, is refused by its number (and the
//    line's `Seq`) before anything of it is written, and stays unposted.
//  - Receipts are posted in `ReceiptID` order, so the costs a run leaves do not depend on how the
//    rows happen to lie.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/inventory/stock_posting.h"
#include "app/kit/core/table_poster.h"
#include "engine/components/cairn_database.h"
#include "engine/components/cairn_table.h"

namespace kestal {

// The tables posting a receipt writes.
inline const std::vector<std::string> kReceiptPostingTables = {"IReceipt", "IHist",   "IBalance",
                                                               "Item",     "POrdDet", "POrder"};

// "Receipt: <receipt no.>", followed by "   PO: <order no.>" when the order number is not empty.
std::string ReceiptHistoryText(std::string_view receipt_no, std::string_view purchase_order_no);

// The refusals, each the reason after the receipt's number (lines add "Line <seq>: "; an item
// that is gone is kItemGone).
inline constexpr char kVendorGone[] = "Vendor no longer exists";
inline constexpr char kOrderLineGone[] = "Purchase order line no longer exists";
inline constexpr char kVendorItemGone[] = "Vendor item no longer exists";

// A receipt as posting reads it (defined beside its reading).
struct ReceiptToPost;

// `IReceipt` ("Receipts"), `IBalance` ("Item Balance"), `Item` ("Item") are the run's locks, in
// that order; a receipt is named by its `ReceiptNo`.
class ReceiptPoster : public PosterOf<ReceiptToPost> {
 public:
  explicit ReceiptPoster(cairn::TCairnDatabase& database);
  ~ReceiptPoster() override;

 private:
  struct Line;
  void ReadInto(int32_t receipt_id, cairn::TCairnTable& row, ReceiptToPost& receipt) override;
  // Refuses (PostingRefusal) when a row it needs is missing.
  void WritePosting(const ReceiptToPost& receipt) override;
  std::vector<Line> CheckedLines(const ReceiptToPost& receipt);
  void PostLines(const ReceiptToPost& receipt, const std::vector<Line>& lines);

  StockMovements stock_;
};

}  // namespace kestal
