// The one place where the SQL engine meets the cursor engine's types: every statement opens, reads
// and asks its cursors through the names below (the cursor interface, whatever the database's
// kind), so that a change of how cursors are had changes this file and its .cpp only.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/core/database/cursor_handle.h"
#include "engine/core/database/data_directory.h"
#include "engine/cursor/interface/data_cursor.h"

namespace cairn {

using SqlCursor = TDataCursor;
using SqlCursorPtr = CursorHandle;

// What OpenSqlCursor opens.
struct SqlCursorRequest {
  std::string_view table_name;
  CursorOpenOptions open{};
  CursorFlags flags{};
  bool leave_closed = false;  // named, optioned and flagged, but not opened (creation)
};

// A cursor of the database's kind on one of its tables; raises what opening the table raises.
SqlCursorPtr OpenSqlCursor(TDataDirectory& database, const SqlCursorRequest& request);

// Index 0 is the primary index, 1..SqlIndexCount the secondary ones.
int32_t SqlIndexCount(const SqlCursor& cursor);
IndexDescriptor SqlIndexDescriptor(const SqlCursor& cursor, int32_t number);
int32_t SqlBlobBlockSize(const SqlCursor& cursor);
// The records of the table, whatever the range and filters.
int32_t SqlTotalRecordCount(const SqlCursor& cursor);
// Reading order for a cursor whose filters are in place: the primary index when they keep so few
// records that the cursor lists their keys (the engine's filter index threshold), so moves go
// straight from one to the next; physical order otherwise, which reads the file front to back.
uint8_t SqlReadingOrder(SqlCursor& cursor);

}  // namespace cairn
