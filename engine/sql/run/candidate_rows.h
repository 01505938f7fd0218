// The one row source of the statements that read rows: SELECT takes its result rows from it, and
// UPDATE and DELETE the rows whose target record they change. It walks what the plan of the
// execution (plan/where_optimizer.h, PlanSelectRun and PlanRowChangeRun) set up.
#pragma once

#include <functional>
#include <optional>

#include "engine/sql/bind/prepared_query.h"
#include "engine/sql/run/source_rows.h"

namespace cairn {

class CandidateRows {
 public:
  CandidateRows(PreparedQuery& query, const QueryPlan& plan) : q_(query), context_(*query.context_), plan_(plan) {}

  // Starts a new walk: what the previous one set on the cursors comes off.
  void Reset();
  // The driver's nested-loop rows that pass the scan expression and the post-join condition, each
  // handed to on_row (false stops the walk), with the statement's progress; false when a progress
  // handler stopped it.
  bool Walk(const std::function<bool()>& on_row);
  // The target's current record, that of the row being handed, was deleted (DELETE).
  void CurrentRecordDeleted();

 private:
  PreparedQuery& q_;
  StatementContext& context_;
  const QueryPlan& plan_;
  std::optional<SourceRows> sources_;  // this run's walk: what it set on the cursors goes with it
};

}  // namespace cairn
