// The one place where the kind of a statement is told apart: preparing a parse runs binding and
// planning for it (and makes a SELECT's result table), executing runs its plan.
//
// Stages, each a library that sees only those before it: parse (the syntax tree), bind (the bound
// statement, PreparedQuery), plan (join order, WHERE placement, access paths: a QueryPlan per
// execution), run (the result and what executions leave, QueryRun; the row walk, the SELECT
// generators and the change statements). This file is above them all and calls each.
#pragma once

#include <memory>

#include "engine/sql/bind/prepared_query.h"
#include "engine/sql/run/query_run.h"

namespace cairn {

// Binds and plans a parse, its sub-queries and set-operation partners first; the parse itself is
// left as the parser made it. Then checks the session's rights (CheckRights), before the run is
// made (which makes a SELECT ... INTO's table).
std::unique_ptr<PreparedQuery> PrepareQuery(StatementContext& context, const TDataQuery& parsed);

// Asks the session's rights check (a database server's, for the client it runs the statement for)
// for every table the statement, its sub-queries and partners read or write, each for what the
// statement does with it: the statement kind's right on the table it writes or makes (a row
// change's target, a table statement's table, the new table of SELECT ... INTO, which needs the
// create right), the read right on every other; a unique CREATE INDEX and an ALTER TABLE run with
// the data-lost flag (which may remove rows) need the delete right besides; a START TRANSACTION
// needs a right that writes (insert, update or delete) on each table it holds. Raises the first
// refusal, which names the table and the rights missing.
void CheckRights(const PreparedQuery& query);

// The run side of a prepared statement (and of its sub-queries and partners): its result table is
// made here.
std::unique_ptr<QueryRun> MakeQueryRun(PreparedQuery& query);

// Runs a prepared statement (its sub-queries and partners first), each planned just before it
// runs, and writes its plan text; false when a progress handler stopped it. The rights are checked
// again first: they may have changed since the statement was prepared.
bool ExecuteQuery(QueryRun& run);

}  // namespace cairn
