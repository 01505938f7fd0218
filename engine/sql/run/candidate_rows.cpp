// The candidate rows of a query: the driver's nested-loop rows over the joined tables that pass
// the scan expression and the post-join condition, with the WHERE filters and ranges of this run
// on the cursors and the statement's progress. SELECT builds its result rows from them; UPDATE and
// DELETE change the target's record of each.
#include "engine/sql/run/candidate_rows.h"

#include <algorithm>
#include <cmath>

#include "engine/expr/expression_rewrite.h"
#include "engine/expr/expression_sql_text.h"

namespace cairn {

void CandidateRows::Reset() {
  optimizer_.StartRun();
  // The joins' filters and key ranges of a previous walk come off before the tables' own filters.
  sources_.reset();
  for (auto& table : q_.tables_) {
    if (table->Cursor && table->Cursor->Active()) {
      if (table->Filtered) table->Cursor->DropFilter(nullptr);
      if (table->WhereRange) table->Cursor->ResetRange();
    }
    table->WhereRange = false;
    table->Filtered = false;
  }
  q_.post_join_.reset();
  sources_.emplace(q_);
}

void CandidateRows::ReverifyWithParameters() {
  bool any = false;
  for (const auto& copies : context_.ParameterCopies) any = any || !copies.empty();
  if (!any) return;
  TExpressionVerifier& verifier = *context_.Verifier;
  auto verify = [&](TExpToken* tree) {
    if (tree == nullptr) return;
    verifier.SetVerifierCallback(nullptr);
    verifier.VerifyExpression(*tree, {.wrap_booleans = true, .allow_null = true});
  };
  verify(q_.where_.get());
  verify(q_.scan_expression_.get());
  for (auto& table : q_.tables_) {
    verify(table->ScanCondition.get());
    for (auto& join : table->Joins) verify(join->Condition.get());
  }
}

void CandidateRows::WriteTablesInvolved() {
  plan_.Write("Tables Involved");
  plan_.Write("---------------");
  plan_.Blank();
  if (!plan_.Enabled()) return;
  std::vector<const BoundTable*> in_from_order;
  for (const auto& table : q_.tables_) in_from_order.push_back(table.get());
  std::sort(in_from_order.begin(), in_from_order.end(),
            [](const BoundTable* a, const BoundTable* b) { return a->FromNumber < b->FromNumber; });
  for (const BoundTable* table : in_from_order) {
    table->Cursor->Refresh();
    plan_.Write(table->TableName + " (" + table->CorrelationName + ") table opened " +
                (table->Cursor->Exclusive() ? "exclusive" : "shared") + ", has " +
                std::to_string(SqlTotalRecordCount(*table->Cursor)) + " rows");
  }
  plan_.Blank();
}

void CandidateRows::ApplyFilters() {
  optimizer_.WriteWhereHeader();
  optimizer_.ApplyWhere(0);
}

void CandidateRows::ApplyConditions() {
  optimizer_.WriteWhereHeader();
  optimizer_.ApplyWhere(1);
  if (q_.has_joins_ && q_.order_by_index_ < 0) optimizer_.OrderJoins();
  optimizer_.ApplyWhere(0);
  if (q_.scan_expression_) {
    plan_.Write("Scan Expression Execution");
    plan_.Write("-------------------------");
    plan_.Blank();
    plan_.WriteBlock("The expression:");
    plan_.WriteBlock(RenderExpression(q_.scan_expression_.get()));
    plan_.WriteBlock(
        "is UN-OPTIMIZED and will be applied to each candidate row in the result set as the result set is generated");
  }
  if (q_.has_joins_) {
    plan_.Write("Join Execution");
    plan_.Write("--------------");
    plan_.Blank();
    if (q_.parsed_->JoinOptimizeCosts) {
      plan_.Write("Costs ARE being taken into account when executing this join");
      plan_.WriteBlock(
          "Remove the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the optimizer to stop "
          "considering costs when optimizing this join");
    } else {
      plan_.Write("Costs ARE NOT being taken into account when executing this join");
      plan_.WriteBlock(
          "Use the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the optimizer to consider costs "
          "when optimizing this join");
    }
  }
}

void CandidateRows::CurrentRecordDeleted() { sources_->CurrentRecordDeleted(*q_.tables_.front()); }

bool CandidateRows::Walk(const std::function<bool()>& on_row) {
  if (q_.tables_.empty()) return on_row();
  BoundTable& driver = *q_.tables_.front();
  ChooseReadingOrder(driver, q_.order_by_index_);
  if (q_.scan_expression_ && !ExpressionHasColumns(q_.scan_expression_.get()) && !q_.Holds(*q_.scan_expression_)) {
    return true;
  }
  if (q_.post_join_ && !ExpressionHasColumns(q_.post_join_.get()) && !q_.Holds(*q_.post_join_)) return true;
  const int32_t total = std::max(1, driver.Cursor->GetRecordCount());
  const int32_t step = std::max(1, context_.Database->GetProgressStep());
  int32_t counter = 0;
  int32_t last_record = -1;
  int32_t reported = 0;
  bool aborted = false;
  if (!sources_) sources_.emplace(q_);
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
    if (q_.post_join_ && !q_.Holds(*q_.post_join_)) continue;
    if (!on_row()) break;
  }
  if (sources.WalkStopped()) aborted = true;
  if (context_.Progress && !aborted && reported != 100) context_.Progress(100);
  return !aborted;
}

}  // namespace cairn
