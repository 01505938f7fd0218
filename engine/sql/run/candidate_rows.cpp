// The candidate rows of a query: the driver's nested-loop rows over the joined tables that pass
// the scan expression and the post-join condition, with the WHERE ranges and filters of this
// execution's plan on the cursors, and the statement's progress. SELECT builds its result rows
// from them; UPDATE and DELETE change the target's record of each.
#include "engine/sql/run/candidate_rows.h"

#include <algorithm>
#include <cmath>

#include "engine/expr/expression_rewrite.h"

namespace cairn {

CursorAccess ApplyTableAccess(BoundTable& table, const TableAccess* access, bool estimate, int32_t order_index) {
  CursorAccess applied(*table.Cursor);
  if (order_index >= 0) applied.UseIndex(static_cast<uint8_t>(order_index));
  if (access == nullptr) return applied;
  if (access->range) applied.SetRange(*access->range);
  for (const auto& filter : access->filters) applied.AddFilter(CopyExpression(*filter), estimate);
  return applied;
}

void CandidateRows::Reset() {
  sources_.reset();
  tables_.clear();
  for (BoundTable* table : plan_.join_order) {
    tables_.push_back(ApplyTableAccess(*table, plan_.AccessOfTable(*table), q_.JoinOptimizeCosts()));
  }
  sources_.emplace(q_, plan_);
}

void CandidateRows::CurrentRecordDeleted() { sources_->CurrentRecordDeleted(*plan_.Driver()); }

bool CandidateRows::Walk(const std::function<bool()>& on_row) {
  if (plan_.Driver() == nullptr) return on_row();
  if (!sources_) Reset();
  BoundTable& driver = *plan_.Driver();
  // The driver is read in the order of the index that gives ORDER BY, of its range, or that its
  // filters suit.
  CursorAccess& driver_access = tables_.front();
  if (plan_.order_index >= 0) {
    driver_access.UseIndex(static_cast<uint8_t>(plan_.order_index));
  } else if (!plan_.ReadByRange(driver)) {
    driver_access.UseIndex(SqlReadingOrder(*driver.Cursor));
  }
  TExpToken* scan = q_.ScanExpression();
  if (scan != nullptr && !ExpressionHasColumns(scan) && !q_.Holds(*scan)) return true;
  TExpToken* after_joins = plan_.after_joins.get();
  if (after_joins != nullptr && !ExpressionHasColumns(after_joins) && !q_.Holds(*after_joins)) return true;
  StatementContext& context = q_.Context();
  const int32_t total = std::max(1, driver.Cursor->GetRecordCount());
  const int32_t step = std::max(1, context.Database->GetProgressStep());
  int32_t counter = 0;
  int32_t last_record = -1;
  int32_t reported = 0;
  bool aborted = false;
  SourceRows& sources = *sources_;
  sources.StartWalk();
  for (bool row = sources.FirstRow(driver); row; row = sources.NextRow(driver)) {
    if (context.Progress) {
      const int32_t record = driver.Cursor->GetPhysicalRecordNumber();
      if (record != last_record) {
        last_record = record;
        ++counter;
        const auto percent = static_cast<int32_t>(std::nearbyint(100.0 * counter / total));
        if (percent >= reported + step) {
          reported = percent;
          sources.NoteProgress(percent);
          if (context.Progress(percent)) {
            aborted = true;
            break;
          }
        }
      }
    }
    if (scan != nullptr && !q_.Holds(*scan)) continue;
    if (after_joins != nullptr && !q_.Holds(*after_joins)) continue;
    if (!on_row()) break;
  }
  if (sources.WalkStopped()) aborted = true;
  if (context.Progress && !aborted && reported != 100) context.Progress(100);
  return !aborted;
}

}  // namespace cairn
