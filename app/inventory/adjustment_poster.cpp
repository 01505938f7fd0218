/*
 * Reads an adjustment and its lines into one plain struct, then writes the stock effects from that
 * struct alone. Construction tells the base class which tables, key and locks the run needs; the
 * overrides fill in what is particular to adjustments. `stock_` works on the `IBalance` and
 * `IHist` tables the base hands out, so it is built after the base.
 */
#include "app/inventory/adjustment_poster.h"

#include "app/kit/core/company_table.h"

namespace kestal {

using platform::Variant;

// An adjustment as posting reads it.
struct AdjustmentToPost {
  StockDocument stock;  // its warehouse, period, date and key
  std::string description;
  struct Line {
    int32_t seq = 0;
    int32_t item_id = 0;
    double quantity = 0;
  };
  std::vector<Line> lines;  // in `Seq` order
};

AdjustmentPoster::AdjustmentPoster(cairn::TCairnDatabase& database)
    : PosterOf(database, {.documents = "IAdjust",
                          .tables = {{"IAdjDet"}, {"Item"}, {"IBalance"}, {"IHist"}},
                          .key_field = "AdjustmentID",
                          .noun = "adjustment",
                          .tables_written = kAdjustmentPostingTables,
                          .run_locks = {{"IAdjust", "Adjustments"}, {"IBalance", "Item Balance"}}}),
      stock_(Table("IBalance"), Table("IHist")) {}

AdjustmentPoster::~AdjustmentPoster() = default;

void AdjustmentPoster::ReadInto(int32_t adjustment_id, cairn::TCairnTable& row, AdjustmentToPost& adjustment) {
  adjustment.stock = StockDocumentIn(row, HistoryType::kAdjust, "AdjDate", "AdjustmentID");
  adjustment.description = row.FieldByName("AdjDescription").AsString();

  ForEachRow(Table("IAdjDet"), {Variant(adjustment_id)}, [&](cairn::TCairnTable& line) {
    adjustment.lines.push_back({IntegerIn(line.FieldByName("Seq")), IntegerIn(line.FieldByName("ItemID")),
                                FloatIn(line.FieldByName("Quantity"))});
  });
}

void AdjustmentPoster::WritePosting(const AdjustmentToPost& adjustment) {
  for (const AdjustmentToPost::Line& line : adjustment.lines) {
    if (!SeekKey(Table("Item"), {Variant(line.item_id)})) throw PostingRefusal(LineRefusal(line.seq, kItemGone));
  }
  MarkPosted();
  for (const AdjustmentToPost::Line& line : adjustment.lines) {
    stock_.Move({.document = adjustment.stock,
                 .item_id = line.item_id,
                 .quantity = line.quantity,
                 .description = adjustment.description});
  }
}

std::string AdjustmentPoster::NumberOf(int32_t adjustment_id, cairn::TCairnTable* row) {
  // Without a row the description is empty and the key alone identifies the adjustment: 12 ''.
  const std::string description = row != nullptr ? row->FieldByName("AdjDescription").AsString() : std::string();
  return std::to_string(adjustment_id) + " '" + description + "'";
}

}  // namespace kestal
