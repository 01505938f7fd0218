// The plan of one execution, made before the run from this execution's parameter values and rows:
// the conditions typed again with the parameters' values, where the WHERE parts go
// (where_placement.h), the join order that suits them (join_ordering.h), how each join reads its
// joined table (a key search, or a filter built here from its condition), and what the plan text
// tells of it all. The result is a value (QueryPlan) that the run follows; planning leaves no
// range, filter or mark on the tables or their cursors.
#pragma once

#include <functional>
#include <memory>

#include "engine/sql/bind/prepared_query.h"
#include "engine/sql/plan/query_plan.h"

namespace cairn {

// The result cursor of a sub-query that has run (for the plan text of its IN test); nullptr when
// none is known.
using SubQueryResults = std::function<SqlCursor*(const PreparedQuery& sub_query)>;

QueryPlan PlanSelectRun(PreparedQuery& query, const SubQueryResults& results = {});
QueryPlan PlanRowChangeRun(PreparedQuery& query, const SubQueryResults& results = {});  // UPDATE and DELETE
// An INSERT's plan: for INSERT ... SELECT one made into planned; for INSERT with VALUES, which reads
// no table, one empty plan that every run shares (a plan is large, and a prepared single-row
// INSERT runs once per row).
const QueryPlan& PlanInsertRun(PreparedQuery& query, std::unique_ptr<QueryPlan>& planned);

// The IN test of a sub-query as a filter of its result: the first result column equal to a
// constant that takes the tested value (compared without regard to case when the tested value is
// an UPPER or LOWER of a column).
std::unique_ptr<TExpToken> InTestFilter(const PreparedQuery& sub_query, const TExpToken& tested);

}  // namespace cairn
