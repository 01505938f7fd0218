// What the stock postings (receipts, adjustments, receivables invoices) share: what every movement
// of one document takes from the document's row (StockDocument), and the writer of stock
// movements, one history row (`IHist`) per movement and the stock on hand of the item in the
// warehouse (`IBalance`), made when the pair has no row yet.
//
// The stock on hand of a pair always equals the sum of the quantities of its history rows (types
// 1 and 3 add, sales, type 2, take away) as long as both are written by Move, in the same
// transaction: a row is created with the first movement's quantity and every later one adds its
// own. An empty `QtyOnHand` (a row made by shipment posting) counts as 0.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/inventory/inventory_codes.h"
#include "app/kit/core/posting_rows.h"
#include "engine/components/cairn_table.h"
#include "platform/dataset/variant.h"
#include "platform/locale/number_text.h"

namespace kestal {

// The refusal of a line whose item no longer exists.
inline constexpr char kItemGone[] = "Item no longer exists";

// What every stock movement of one document shares: where and when it moves stock, the kind its
// history rows record, and the document they name.
struct StockDocument {
  int32_t warehouse_id = 0;
  int32_t gl_year = 0;
  int32_t gl_period = 0;
  HistoryType type = HistoryType::kAdjust;
  platform::Variant date;
  std::string source_field;  // "ReceiptID", "AdjustmentID", "ARInvoiceID"
  int32_t source_id = 0;
};

// The stock side of the document `row` stands on: its `WarehouseID`, `GLYear`, `GLPeriod`, the
// date in `date_field` and its key in `source_field`, for history rows of `type`.
StockDocument StockDocumentIn(cairn::TCairnTable& row, HistoryType type, std::string_view date_field,
                              std::string source_field);

// One stock movement as its history row records it.
struct StockMovement {
  StockDocument document;
  int32_t item_id = 0;
  double quantity = 0;                               // stock units; added to the stock on hand (a sale's taken away)
  std::string description;                           // at most 50 characters are stored
  std::optional<platform::Currency> unit_cost = {};  // set by receipts only
  // A sale of goods a shipment took out already: its quantity leaves `QtyShippedNotYetUpd` too.
  bool shipped_before = false;
};

// The history and stock tables a posting writes through (`IBalance` and `IHist`, open on their
// primary indexes), which the poster opened and lets go of.
class StockMovements {
 public:
  StockMovements(cairn::TCairnTable& balances, cairn::TCairnTable& history);

  // The item's stock on hand summed over every warehouse, in warehouse order.
  double OnHandEverywhere(int32_t item_id);
  // Writes the movement's history row, then adds its quantity to the pair's stock on hand (a sale
  // takes it away, also from the quantity shipped when it was).
  void Move(const StockMovement& movement);

 private:
  cairn::TCairnTable& balances_;
  cairn::TCairnTable& history_;
};

}  // namespace kestal
