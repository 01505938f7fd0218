// The candidate rows of a query: the driver's nested-loop rows over the joined tables that pass
// the scan expression and the post-join condition, with the WHERE filters and ranges the plan of
// this execution put on the cursors, and the statement's progress. SELECT builds its result rows from them; UPDATE and
// DELETE change the target's record of each.
#include "engine/sql/run/candidate_rows.h"

#include <algorithm>
#include <cmath>

#include "engine/expr/expression_rewrite.h"
#include "engine/expr/expression_sql_text.h"

namespace cairn {

void CandidateRows::Reset() {
  // A new walk; the joins' filters and key ranges of the previous one come off the cursors.
  sources_.reset();
  sources_.emplace(q_, plan_);
}

void CandidateRows::CurrentRecordDeleted() { sources_->CurrentRecordDeleted(*plan_.Driver()); }

bool CandidateRows::Walk(const std::function<bool()>& on_row) {
  if (plan_.Driver() == nullptr) return on_row();
  BoundTable& driver = *plan_.Driver();
  ChooseReadingOrder(driver, plan_.ReadByRange(driver), q_.order_by_index_);
  if (q_.scan_expression_ && !ExpressionHasColumns(q_.scan_expression_.get()) && !q_.Holds(*q_.scan_expression_)) {
    return true;
  }
  const std::unique_ptr<TExpToken>& after_joins = plan_.after_joins;
  if (after_joins && !ExpressionHasColumns(after_joins.get()) && !q_.Holds(*after_joins)) return true;
  const int32_t total = std::max(1, driver.Cursor->GetRecordCount());
  const int32_t step = std::max(1, context_.Database->GetProgressStep());
  int32_t counter = 0;
  int32_t last_record = -1;
  int32_t reported = 0;
  bool aborted = false;
  if (!sources_) sources_.emplace(q_, plan_);
  SourceRows& sources = *sources_;
  sources.StartWalk();
  for (bool row = sources.FirstRow(driver); row; row = sources.NextRow(driver)) {
    if (context_.Progress) {
      const int32_t record = driver.Cursor->GetPhysicalRecordNumber();
      if (record != last_record) {
        last_record = record;
        ++counter;
        const auto percent = static_cast<int32_t>(std::nearbyint(100.0 * counter / total));
        if (percent >= reported + step) {
          reported = percent;
          sources.NoteProgress(percent);
          if (context_.Progress(percent)) {
            aborted = true;
            break;
          }
        }
      }
    }
    if (q_.scan_expression_ && !q_.Holds(*q_.scan_expression_)) continue;
    if (after_joins && !q_.Holds(*after_joins)) continue;
    if (!on_row()) break;
  }
  if (sources.WalkStopped()) aborted = true;
  if (context_.Progress && !aborted && reported != 100) context_.Progress(100);
  return !aborted;
}

}  // namespace cairn
