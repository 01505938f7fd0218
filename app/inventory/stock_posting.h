// What the two stock postings (receipts and adjustments) share: the refusal of a document that
// names rows that are not there, the look-up of a row by its key read afresh, and the writer of
// stock movements: one history row (`IHist`) per movement and the stock on hand of the item in
// the warehouse (`IBalance`), made when the pair has no row yet.
//
// The stock on hand of a pair always equals the sum of the quantities of its history rows (types
// 1 and 3 add) as long as both are written by Move, in the same transaction: a row is created
// with the first movement's quantity and every later one adds its own. An empty `QtyOnHand` (a
// row made by shipment posting) counts as 0.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/inventory/inventory_codes.h"
#include "engine/components/cairn_database.h"
#include "engine/components/cairn_table.h"
#include "platform/dataset/variant.h"
#include "platform/locale/number_text.h"

namespace kestal {

// A document the posting will not write, with the reason the user reads; raised before anything
// of the document is written.
class PostingRefusal : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The refusal of a line whose item no longer exists.
inline constexpr char kItemGone[] = "Item no longer exists";

// "Line <seq>: <reason>": a refusal that names the document's line.
std::string LineRefusal(int32_t seq, std::string_view reason);

// A company table of `database`'s session and database, open (on `index_name` when given).
std::unique_ptr<cairn::TCairnTable> OpenStockTable(cairn::TCairnDatabase& database, std::string_view table_name,
                                                   std::string_view index_name = {});

// Stands `table` on the rows whose leading key fields hold `key` (the range sent anew, so the
// rows are read as the engine has them now, unless the same range is in force already); true
// when there is one.
bool SeekKey(cairn::TCairnTable& table, const std::vector<platform::Variant>& key);
// Lets go of every range, so the next look-up reads afresh (before each document: after a
// rollback, or once another copy's commit is visible, what a range still in force shows is old).
void ForgetRanges(const std::vector<cairn::TCairnTable*>& tables);
// Cancels an edit or insert the table is in (after a failure, before the rollback).
void CancelPendingEdit(cairn::TCairnTable& table);

// The keys (`key_field`) of a document table's unposted documents, read through its `Posted`
// index, in key order; the table is left on the index it had.
std::vector<int32_t> UnpostedDocuments(cairn::TCairnTable& documents, std::string_view key_field);

// Field readers that take an empty field as 0 (false).
int32_t IntegerIn(const platform::TField& field);
double FloatIn(const platform::TField& field);
bool BooleanIn(const platform::TField& field);

// One stock movement as its history row records it.
struct StockMovement {
  int32_t item_id = 0;
  int32_t warehouse_id = 0;
  int32_t gl_year = 0;
  int32_t gl_period = 0;
  HistoryType type = HistoryType::kAdjust;
  platform::Variant date;
  double quantity = 0;                          // stock units; added to the stock on hand
  std::optional<platform::Currency> unit_cost;  // set by receipts only
  std::string description;                      // at most 50 characters are stored
  std::string source_field;                     // "ReceiptID" or "AdjustmentID"
  int32_t source_id = 0;
};

// The history and stock tables a posting writes through, open on `database`.
class StockMovements {
 public:
  explicit StockMovements(cairn::TCairnDatabase& database);

  cairn::TCairnTable& Balances() { return *balances_; }
  cairn::TCairnTable& History() { return *history_; }

  // The item's stock on hand summed over every warehouse, in warehouse order.
  double OnHandEverywhere(int32_t item_id);
  // Writes the movement's history row, then adds its quantity to the pair's stock on hand.
  void Move(const StockMovement& movement);

  void ForgetRanges();
  void CancelEditing();

 private:
  std::unique_ptr<cairn::TCairnTable> balances_, history_;
};

}  // namespace kestal
