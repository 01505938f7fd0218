// The local database kind's whole-table operations, and the local cursor's hand-out of them.
#include "engine/cursor/local/local_table_operations.h"

#include <utility>

#include "engine/cursor/local/local_cursor.h"
#include "engine/cursor/local/local_table_copy.h"
#include "engine/cursor/local/local_table_indexes.h"
#include "engine/cursor/local/local_table_repair.h"
#include "engine/cursor/local/local_table_streams.h"
#include "engine/cursor/tables/local_table_export.h"
#include "engine/cursor/tables/local_table_files.h"
#include "engine/cursor/tables/local_table_import.h"
#include "engine/cursor/tables/local_table_rebuild.h"
#include "engine/cursor/tables/local_table_upgrade.h"

namespace cairn {

namespace {
// Only local cursors hand these operations out (LocalCursor::Operations).
LocalCursor& Local(TDataCursor& cursor) { return static_cast<LocalCursor&>(cursor); }
}  // namespace

// Every local cursor returns the same shared object, so the reference says nothing about which
// table is meant; the caller has to pass the cursor again with each operation.
TableOperations& LocalCursor::Operations() { return LocalTableOperations::Instance(); }

LocalTableOperations& LocalTableOperations::Instance() {
  // Built on the first call and kept until the program ends; C++ makes this initialisation happen
  // once even if several threads arrive together.
  static LocalTableOperations operations;
  return operations;
}

void LocalTableOperations::CreateTable(TDataCursor& cursor, CreateTableRequest request) {
  LocalCursor& local = Local(cursor);
  // Read before the request is moved into CreateOpen below, since a moved-from request can't be
  // relied on to keep its values.
  const bool open_after = request.open_after;
  LocalTableHandle table = LocalTableFiles(local.Database(), local).CreateOpen(std::move(request));
  // A new table the cursor opens is taken as made, so nobody gets between.
  if (open_after) {
    // The handle itself moves on to the cursor, so the table is not let go between its creation
    // and its opening.
    local.OpenCreated(std::move(table));
  } else {
    // Without open_after the handle is given up at once, and the cursor is not opened here.
    table.Release();
  }
}

void LocalTableOperations::DeleteTable(TDataCursor& cursor) {
  // The worker is a temporary that lives until the end of this statement, so nothing of it carries
  // over to the next operation; the methods below follow the same pattern.
  LocalTableFiles(Local(cursor).Database(), cursor).Delete();
}

void LocalTableOperations::RenameTable(TDataCursor& cursor, std::string_view new_name) {
  LocalTableFiles(Local(cursor).Database(), cursor).Rename(new_name);
}

void LocalTableOperations::EmptyTable(TDataCursor& cursor) {
  LocalTableFiles(Local(cursor).Database(), cursor).Empty();
}

int32_t LocalTableOperations::OptimizeTable(TDataCursor& cursor, const OptimizeOptions& options) {
  return LocalTableRebuild(Local(cursor).Database(), cursor).Optimize(options);
}

bool LocalTableOperations::AlterTable(TDataCursor& cursor, AlterTableRequest request) {
  // The request came by value, so it can be moved on without touching the caller's copy.
  return LocalTableRebuild(Local(cursor).Database(), cursor).Alter(std::move(request));
}

void LocalTableOperations::CopyTable(TDataCursor& cursor, const CopyTableRequest& request) {
  LocalTableCopy(Local(cursor)).Copy(request);
}

void LocalTableOperations::AddPrimaryIndex(TDataCursor& cursor, IndexDescriptor definition,
                                           const AddIndexOptions& options) {
  LocalTableIndexes(Local(cursor)).AddPrimary(std::move(definition), options);
}

void LocalTableOperations::AddSecondaryIndex(TDataCursor& cursor, IndexDescriptor definition,
                                             const AddIndexOptions& options) {
  LocalTableIndexes(Local(cursor)).AddSecondary(std::move(definition), options);
}

void LocalTableOperations::DeleteIndex(TDataCursor& cursor, std::string_view name) {
  LocalTableIndexes(Local(cursor)).Delete(name);
}

void LocalTableOperations::DeleteAllIndexes(TDataCursor& cursor) { LocalTableIndexes(Local(cursor)).DeleteAll(); }

bool LocalTableOperations::VerifyOrRepairTable(TDataCursor& cursor, const VerifyOptions& options) {
  // The result tells whether the table was found sound, not whether the repair succeeded: a repair
  // that corrects a wrong record count, say, still returns false. Pending work is committed first,
  // the table must pass a closed-and-exclusive check (read access for verify_only, otherwise
  // write), and an error while opening is thrown on to the caller.
  return LocalTableRepair(Local(cursor)).VerifyOrRepair(options);
}

void LocalTableOperations::UpgradeTable(TDataCursor& cursor, const UpgradeOptions& options) {
  LocalTableUpgrade(Local(cursor).Database(), cursor).Upgrade(options);
}

int32_t LocalTableOperations::ImportTable(TDataCursor& cursor, DelimitedTextOptions& options) {
  // Unlike the export, the import gets the options by non-const reference, so the caller's object
  // is open to change during the call.
  return LocalTableImport(cursor).Import(options);
}

int32_t LocalTableOperations::ExportTable(TDataCursor& cursor, const DelimitedTextOptions& options) {
  return LocalTableExport(cursor).Export(options);
}

std::vector<uint8_t> LocalTableOperations::SaveToStream(TDataCursor& cursor, const StreamOptions& options) {
  return LocalTableStreams(Local(cursor)).Save(options);
}

void LocalTableOperations::LoadFromStream(TDataCursor& cursor, std::span<const uint8_t> stream,
                                          const StreamOptions& options) {
  // The span does not own its bytes, so the caller must keep them alive until Load returns.
  LocalTableStreams(Local(cursor)).Load(stream, options);
}

}  // namespace cairn
