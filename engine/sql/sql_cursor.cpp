// The SQL engine's cursors: local cursors on local databases.
#include "engine/sql/sql_cursor.h"

#include "engine/core/database/local_database.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/engine_error_codes.h"

namespace cairn {

// Opens a table cursor for the SQL engine on a local database, configured from the request, and
// answers questions about an existing cursor by forwarding them to the cursor or to its table's
// index and data files.
SqlCursorPtr OpenSqlCursor(TDataDirectory& database, const SqlCursorRequest& request) {
  // The pointer form of the cast gives null for any other kind of database instead of throwing
  // std::bad_cast, so the refusal below can carry the database's name.
  auto* local = dynamic_cast<LocalDatabase*>(&database);
  if (local == nullptr) {
    // This call must not return, since local is dereferenced right after it.
    RaiseEngineError(CAIRN_SQLEXEC, MakeErrorContext(CAIRN_SQLEXEC, {.database = database.GetName(),
                                                                     .message = "remote databases are not served"}));
  }
  auto cursor = std::make_unique<SqlCursor>(*local);
  // Name, open options and flags are all set before Open runs.
  cursor->SetTableName(request.table_name);
  cursor->SetOpenOptions(request.open);
  cursor->SetFlags(request.flags);
  // With leave_closed set, the caller gets a configured cursor and must call Open itself.
  if (!request.leave_closed) cursor->Open();
  return cursor;
}

int32_t SqlIndexCount(const SqlCursor& cursor) { return cursor.Table().IndexFile().GetIndexCount(); }

const IndexDescriptor& SqlIndexDescriptor(const SqlCursor& cursor, int32_t number) {
  return cursor.Table().IndexFile().GetIndexDescriptor(number);
}

int32_t SqlBlobBlockSize(const SqlCursor& cursor) { return cursor.Table().DataFile().GetBlobBlockSize(); }

int32_t SqlTotalRecordCount(const SqlCursor& cursor) { return cursor.GetTotalRecordCount(); }

}  // namespace cairn
