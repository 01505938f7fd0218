/*
 * Runs a physical stock count from the first count sheet to the adjustment that corrects the
 * stock. Starting a count stores one ICount row for each stock item and warehouse with the
 * quantity expected at that moment, and the review compares that figure with the present one.
 * Applying the count turns the differences into one unposted adjustment per warehouse and deletes
 * the rows it dealt with. Rows left out or refused stay in ICount, so a later run can pick them
 * up. In a scope, a warehouse or item type of 0 means no restriction.
 */
#include "app/inventory/physical_count.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <utility>

#include "app/inventory/item_control.h"
#include "app/inventory/stock_posting.h"
#include "app/kit/core/company_table.h"
#include "app/kit/core/posting_rows.h"
#include "app/kit/core/rounding.h"
#include "app/kit/core/scoped_transaction.h"

namespace kestal {

using platform::Variant;

namespace {

// Quantities are doubles, so a difference this small counts as none, both for a variance and for
// stock that moved since the count began.
constexpr double kVarianceTolerance = 0.000000001;

struct Warehouse {
  int32_t id = 0;
  std::string name;
};

// The warehouses of `only` (0: all), by name.
std::vector<Warehouse> WarehousesByName(cairn::TCairnDatabase& database, int32_t only) {
  auto table = OpenCompanyTable(database, "Warehse");
  std::vector<Warehouse> warehouses;
  for (table->First(); !table->Eof(); table->Next()) {
    const int32_t id = IntegerIn(table->FieldByName("WarehouseID"));
    if (only == 0 || id == only) warehouses.push_back({id, table->FieldByName("WarehouseName").AsString()});
  }
  // Stable, so warehouses with equal names keep their table order. The comparison is
  // case-sensitive.
  std::stable_sort(warehouses.begin(), warehouses.end(),
                   [](const Warehouse& a, const Warehouse& b) { return a.name < b.name; });
  return warehouses;
}

// Each item's type (an item without one: 0).
std::map<int32_t, int32_t> ItemTypes(cairn::TCairnDatabase& database) {
  auto items = OpenCompanyTable(database, "Item");
  std::map<int32_t, int32_t> types;
  for (items->First(); !items->Eof(); items->Next()) {
    types[IntegerIn(items->FieldByName("ItemID"))] = IntegerIn(items->FieldByName("ItemTypeID"));
  }
  return types;
}

// The count rows of `warehouse_id` (0: all) stand in the table's range, on the warehouse index.
bool RangeToWarehouse(cairn::TCairnTable& counts, int32_t warehouse_id) {
  // Answers whether the scope holds a row at all, so callers can stop before walking. For a single
  // warehouse the table must be open on the WarehouseID index, because the seek passes nothing but
  // the warehouse.
  if (warehouse_id == 0) {
    counts.CancelRange();
    return !counts.IsEmpty();
  }
  return SeekKey(counts, {Variant(warehouse_id)});
}

// A row belongs to the scope's type (the scope names none, or the row's item is of it).
bool OfType(const std::map<int32_t, int32_t>& types, int32_t item_id, int32_t item_type_id) {
  // Has to come before the lookup: DeleteScope passes an empty map when the scope names no type.
  // An item no longer in the Item table matches no named type, so its count rows are left alone.
  if (item_type_id == 0) return true;
  const auto found = types.find(item_id);
  return found != types.end() && found->second == item_type_id;
}

// What should be on the shelf now: on hand less shipped and not yet invoiced.
double ShelfQuantity(cairn::TCairnTable& balances, int32_t item_id, int32_t warehouse_id) {
  // An item with no balance row in the warehouse has 0 on the shelf. With 12 on hand and 3 shipped
  // but not invoiced, 9 are expected there.
  if (!SeekKey(balances, {Variant(item_id), Variant(warehouse_id)})) return 0;
  return FloatIn(balances.FieldByName("QtyOnHand")) - FloatIn(balances.FieldByName("QtyShippedNotYetUpd"));
}

// Deletes the scope's rows (of the type only, when it names one); answers how many went. An error
// travels on with `deleted` holding the rows deleted before it.
void DeleteScope(cairn::TCairnDatabase& database, const CountScope& scope, int& deleted) {
  auto counts = OpenCompanyTable(database, "ICount", scope.warehouse_id == 0 ? "" : "WarehouseID");
  const std::map<int32_t, int32_t> types = scope.item_type_id == 0 ? std::map<int32_t, int32_t>{} : ItemTypes(database);
  if (!RangeToWarehouse(*counts, scope.warehouse_id)) return;
  platform::TField& item = counts->FieldByName("ItemID");
  counts->First();
  // Delete leaves the cursor on the following row, so Next is called just for rows that are kept;
  // calling it after a delete as well would skip a row.
  while (!counts->Eof()) {
    if (OfType(types, IntegerIn(item), scope.item_type_id)) {
      counts->Delete();
      ++deleted;
    } else {
      counts->Next();
    }
  }
  counts->FlushBuffers();
}

}  // namespace

// Applies the same scope test as DeleteScope without changing anything, and stops at the first
// match. Without a type, a range that holds a row is already the answer.
bool CountExists(cairn::TCairnDatabase& database, const CountScope& scope) {
  auto counts = OpenCompanyTable(database, "ICount", scope.warehouse_id == 0 ? "" : "WarehouseID");
  if (!RangeToWarehouse(*counts, scope.warehouse_id)) return false;
  if (scope.item_type_id == 0) return true;
  const std::map<int32_t, int32_t> types = ItemTypes(database);
  platform::TField& item = counts->FieldByName("ItemID");
  for (counts->First(); !counts->Eof(); counts->Next()) {
    if (OfType(types, IntegerIn(item), scope.item_type_id)) return true;
  }
  return false;
}

// Replaces the scope's count and returns the number of rows made: 3 stock items in 2 warehouses
// give 6. PhysicalQtyOnHand is not filled in, which is how later steps recognise a row nobody has
// counted yet.
int StartCount(cairn::TCairnDatabase& database, const CountScope& scope, const Variant& today) {
  // The stock items of the type, in number order.
  std::vector<int32_t> stock_items;
  {
    auto types = OpenCompanyTable(database, "ItemType");
    // Items are taken when their type has Inventory set; an item whose type is not in ItemType is
    // left out.
    std::map<int32_t, bool> stocked;
    for (types->First(); !types->Eof(); types->Next()) {
      stocked[IntegerIn(types->FieldByName("ItemTypeID"))] = BooleanIn(types->FieldByName("Inventory"));
    }
    auto items = OpenCompanyTable(database, "Item", "ItemNo");
    bool any_of_type = false;
    for (items->First(); !items->Eof(); items->Next()) {
      const int32_t type = IntegerIn(items->FieldByName("ItemTypeID"));
      if (scope.item_type_id != 0 && type != scope.item_type_id) continue;
      any_of_type = true;
      const auto found = stocked.find(type);
      if (found != stocked.end() && found->second) stock_items.push_back(IntegerIn(items->FieldByName("ItemID")));
    }
    if (!any_of_type) stock_items.clear();
  }
  const std::vector<Warehouse> warehouses = WarehousesByName(database, scope.warehouse_id);

  // Covers both the deletion of the old rows and the making of the new ones, with the commit last,
  // so the old count is not given up before its replacement is complete. ICount is the one table
  // written; balances are just read.
  ScopedTransaction transaction(database, {"ICount"});
  int deleted = 0;
  DeleteScope(database, scope, deleted);
  auto counts = OpenCompanyTable(database, "ICount");
  auto balances = OpenCompanyTable(database, "IBalance");
  int made = 0;
  try {
    for (const Warehouse& warehouse : warehouses) {
      for (int32_t item_id : stock_items) {
        const double shelf = ShelfQuantity(*balances, item_id, warehouse.id);
        counts->Append();
        counts->FieldByName("ItemID").SetAsInteger(item_id);
        counts->FieldByName("WarehouseID").SetAsInteger(warehouse.id);
        counts->FieldByName("CountDate").SetValue(today);
        counts->FieldByName("SystemQtyOnHand").SetAsFloat(shelf);
        counts->Post();
        ++made;
      }
    }
  } catch (...) {
    // Drops the half-filled row before the error travels on.
    CancelPendingEdit(*counts);
    throw;
  }
  counts->FlushBuffers();
  transaction.Commit();
  return made;
}

// Turns an error into part of the result instead of throwing it. If the third delete fails, the
// result holds 2 deleted and the error text. It opens no transaction of its own.
DeletedCount DeleteCount(cairn::TCairnDatabase& database, const CountScope& scope) {
  DeletedCount result;
  try {
    DeleteScope(database, scope, result.deleted);
  } catch (const std::exception& error) {
    result.error = error.what();
  }
  return result;
}

// The count phrase carries no full stop because it ends one message and stands mid-sentence in the
// other.
std::string DescribeDeletedCount(const DeletedCount& deleted) {
  const std::string count = std::to_string(deleted.deleted) + " count record(s) were deleted";
  if (deleted.error.empty()) return count + ".";
  return deleted.error + "\r\rOnly " + count + " before the error; the others remain.";
}

// Rounds to thousandths and answers nothing when no difference is left. Counting 7.5 against 9
// gives -1.5; 10.0004 against 10 rounds to 0 and gives no variance. A missing count is taken as 0,
// so 4 expected gives -4; callers must drop uncounted rows first if they don't want that.
std::optional<double> CountVariance(std::optional<double> physical, double system) {
  const double variance = static_cast<double>(RoundToInteger((physical.value_or(0) - system) * 1000.0L) / 1000.0L);
  if (variance > kVarianceTolerance || variance < -kVarianceTolerance) return variance;
  return std::nullopt;
}

// Reads without changing anything: how many rows there are, how many are uncounted, and which
// items' shelf quantity has changed since the count started.
CountReview ReviewCount(cairn::TCairnDatabase& database, int32_t warehouse_id) {
  CountReview review;
  auto counts = OpenCompanyTable(database, "ICount", warehouse_id == 0 ? "" : "WarehouseID");
  if (!RangeToWarehouse(*counts, warehouse_id)) return review;
  auto balances = OpenCompanyTable(database, "IBalance");
  auto items = OpenCompanyTable(database, "Item");
  std::map<int32_t, std::string> warehouse_names;
  // Loads every warehouse name up front, which saves a table read for each row that moved.
  for (const Warehouse& warehouse : WarehousesByName(database, 0)) warehouse_names[warehouse.id] = warehouse.name;
  for (counts->First(); !counts->Eof(); counts->Next()) {
    ++review.rows;
    if (counts->FieldByName("PhysicalQtyOnHand").IsNull()) ++review.uncounted;
    const int32_t item_id = IntegerIn(counts->FieldByName("ItemID"));
    const int32_t warehouse = IntegerIn(counts->FieldByName("WarehouseID"));
    const double shelf = ShelfQuantity(*balances, item_id, warehouse);
    // Compares today's shelf quantity with the one stored at the start. The variance is still
    // worked out from the stored figure, so movements since then are reported here and not mixed
    // into it.
    if (std::fabs(shelf - FloatIn(counts->FieldByName("SystemQtyOnHand"))) > kVarianceTolerance) {
      const std::string item_no =
          SeekKey(*items, {Variant(item_id)}) ? items->FieldByName("ItemNo").AsString() : std::to_string(item_id);
      review.moved.push_back(item_no + " in " + warehouse_names[warehouse]);
    }
  }
  return review;
}

// A copy of one count row, so that Post can delete from ICount without disturbing a walk through
// it. An empty physical means not counted, which differs from a count of 0.
struct VariancePoster::Row {
  int32_t count_id = 0;
  int32_t item_id = 0;
  std::optional<double> physical;
  double system = 0;
};

// The tables stay open as long as the poster lives. They are opened without a named index, which
// Post relies on when it seeks counts by ICountID and items by ItemID.
VariancePoster::VariancePoster(cairn::TCairnDatabase& database, VarianceOptions options)
    : database_(database),
      options_(std::move(options)),
      counts_(OpenCompanyTable(database, "ICount")),
      adjustments_(OpenCompanyTable(database, "IAdjust")),
      adjustment_lines_(OpenCompanyTable(database, "IAdjDet")),
      warehouses_(OpenCompanyTable(database, "Warehse")),
      items_(OpenCompanyTable(database, "Item")) {}

VariancePoster::~VariancePoster() = default;

// The entries point at tables the poster owns, so they must not outlive it.
std::vector<TableLocks::Entry> VariancePoster::RunLocks() {
  return {{counts_.get(), "Physical Count"}, {adjustments_.get(), "Adjustments"}};
}

std::vector<VariancePoster::Row> VariancePoster::RowsOf(int32_t warehouse_id) {
  // Post's seeks can leave the table narrowed to a single row; without this the walk would miss
  // the rest.
  counts_->CancelRange();
  std::vector<Row> rows;
  platform::TField& warehouse = counts_->FieldByName("WarehouseID");
  platform::TField& physical = counts_->FieldByName("PhysicalQtyOnHand");
  for (counts_->First(); !counts_->Eof(); counts_->Next()) {
    if (IntegerIn(warehouse) != warehouse_id) continue;
    // Uncounted rows are passed over unless the options take them as zero, and so they also
    // survive the run.
    if (physical.IsNull() && !options_.uncounted_as_zero) continue;
    Row row;
    row.count_id = IntegerIn(counts_->FieldByName("ICountID"));
    row.item_id = IntegerIn(counts_->FieldByName("ItemID"));
    if (!physical.IsNull()) row.physical = physical.AsFloat();
    row.system = FloatIn(counts_->FieldByName("SystemQtyOnHand"));
    rows.push_back(row);
  }
  return rows;
}

// Lists the warehouses with at least one row to apply, in name order; each one is a document to
// the posting code.
std::vector<int32_t> VariancePoster::Unposted() {
  std::vector<int32_t> warehouses;
  for (const Warehouse& warehouse : WarehousesByName(database_, options_.warehouse_id)) {
    if (!RowsOf(warehouse.id).empty()) warehouses.push_back(warehouse.id);
  }
  return warehouses;
}

// Reads the table afresh, because the rows may have been applied or deleted since Unposted listed
// the warehouse.
DocumentState VariancePoster::ReadAgain(int32_t warehouse_id) {
  return RowsOf(warehouse_id).empty() ? DocumentState::kGone : DocumentState::kUnposted;
}

void VariancePoster::Post(int32_t warehouse_id) {
  const std::vector<Row> rows = RowsOf(warehouse_id);
  items_->CancelRange();
  // Cleared first, so a Post that fails doesn't leave the previous warehouse's figures to be read
  // as its own.
  last_applied_ = 0;
  last_refused_.clear();
  int applied = 0;
  std::vector<RefusedCountRow> refused;
  int32_t adjustment_id = 0;
  int32_t seq = 0;
  try {
    for (const Row& row : rows) {
      const std::optional<double> variance = CountVariance(row.physical, row.system);
      if (variance && !SeekKey(*items_, {Variant(row.item_id)})) {
        // The adjustment poster would refuse the line: the row stays for the user to see to.
        refused.push_back({row.item_id, DocumentNumber(warehouse_id), kItemGone});
        continue;
      }
      if (variance) {
        // The header is written at the first variance, so a warehouse whose count agrees
        // throughout gets no empty adjustment. seq at 0 marks that it hasn't been written yet.
        if (seq == 0) {
          adjustment_id = numbers_ != nullptr ? DrawAdjustmentID(*numbers_) : NewAdjustmentID(database_);
          if (numbers_ != nullptr) numbers_->Post();
          adjustments_->Append();
          adjustments_->FieldByName("AdjustmentID").SetAsInteger(adjustment_id);
          adjustments_->FieldByName("GLYear").SetAsInteger(options_.gl_year);
          adjustments_->FieldByName("GLPeriod").SetAsInteger(options_.gl_period);
          adjustments_->FieldByName("AdjDate").SetValue(options_.adj_date);
          adjustments_->FieldByName("AdjDescription").SetAsString(kCountAdjustmentDescription);
          adjustments_->FieldByName("WarehouseID").SetAsInteger(warehouse_id);
          // The adjustment is left unposted; no stock balance changes in this method.
          adjustments_->FieldByName("Posted").SetAsBoolean(false);
          adjustments_->Post();
        }
        adjustment_lines_->Append();
        adjustment_lines_->FieldByName("AdjustmentID").SetAsInteger(adjustment_id);
        adjustment_lines_->FieldByName("Seq").SetAsInteger(++seq);
        adjustment_lines_->FieldByName("ItemID").SetAsInteger(row.item_id);
        adjustment_lines_->FieldByName("Quantity").SetAsFloat(*variance);
        adjustment_lines_->Post();
      }
      // Reached for rows with and without a variance, but not for refused ones, which stay in the
      // table. A row that can't be found any more isn't counted as applied.
      if (SeekKey(*counts_, {Variant(row.count_id)})) {
        counts_->Delete();
        ++applied;
      }
    }
  } catch (...) {
    // The error may have struck while either table was in the middle of a new row, so both are
    // cancelled.
    CancelPendingEdit(*adjustments_);
    CancelPendingEdit(*adjustment_lines_);
    throw;
  }
  counts_->CancelRange();
  // Handed over at the very end, once every row went through.
  last_applied_ = applied;
  last_refused_ = std::move(refused);
}

std::string VariancePoster::DocumentNumber(int32_t warehouse_id) {
  // The id asks for one warehouse, so the loop returns on its first pass; the bare id below serves
  // when the warehouse is no longer in the table.
  for (const Warehouse& warehouse : WarehousesByName(database_, warehouse_id)) {
    return "warehouse '" + warehouse.name + "'";
  }
  return "warehouse " + std::to_string(warehouse_id);
}

VarianceOutcome ApplyVariances(cairn::TCairnDatabase& database, const VarianceOptions& options,
                               const RetryPrompt& prompt, const std::function<void()>& step) {
  VariancePoster poster(database, options);
  // Declared after the poster so that it is destroyed first, while the poster's tables are still
  // open.
  PostingHolds holds(database, poster, prompt);
  VarianceOutcome outcome;
  // One warehouse at a time, so what its Post did is counted only once its transaction committed.
  for (int32_t warehouse : poster.Unposted()) {
    const PostingOutcome one = PostDocuments(database, poster, {warehouse}, step);
    outcome.warehouses.posted += one.posted;
    outcome.warehouses.skipped.insert(outcome.warehouses.skipped.end(), one.skipped.begin(), one.skipped.end());
    outcome.warehouses.failures.insert(outcome.warehouses.failures.end(), one.failures.begin(), one.failures.end());
    // If Post never ran for this warehouse, the poster still holds the figures of an earlier one,
    // and adding them would count those rows twice.
    if (one.posted == 0) continue;
    outcome.applied += poster.LastApplied();
    outcome.refused.insert(outcome.refused.end(), poster.LastRefused().begin(), poster.LastRefused().end());
  }
  return outcome;
}

// Starts with the total, then gives one line for each refused row, then for each warehouse that
// failed, then for each one skipped.
std::string DescribeVarianceOutcome(const VarianceOutcome& outcome) {
  std::string text = std::to_string(outcome.applied) + " count row(s) applied.";
  for (const RefusedCountRow& row : outcome.refused) {
    text += "\rCount row of item ID " + std::to_string(row.item_id) + " in " + row.warehouse +
            " not applied: " + row.reason;
  }
  for (const std::vector<PostingFailure>* named : {&outcome.warehouses.failures, &outcome.warehouses.skipped}) {
    for (const PostingFailure& warehouse : *named) {
      text += "\rCount for " + warehouse.document + " not applied: " + warehouse.message;
    }
  }
  return text;
}

}  // namespace kestal
