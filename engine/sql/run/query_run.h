// The run side of a prepared query: its result and what its executions leave behind. The bound
// statement (PreparedQuery) holds what binding and preparation made and the plan of an execution
// is a value; this object holds the rest, from the preparation to the statement's end:
//   - the canned result table and its cursor (created when the statement is prepared, emptied by
//     each execution, its files gone when the cursor closes), or for a live result the first
//     table's cursor; a top-level result without set operations, BLOB columns, running sums or an
//     INTO table keeps its rows in memory while they fit, and callers read them through the
//     cursor over them (kept_rows.h);
//   - the rows affected and the time of the last execution;
//   - the plan of the last execution, kept for the next one while nothing it was made from
//     changed (plan/kept_plan.h);
//   - what an execution leaves on cursors beyond its walk: a live result's WHERE filters and order
//     (they are the result until the next execution), and a sub-query's IN test with its filter on
//     the sub-query's result (the outer query's rows test it after the sub-query ran).
// The runs of the query's sub-queries and set-operation partners hang below it in their order.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/sql/bind/prepared_query.h"
#include "engine/sql/plan/cursor_access.h"
#include "engine/sql/plan/kept_plan.h"
#include "engine/sql/run/kept_rows_cursor.h"
#include "engine/sql/run/result_table.h"

namespace cairn {

class QueryRun {
 public:
  // The runs of the query's sub-queries and partners, and its canned result table when it has one.
  explicit QueryRun(PreparedQuery& query, QueryRun* parent = nullptr);
  ~QueryRun();
  QueryRun(const QueryRun&) = delete;
  QueryRun& operator=(const QueryRun&) = delete;

  PreparedQuery& Query() const { return query_; }
  QueryRun* Parent() const { return parent_; }
  const std::vector<std::unique_ptr<QueryRun>>& SubQueries() const { return sub_queries_; }
  const std::vector<std::unique_ptr<QueryRun>>& Partners() const { return partners_; }
  // The run of one of the query's sub-queries; nullptr for a query that is none of them.
  QueryRun* RunOf(const PreparedQuery& sub_query) const;

  // The canned result; nullptr for a live result and for a statement without a result table.
  CannedResult* Canned() { return canned_ ? &*canned_ : nullptr; }
  // The cursor over the result's rows kept in memory; nullptr where the result keeps none.
  KeptRowsCursor* Kept() const { return kept_.get(); }
  // The cursor on the result: the one over its kept rows, the canned table's, or the first table's
  // when live.
  SqlCursor* ResultCursor() const;
  int32_t RowsAffected() const { return rows_affected_; }
  void SetRowsAffected(int32_t rows) { rows_affected_ = rows; }
  double ExecutionTime() const { return execution_time_; }
  void FinishExecution(double seconds) { execution_time_ = seconds > 0 ? seconds : 0; }
  // The plan of the last execution, which the next one takes where nothing it was made from changed.
  KeptPlan& Plan() { return plan_; }

  // A live result's filters and order, held until the next execution or the run's end.
  void HoldLiveAccess(CursorAccess access);
  void ReleaseLiveAccess() { live_access_.reset(); }
  // The IN test of this sub-query, installed on the bound query for the outer query's rows to ask;
  // nullptr takes the previous one (and its filter) away.
  void SetInTest(std::unique_ptr<ExpSubQuery> test);

 private:
  PreparedQuery& query_;
  QueryRun* parent_;
  std::vector<std::unique_ptr<QueryRun>> sub_queries_;
  std::vector<std::unique_ptr<QueryRun>> partners_;
  std::optional<CannedResult> canned_;
  std::unique_ptr<KeptRowsCursor> kept_;
  std::optional<CursorAccess> live_access_;
  std::unique_ptr<ExpSubQuery> in_test_;
  KeptPlan plan_;
  int32_t rows_affected_ = 0;
  double execution_time_ = 0;
};

}  // namespace cairn
