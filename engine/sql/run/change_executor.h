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

// The files a statement names for transfer (EXPORT ... TO, IMPORT ... FROM) and the targets of
// SaveResult are taken as given for a local session; a session that serves a remote client may name
// no absolute path, drive or parent folder there (11950). The one check of such names.
void CheckStatementFileName(const TDataSession& session, std::string_view name);

}  // namespace cairn
