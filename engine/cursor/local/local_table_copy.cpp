/*
 * Copies the records a cursor shows into a new table. The destination database is settled first;
 * the definition, the new table, the records and the header counters then follow inside one read
 * bracket of the cursor, with its table read-locked. The cursor's position is saved before the
 * records are walked and restored last.
 */
#include "engine/cursor/local/local_table_copy.h"

#include <string>
#include <vector>

#include "engine/core/database/local_session.h"
#include "engine/core/values/engine_utils_path.h"
#include "engine/cursor/local/local_cursor.h"
#include "engine/cursor/tables/table_copy_target.h"
#include "engine/cursor/tables/table_operation.h"

namespace cairn {

void LocalTableCopy::Copy(const CopyTableRequest& request) {
  LocalCursor& cursor = cursor_;
  LocalDatabase& database = cursor.Database();
  CommitFirst(cursor);
  cursor.CheckPositioned();
  LocalDatabaseHandle other;
  // "Memory", with any backslashes around it (\Memory\) and in any case, names the in-memory
  // database; any other text a folder.
  std::string bare(request.target);
  std::erase(bare, '\\');
  if (IsMemoryDatabase(bare)) {
    other = database.OwnerSession().OpenLocalDatabase(kMemoryDatabaseName, "");
  } else if (!request.target.empty()) {
    other = database.OwnerSession().OpenLocalDatabase("", request.target);
  }
  // An empty target leaves other unset, so the handle is dereferenced only when a database was
  // opened; it must outlive the copy.
  LocalDatabase& into = request.target.empty() ? database : *other;
  cursor.Reading([&] {
    cursor.ReadLockTable();
    const TableDefinition definition = OpenTableDefinition(
        cursor, request.copy_indexes ? DefinitionIndexes::kTableIndexes : DefinitionIndexes::kDefaultPrimaryOnly);
    CursorHandle copy = CreateCopyTarget(cursor, into, request.new_name, definition);
    StepProgress progress(cursor.Hooks().GetProgressStep(),
                          [&](int32_t percent) { cursor.Hooks().DoProgress(percent); });
    // Taken before AppendCopies, which works through the cursor's own records.
    const std::vector<uint8_t> bookmark = cursor.CurrentBookmark();
    AppendCopies(cursor, *copy, cursor.GetRecordCount(), progress);
    progress.Finish();
    CopyHeaderCounters(cursor.Table(), OpenTableOf(into, *copy));
    copy->Close();
    cursor.SeekBookmark(bookmark);
  });
}

}  // namespace cairn
