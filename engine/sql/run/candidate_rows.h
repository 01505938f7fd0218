// The one row source of the statements that read rows: SELECT takes its result rows from it, and
// UPDATE and DELETE the rows whose target record they change.
#pragma once

#include <functional>
#include <optional>

#include "engine/sql/bind/prepared_query.h"
#include "engine/sql/plan/plan_text.h"
#include "engine/sql/plan/where_optimizer.h"
#include "engine/sql/run/source_rows.h"

namespace cairn {

class CandidateRows {
 public:
  explicit CandidateRows(PreparedQuery& query)
      : q_(query), context_(*query.context_), plan_(*query.context_->Plan), optimizer_(query) {}

  // Drops the filters, ranges and joins' filters of a previous run and starts a new walk.
  void Reset();
  // Types the conditions again with the parameters' values.
  void ReverifyWithParameters();
  void WriteTablesInvolved();
  // The WHERE passes, the join order and the plan sections of the scan expression and the join.
  void ApplyConditions();
  // Every WHERE part as a filter on the first table, whose cursor is a live result.
  void ApplyFilters();
  // The driver's nested-loop rows that pass the scan expression and the post-join condition, each
  // handed to on_row (false stops the walk), with the statement's progress; false when a progress
  // handler stopped it.
  bool Walk(const std::function<bool()>& on_row);
  // The target's current record, that of the row being handed, was deleted (DELETE).
  void CurrentRecordDeleted();

 private:
  PreparedQuery& q_;
  StatementContext& context_;
  PlanWriter& plan_;
  WhereOptimizer optimizer_;
  std::optional<SourceRows> sources_;  // this run's walk: what it set on the cursors goes with it
};

}  // namespace cairn
