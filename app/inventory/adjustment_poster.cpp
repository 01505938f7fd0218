#include "app/inventory/adjustment_poster.h"

#include "app/kit/core/company_table.h"

namespace kestal {

using platform::Variant;

// An adjustment as posting reads it.
struct AdjustmentPoster::Adjustment {
  int32_t adjustment_id = 0;
  int32_t gl_year = 0;
  int32_t gl_period = 0;
  Variant adj_date;
  std::string description;
  int32_t warehouse_id = 0;
  struct Line {
    int32_t seq = 0;
    int32_t item_id = 0;
    double quantity = 0;
  };
  std::vector<Line> lines;  // in `Seq` order
};

AdjustmentPoster::AdjustmentPoster(cairn::TCairnDatabase& database)
    : TablePoster(database, {.documents = "IAdjust",
                             .tables = {{"IAdjDet"}, {"Item"}, {"IBalance"}, {"IHist"}},
                             .key_field = "AdjustmentID",
                             .noun = "adjustment",
                             .tables_written = kAdjustmentPostingTables,
                             .run_locks = {{"IAdjust", "Adjustments"}, {"IBalance", "Item Balance"}}}),
      stock_(Table("IBalance"), Table("IHist")) {}

AdjustmentPoster::~AdjustmentPoster() = default;

void AdjustmentPoster::Read(int32_t adjustment_id, cairn::TCairnTable& row) {
  Adjustment& adjustment = Fresh(adjustment_);
  adjustment.adjustment_id = adjustment_id;
  adjustment.gl_year = IntegerIn(row.FieldByName("GLYear"));
  adjustment.gl_period = IntegerIn(row.FieldByName("GLPeriod"));
  adjustment.adj_date = row.FieldByName("AdjDate").Value();
  adjustment.description = row.FieldByName("AdjDescription").AsString();
  adjustment.warehouse_id = IntegerIn(row.FieldByName("WarehouseID"));

  ForEachRow(Table("IAdjDet"), {Variant(adjustment_id)}, [&](cairn::TCairnTable& line) {
    adjustment.lines.push_back({IntegerIn(line.FieldByName("Seq")), IntegerIn(line.FieldByName("ItemID")),
                                FloatIn(line.FieldByName("Quantity"))});
  });
}

void AdjustmentPoster::Write() {
  const Adjustment& adjustment = *adjustment_;
  for (const Adjustment::Line& line : adjustment.lines) {
    if (!SeekKey(Table("Item"), {Variant(line.item_id)})) throw PostingRefusal(LineRefusal(line.seq, kItemGone));
  }
  MarkPosted();
  for (const Adjustment::Line& line : adjustment.lines) {
    StockMovement movement;
    movement.item_id = line.item_id;
    movement.warehouse_id = adjustment.warehouse_id;
    movement.gl_year = adjustment.gl_year;
    movement.gl_period = adjustment.gl_period;
    movement.type = HistoryType::kAdjust;
    movement.date = adjustment.adj_date;
    movement.quantity = line.quantity;
    movement.description = adjustment.description;
    movement.source_field = "AdjustmentID";
    movement.source_id = adjustment.adjustment_id;
    stock_.Move(movement);
  }
}

std::string AdjustmentPoster::NumberOf(int32_t adjustment_id, cairn::TCairnTable* row) {
  const std::string description = row != nullptr ? row->FieldByName("AdjDescription").AsString() : std::string();
  return std::to_string(adjustment_id) + " '" + description + "'";
}

}  // namespace kestal
