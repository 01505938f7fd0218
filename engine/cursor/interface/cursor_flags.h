// Flags of a table cursor that the SQL engine sets and the cursor engine honours, and the field
// descriptor bytes through which the SQL engine marks result columns.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cairn {

// Each flag is set before the operations it governs.
struct CursorFlags {
  // On the cursors of a statement's source tables.
  bool SourceCursor = false;
  // On a statement's result cursors: the RecordHash then covers only the non-BLOB, non-hidden
  // fields.
  bool StatementResult = false;
  // On a cursor that an index or table change opens on its target table (with Exclusive).
  bool NoUseCount = false;
  bool TemporaryFiles = false;
  // On the result tables the SQL engine creates.
  bool NoTriggers = false;
  // Only around the SQL engine's own row copies.
  bool KeepRecordIDs = false;
  // On source-table cursors naming the table an UPDATE or DELETE works through, for the statement.
  bool SuspendChangeDetection = false;
};

// Field descriptor bytes of result columns.
namespace result_column {
// Byte set: the value is computed from an expression and takes no bytes in the record.
constexpr size_t kComputedByte = 480;
// Memory only: handle (an id in the statement's handle table, never a pointer) of the computed
// column's parsed expression, int32 at 481..484.
constexpr size_t kExpressionHandle = 481;
// Byte set: a hidden result column, left out of the RecordHash.
constexpr size_t kHiddenByte = 485;
}  // namespace result_column

}  // namespace cairn
