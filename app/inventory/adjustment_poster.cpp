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
  bool posted = false;
  struct Line {
    int32_t seq = 0;
    int32_t item_id = 0;
    double quantity = 0;
  };
  std::vector<Line> lines;  // in `Seq` order
};

AdjustmentPoster::AdjustmentPoster(cairn::TCairnDatabase& database)
    : adjustments_(OpenCompanyTable(database, "IAdjust")),
      adjustment_lines_(OpenCompanyTable(database, "IAdjDet")),
      items_(OpenCompanyTable(database, "Item")),
      stock_(database) {}

AdjustmentPoster::~AdjustmentPoster() = default;

std::unique_ptr<AdjustmentPoster::Adjustment> AdjustmentPoster::ReadAdjustment(int32_t adjustment_id) {
  cairn::TCairnTable& row = *adjustments_;
  if (!SeekKey(row, {Variant(adjustment_id)})) return nullptr;
  auto adjustment = std::make_unique<Adjustment>();
  adjustment->adjustment_id = adjustment_id;
  adjustment->gl_year = IntegerIn(row.FieldByName("GLYear"));
  adjustment->gl_period = IntegerIn(row.FieldByName("GLPeriod"));
  adjustment->adj_date = row.FieldByName("AdjDate").Value();
  adjustment->description = row.FieldByName("AdjDescription").AsString();
  adjustment->warehouse_id = IntegerIn(row.FieldByName("WarehouseID"));
  adjustment->posted = BooleanIn(row.FieldByName("Posted"));

  cairn::TCairnTable& lines = *adjustment_lines_;
  if (SeekKey(lines, {Variant(adjustment_id)})) {
    platform::TField& seq = lines.FieldByName("Seq");
    platform::TField& item = lines.FieldByName("ItemID");
    platform::TField& quantity = lines.FieldByName("Quantity");
    for (lines.First(); !lines.Eof(); lines.Next()) {
      adjustment->lines.push_back({IntegerIn(seq), IntegerIn(item), FloatIn(quantity)});
    }
  }
  return adjustment;
}

DocumentState AdjustmentPoster::ReadAgain(int32_t adjustment_id) {
  kestal::ForgetRanges({adjustments_.get(), adjustment_lines_.get(), items_.get()});
  stock_.ForgetRanges();
  current_ = ReadAdjustment(adjustment_id);
  return StateOf(current_);
}

void AdjustmentPoster::Post(int32_t adjustment_id) {
  if (!current_ || current_->adjustment_id != adjustment_id) current_ = ReadAdjustment(adjustment_id);
  if (!current_) throw PostingRefusal("The adjustment no longer exists");
  const Adjustment& adjustment = *current_;
  for (const Adjustment::Line& line : adjustment.lines) {
    if (!SeekKey(*items_, {Variant(line.item_id)})) throw PostingRefusal(LineRefusal(line.seq, kItemGone));
  }
  try {
    SeekKey(*adjustments_, {Variant(adjustment_id)});
    adjustments_->Edit();
    adjustments_->FieldByName("Posted").SetAsBoolean(true);
    adjustments_->Post();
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
      movement.source_id = adjustment_id;
      stock_.Move(movement);
    }
  } catch (...) {
    CancelPendingEdit(*adjustments_);
    stock_.CancelEditing();
    throw;
  }
}

std::string AdjustmentPoster::DocumentNumber(int32_t adjustment_id) {
  std::string description;
  if (current_ && current_->adjustment_id == adjustment_id) {
    description = current_->description;
  } else {
    adjustments_->CancelRange();
    if (SeekKey(*adjustments_, {Variant(adjustment_id)})) {
      description = adjustments_->FieldByName("AdjDescription").AsString();
    }
  }
  return std::to_string(adjustment_id) + " '" + description + "'";
}

std::vector<int32_t> AdjustmentPoster::Unposted() { return UnpostedDocuments(*adjustments_, "AdjustmentID"); }

std::vector<TableLocks::Entry> AdjustmentPoster::RunLocks() {
  return {{adjustments_.get(), "Adjustments"}, {&stock_.Balances(), "Item Balance"}};
}

}  // namespace kestal
