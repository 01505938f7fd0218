// The order of an execution's joins: driven from a smaller INNER-joined table than the first when
// the join conditions stay as optimised read that way (rated with the counts of the tables as the
// WHERE parts placed before it narrow them), else as prepared. The prepared statement keeps its own
// links: each order tried is a value (JoinLinks) made from them.
#pragma once

#include <optional>

#include "engine/sql/bind/prepared_query.h"
#include "engine/sql/plan/join_links.h"
#include "engine/sql/plan/query_plan.h"

namespace cairn {

// Re-roots links at the driver that pays, leaving them as they were when none does; with explain,
// what the plan text's join sections tell of it.
std::optional<JoinOrdering> OrderJoins(PreparedQuery& query, JoinLinks& links, bool explain);

// The joins of a value, for the plan text.
JoinTreeView JoinTreeOf(const JoinLinks& links);

}  // namespace cairn
