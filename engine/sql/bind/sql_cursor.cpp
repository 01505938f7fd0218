// The SQL engine's cursors: those the database opens, through the cursor interface.
#include "engine/sql/bind/sql_cursor.h"

namespace cairn {

SqlCursorPtr OpenSqlCursor(TDataDirectory& database, const SqlCursorRequest& request) {
  // The cursor is always requested closed, whatever the request says, so that the flags below are
  // in place before the table is opened.
  CursorHandle cursor =
      database.OpenCursor({.table_name = request.table_name, .open = request.open, .leave_closed = true});
  cursor->SetFlags(request.flags);
  // With leave_closed set, the caller gets a named, flagged cursor and must open it itself.
  if (!request.leave_closed) cursor->Open();
  return cursor;
}

int32_t SqlIndexCount(const SqlCursor& cursor) { return cursor.GetIndexCount(); }

IndexDescriptor SqlIndexDescriptor(const SqlCursor& cursor, int32_t number) {
  return cursor.GetIndexDescriptor(number);
}

int32_t SqlBlobBlockSize(const SqlCursor& cursor) { return cursor.GetTableSettings().header.blob_block_size; }

int32_t SqlTotalRecordCount(const SqlCursor& cursor) { return cursor.GetTotalRecordCount(); }

uint8_t SqlReadingOrder(SqlCursor& cursor) {
  const int64_t threshold = cursor.Database().Engine().Settings().Values().TableFilterIndexThreshhold;
  const int64_t total = cursor.GetTotalRecordCount();
  // The threshold is a percentage: at 5, 50 of 1000 records give 5000 <= 5000, so index 0 is
  // chosen. The 64-bit cast keeps the product from overflowing above some 21 million records.
  const bool few = cursor.Filtered() && static_cast<int64_t>(cursor.GetRecordCount()) * 100 <= threshold * total;
  return few ? 0 : kPhysicalOrder;
}

}  // namespace cairn
