// What a table operation does first with the cursor it is called through (table_operations.h):
// the running transaction, and the cursor's state and options the operation needs.
#pragma once

#include <cstdint>

#include "engine/core/database/local_database.h"
#include "engine/cursor/interface/data_cursor.h"

namespace cairn {

// Whether an operation only reads the table or may change it.
enum class TableAccess : uint8_t { kRead, kWrite };

// Commits a running transaction of the database, except through an SQL result's cursor that is no
// source cursor: that one works inside its statement's own transaction.
void CommitFirst(TDataCursor& cursor);

// The closed table: 10031 while the cursor is open.
void RequireClosed(const TDataCursor& cursor);
// The closed table (10031) with the Exclusive option (10253); a change refuses the ReadOnly option
// (11013).
void RequireClosedExclusive(const TDataCursor& cursor, TableAccess access);
// The table open in the cursor, which holds it exclusively (10253) and may change it (11013). The
// table itself must be open exclusively too: a cursor may have asked for it so while the table
// stayed shared (a table its transaction kept open, opened again), and then others have it open.
void RequireOpenExclusive(LocalDatabase& database, const TDataCursor& cursor);

// The table object of the table the cursor has open (the one all cursors of the database share).
LocalTable& OpenTableOf(LocalDatabase& database, const TDataCursor& cursor);

}  // namespace cairn
