// The local cursor's whole-table operations: each hands the call over to the local kind of its
// class (table_operations.h), with the cursor itself, which names the table and whose options,
// flags and hooks the operation takes, and (for those over the database) the cursor's database.
// A new table the cursor opens after creating it is attached as made, so nobody gets between.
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

void LocalCursor::CreateTable(CreateTableRequest request) {
  const bool open_after = request.open_after;
  LocalTableHandle table = LocalTableFiles(database_, *this).CreateOpen(std::move(request));
  if (open_after) {
    Attach(std::move(table));
  } else {
    table.Release();
  }
}

void LocalCursor::DeleteTable() { LocalTableFiles(database_, *this).Delete(); }

void LocalCursor::RenameTable(std::string_view new_name) { LocalTableFiles(database_, *this).Rename(new_name); }

void LocalCursor::EmptyTable() { LocalTableFiles(database_, *this).Empty(); }

int32_t LocalCursor::OptimizeTable(const OptimizeOptions& options) {
  return LocalTableRebuild(database_, *this).Optimize(options);
}

bool LocalCursor::AlterTable(AlterTableRequest request) {
  return LocalTableRebuild(database_, *this).Alter(std::move(request));
}

void LocalCursor::CopyTable(const CopyTableRequest& request) { LocalTableCopy(*this).Copy(request); }

void LocalCursor::AddPrimaryIndex(IndexDescriptor definition, const AddIndexOptions& options) {
  LocalTableIndexes(*this).AddPrimary(std::move(definition), options);
}

void LocalCursor::AddSecondaryIndex(IndexDescriptor definition, const AddIndexOptions& options) {
  LocalTableIndexes(*this).AddSecondary(std::move(definition), options);
}

void LocalCursor::DeleteIndex(std::string_view name) { LocalTableIndexes(*this).Delete(name); }

void LocalCursor::DeleteAllIndexes() { LocalTableIndexes(*this).DeleteAll(); }

std::vector<uint8_t> LocalCursor::SaveToStream(const StreamOptions& options) {
  return LocalTableStreams(*this).Save(options);
}

void LocalCursor::LoadFromStream(std::span<const uint8_t> stream, const StreamOptions& options) {
  LocalTableStreams(*this).Load(stream, options);
}

int32_t LocalCursor::ImportTable(DelimitedTextOptions& options) { return LocalTableImport(*this).Import(options); }

int32_t LocalCursor::ExportTable(const DelimitedTextOptions& options) {
  return LocalTableExport(*this).Export(options);
}

void LocalCursor::UpgradeTable(const UpgradeOptions& options) { LocalTableUpgrade(database_, *this).Upgrade(options); }

bool LocalCursor::VerifyOrRepairTable(const VerifyOptions& options) {
  return LocalTableRepair(*this).VerifyOrRepair(options);
}

}  // namespace cairn
