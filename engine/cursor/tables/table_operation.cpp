/*
 * Guards a table operation passes before it touches the table. They return when the cursor's state
 * fits and otherwise raise through the cursor, so a caller needs no result to test. The open-table
 * guard also looks up the shared table object under the cursor's real table name.
 */
#include "engine/cursor/tables/table_operation.h"

#include <stdexcept>

#include "engine/core/values/engine_error_codes.h"

namespace cairn {

void CommitFirst(TDataCursor& cursor) {
  if (cursor.Flags().StatementResult && !cursor.Flags().SourceCursor) return;
  cursor.Database().CommitIfInTransaction();
}

void RequireClosed(const TDataCursor& cursor) {
  if (cursor.Active()) cursor.RaiseError(CAIRN_TABLEOPEN);
}

void RequireClosedExclusive(const TDataCursor& cursor, TableAccess access) {
  RequireClosed(cursor);
  if (!cursor.Exclusive()) cursor.RaiseError(CAIRN_NEEDEXCLACCESS);
  if (access == TableAccess::kWrite && cursor.OpenOptions().read_only) cursor.RaiseError(CAIRN_OSEACCES);
}

void RequireOpenExclusive(LocalDatabase& database, const TDataCursor& cursor) {
  // Tested before the lookup, because OpenTableOf throws a logic_error when the database has no
  // table of that name.
  if (!cursor.Active() || !cursor.Exclusive()) cursor.RaiseError(CAIRN_NEEDEXCLACCESS);
  if (!OpenTableOf(database, cursor).IsExclusive()) cursor.RaiseError(CAIRN_NEEDEXCLACCESS);
  if (cursor.ReadOnly()) cursor.RaiseError(CAIRN_OSEACCES);
}

LocalTable& OpenTableOf(LocalDatabase& database, const TDataCursor& cursor) {
  LocalTable* table = database.FindTable(cursor.RealTableName());
  if (table == nullptr) throw std::logic_error("the cursor has no table of its database open");
  return *table;
}

}  // namespace cairn
