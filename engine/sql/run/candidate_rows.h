// The one row source of the statements that read rows: SELECT takes its result rows from it, and
// UPDATE and DELETE the rows whose target record they change. It walks what the plan of the
// execution (plan/execution_plan.h) holds: it puts the plan's WHERE ranges and filters on the
// tables' cursors for the walk and takes them off after it.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "engine/sql/bind/prepared_query.h"
#include "engine/sql/plan/cursor_access.h"
#include "engine/sql/run/source_rows.h"

namespace cairn {

// Puts a table's planned range and filters on its cursor (after the order of that index, when one
// is given); they stay as long as what is returned.
CursorAccess ApplyTableAccess(BoundTable& table, const TableAccess* access, bool estimate, int32_t order_index = -1);

class CandidateRows {
 public:
  CandidateRows(PreparedQuery& query, const QueryPlan& plan) : q_(query), plan_(plan) {}

  // Starts a new walk: what the previous one set on the cursors comes off, the plan's ranges and
  // filters go on.
  void Reset();
  // The driver's nested-loop rows that pass the scan expression and the post-join condition, each
  // handed to on_row (false stops the walk), with the statement's progress; false when a progress
  // handler stopped it.
  bool Walk(const std::function<bool()>& on_row);
  // The target's current record, that of the row being handed, was deleted (DELETE).
  void CurrentRecordDeleted();

 private:
  PreparedQuery& q_;
  const QueryPlan& plan_;
  std::vector<CursorAccess> tables_;   // by the plan's join order
  std::optional<SourceRows> sources_;  // this walk's joins
};

}  // namespace cairn
