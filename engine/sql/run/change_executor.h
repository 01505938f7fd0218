// The execution of the statements other than SELECT: INSERT, UPDATE and DELETE over the shared
// walk of candidate rows, and the table statements on their target.
#pragma once

#include <string_view>

#include "engine/core/database/data_session.h"
#include "engine/sql/bind/prepared_query.h"
#include "engine/sql/plan/query_plan.h"
#include "engine/sql/run/query_run.h"

namespace cairn {

// Runs a prepared statement of a kind other than SELECT; false when a progress handler stopped it.
bool RunChange(QueryRun& run, const QueryPlan& plan = {});

// The targets of SaveResult are taken as given for a local session; a session that serves a remote
// client may name no absolute path, drive or parent folder there (11950).
void CheckStatementFileName(const TDataSession& session, std::string_view name);
// The path of the file an EXPORT or IMPORT names: as given for a local session; for a session that
// serves a remote client a bare file name (one path component: no delimiter, drive, "." or "..",
// control character) inside the statement's transfer folder, which is made when missing; 11308
// with the database and the name otherwise, before any file is touched.
std::string StatementTransferPath(const StatementContext& context, std::string_view name);

}  // namespace cairn
