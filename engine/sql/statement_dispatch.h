// The one place where the kind of a statement is told apart: preparing a parse runs binding and
// planning for it (and makes a SELECT's result table), executing runs its plan.
//
// Stages, each a library that sees only those before it: parse (the syntax tree), bind (the bound
// statement, PreparedQuery), plan (join order, WHERE placement, access paths), run (the row walk,
// the SELECT generators and the change statements). This file is above them all and calls each.
#pragma once

#include <memory>

#include "engine/sql/bind/prepared_query.h"

namespace cairn {

// Binds and plans a parse, its sub-queries and set-operation partners first; the parse itself is
// left as the parser made it.
std::unique_ptr<PreparedQuery> PrepareQuery(StatementContext& context, const TDataQuery& parsed);

// Runs a prepared statement (its sub-queries and partners first) and writes the frame of its plan
// text; false when a progress handler stopped it.
bool ExecuteQuery(PreparedQuery& query);

}  // namespace cairn
