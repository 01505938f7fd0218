// Three or more tables listed with commas or inner JOINs, ordered when the statement is prepared:
// from the WHERE and ON conditions, each next table one that a condition connects to those before
// it (an equality on an indexed column first, join_plan.h), with every condition over several
// tables placed on the first table at which all of them are read.
#pragma once

#include "engine/sql/bind/prepared_query.h"

namespace cairn {

// Orders the tables and places the conditions over several of them as the joins from each table to
// the next and the scan conditions of the tables; the conditions of one table stay in WHERE. True
// when it did (the query's joins are then planned); false leaves the query as it was.
bool PlanConnectedOrder(PreparedQuery& query);

}  // namespace cairn
