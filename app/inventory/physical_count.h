// The physical count without windows: starting a count, deleting one, and applying its variances.
//
// A count row (`ICount`) holds, for one stock item in one warehouse, the quantity that should be
// on the shelf when the count started (`SystemQtyOnHand`) and the quantity found there
// (`PhysicalQtyOnHand`, empty until counted). What should be on the shelf is the stock on hand less
// what was shipped and not yet invoiced (`QtyOnHand - QtyShippedNotYetUpd`, an empty value 0): the
// invoice posting takes the shipped goods off stock later, so counting them as missing would take
// them off twice.
//
// A scope names the rows a command works on: one warehouse or all, one item type or all.
//  - StartCount replaces the rows of its scope: in one transaction over `ICount` it deletes them
//    and makes a row for every stock item (its type's `Inventory` set) of the type, in every
//    warehouse of the scope (by name), with today's date. A type without items makes nothing
//    (the old rows still go) and answers 0.
//  - DeleteCount deletes the rows of its scope row by row; an error stops it and is reported with
//    the number of rows deleted before it, so a second run finishes the work.
//  - Applying variances (VariancePoster over the kit's posting frame) writes, per warehouse with
//    a variance, one unposted adjustment "Physical Count" with a line per varying row in count
//    order, numbered from 1, the variance rounded to three decimals half away from zero; a
//    variance within ±0.000000001 of 0 writes no line. Every applied row is deleted. A row with
//    a variance whose item no longer exists is refused: it writes no line and stays in the count,
//    and the run names it by its item and warehouse, while the warehouse's other rows are applied. One
//    warehouse is one transaction over `IAdjust`, `IAdjDet`, `ICount` and `ItemCtl` (whose
//    adjustment key the run holds exclusively): a failure leaves that warehouse's rows and no
//    adjustment of it, so the run can be repeated. Rows never counted are applied as counted 0
//    only when asked; otherwise they stay for a later run.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/kit/core/posting_run.h"
#include "engine/components/cairn_database.h"
#include "engine/components/cairn_table.h"
#include "platform/dataset/variant.h"

namespace kestal {

// The rows a count command works on; 0 means all.
struct CountScope {
  int32_t warehouse_id = 0;
  int32_t item_type_id = 0;
};

// Whether any count row of the scope exists (of the type: the row's item is of that type).
bool CountExists(cairn::TCairnDatabase& database, const CountScope& scope);

// Replaces the count of the scope (see the file comment); answers the number of rows made.
int StartCount(cairn::TCairnDatabase& database, const CountScope& scope, const platform::Variant& today);

struct DeletedCount {
  int deleted = 0;
  std::string error;  // empty when every row of the scope went
};
DeletedCount DeleteCount(cairn::TCairnDatabase& database, const CountScope& scope);
// "n count record(s) were deleted." or, after an error, the error with the rows deleted before it.
std::string DescribeDeletedCount(const DeletedCount& deleted);

// The variance of a row: counted less system, rounded to three decimals half away from zero (an
// empty count is 0); nothing when it is within ±0.000000001 of 0.
std::optional<double> CountVariance(std::optional<double> physical, double system);

// What Apply Variances tells before it runs, over the rows of one warehouse or all.
struct CountReview {
  int rows = 0;
  int uncounted = 0;
  // Rows whose stock moved since the count started ("<item no> in <warehouse>").
  std::vector<std::string> moved;
};
CountReview ReviewCount(cairn::TCairnDatabase& database, int32_t warehouse_id);

struct VarianceOptions {
  int32_t warehouse_id = 0;  // 0: every warehouse
  int32_t gl_year = 0;
  int32_t gl_period = 0;
  platform::Variant adj_date;
  bool uncounted_as_zero = true;  // else uncounted rows stay
};

// A count row not applied, as the run names it.
struct RefusedCountRow {
  int32_t item_id = 0;
  std::string warehouse;  // "warehouse '<name>'"
  std::string reason;
};

// The tables one warehouse's variances write.
inline const std::vector<std::string> kVarianceTables = {"IAdjust", "IAdjDet", "ICount", "ItemCtl"};
inline constexpr char kCountAdjustmentDescription[] = "Physical Count";

// The variances of the warehouses as documents of the posting frame: the warehouses with count
// rows, in name order; each posted in its own transaction.
class VariancePoster : public DocumentPoster {
 public:
  VariancePoster(cairn::TCairnDatabase& database, VarianceOptions options);
  ~VariancePoster() override;

  std::vector<std::string> TablesWritten() const override { return kVarianceTables; }
  // `Item`: a row whose item is gone is not applied, so the item is read under the transaction.
  std::vector<std::string> TablesRead() const override { return {"Item"}; }
  // `ICount` ("Physical Count"), then `IAdjust` ("Adjustments").
  std::vector<TableLocks::Entry> RunLocks() override;
  std::vector<int32_t> Unposted() override;
  // `ItemCtl`, held by the run: "Unable to open Item Control table exclusively."
  std::optional<NumberSource> Numbers() const override { return NumberSource{"ItemCtl", "Item"}; }
  void DrawNumbersFrom(ControlRecord* held) override { numbers_ = held; }
  // Unposted while the warehouse has rows to apply; gone otherwise.
  DocumentState ReadAgain(int32_t warehouse_id) override;
  void Post(int32_t warehouse_id) override;
  // "warehouse '<name>'".
  std::string DocumentNumber(int32_t warehouse_id) override;
  // What the last Post did: the rows it applied and those it refused (see the file comment).
  int LastApplied() const { return last_applied_; }
  const std::vector<RefusedCountRow>& LastRefused() const { return last_refused_; }

 private:
  // The warehouse's rows in count order.
  struct Row;
  std::vector<Row> RowsOf(int32_t warehouse_id);

  cairn::TCairnDatabase& database_;
  VarianceOptions options_;
  std::unique_ptr<cairn::TCairnTable> counts_, adjustments_, adjustment_lines_, warehouses_, items_;
  ControlRecord* numbers_ = nullptr;
  int last_applied_ = 0;
  std::vector<RefusedCountRow> last_refused_;
};

struct VarianceOutcome {
  // The warehouses as documents (named "warehouse '<name>'"): posted when their rows were applied
  // (the refused ones aside), failed or skipped with all their rows kept.
  PostingOutcome warehouses;
  // The count rows applied, with or without an adjustment line.
  int applied = 0;
  // The rows not applied in the warehouses posted.
  std::vector<RefusedCountRow> refused;
};

// Applies the variances of `options`: the run's holds behind `prompt`, one transaction per
// warehouse; `step` after each warehouse.
VarianceOutcome ApplyVariances(cairn::TCairnDatabase& database, const VarianceOptions& options,
                               const RetryPrompt& prompt, const std::function<void()>& step = {});

// How the run ended, as the dialog tells it: "<n> count row(s) applied." and a line for each row
// not applied, "Count row of item ID <id> in warehouse '<name>' not applied: <reason>", and for
// each warehouse not applied, "Count for warehouse '<name>' not applied: <reason>".
std::string DescribeVarianceOutcome(const VarianceOutcome& outcome);

}  // namespace kestal
