// Each operation by name: a cursor of the database's kind on the table, held as the operation
// wants it, runs the operation of that name.
#include "engine/cursor/interface/database_tables.h"

#include <utility>

namespace cairn {

// The hold decides two things: whether the cursor is exclusive and whether it is opened here.
// kClosed gives exclusive and not opened, kOpenExclusive gives exclusive and opened, kOpenShared
// gives shared and opened. Callers use the returned handle as a temporary, which lives to the end
// of their full expression, so the cursor lasts through the operation and a result is taken before
// the handle goes.
CursorHandle DatabaseTables::CursorOn(std::string_view table, Held held) const {
  CursorHandle cursor =
      database_.OpenCursor({.table_name = table,
                            .open = {.exclusive = held != Held::kOpenShared, .read_only = call_.read_only},
                            .leave_closed = true});
  // Hooks set before Open stay through it.
  cursor->Hooks().SetProgressHook(call_.hooks.progress);
  // A hook the caller left out is set too, as the empty default from TableHooks.
  cursor->Hooks().SetSteppedProgressHook(call_.hooks.stepped_progress);
  cursor->Hooks().SetLogHook(call_.hooks.log);
  cursor->Hooks().SetDataLostHook(call_.hooks.data_lost);
  // Opening comes last, so the open itself already runs with the call's hooks. A closed hold
  // leaves the opening to the operation.
  if (held != Held::kClosed) cursor->Open();
  return cursor;
}

// The request is taken by value, so clearing open_after does not reach the caller's copy. A table
// opened after creation would be open only on this call's temporary cursor, which nobody could use
// afterwards.
void DatabaseTables::Create(std::string_view table, CreateTableRequest request) {
  request.open_after = false;
  CursorOn(table, Held::kClosed)->CreateTable(std::move(request));
}

void DatabaseTables::Delete(std::string_view table) { CursorOn(table, Held::kClosed)->DeleteTable(); }

void DatabaseTables::Rename(std::string_view table, std::string_view new_name) {
  CursorOn(table, Held::kClosed)->RenameTable(new_name);
}

void DatabaseTables::Empty(std::string_view table) { CursorOn(table, Held::kOpenExclusive)->EmptyTable(); }

int32_t DatabaseTables::Optimize(std::string_view table, const OptimizeOptions& options) {
  return CursorOn(table, Held::kClosed)->OptimizeTable(options);
}

bool DatabaseTables::Alter(std::string_view table, AlterTableRequest request) {
  return CursorOn(table, Held::kClosed)->AlterTable(std::move(request));
}

void DatabaseTables::Copy(std::string_view table, const CopyTableRequest& request) {
  CursorOn(table, Held::kOpenShared)->CopyTable(request);
}

// The definition is this call's own copy and is moved on, while the options are only read.
void DatabaseTables::AddPrimaryIndex(std::string_view table, IndexDescriptor definition,
                                     const AddIndexOptions& options) {
  CursorOn(table, Held::kOpenExclusive)->AddPrimaryIndex(std::move(definition), options);
}

void DatabaseTables::AddSecondaryIndex(std::string_view table, IndexDescriptor definition,
                                       const AddIndexOptions& options) {
  CursorOn(table, Held::kOpenExclusive)->AddSecondaryIndex(std::move(definition), options);
}

void DatabaseTables::DeleteIndex(std::string_view table, std::string_view name) {
  CursorOn(table, Held::kOpenExclusive)->DeleteIndex(name);
}

void DatabaseTables::DeleteAllIndexes(std::string_view table) {
  CursorOn(table, Held::kOpenExclusive)->DeleteAllIndexes();
}

// No open happens before the operation starts, so a table too damaged to open can still reach its
// check or repair.
bool DatabaseTables::VerifyOrRepair(std::string_view table, const VerifyOptions& options) {
  return CursorOn(table, Held::kClosed)->VerifyOrRepairTable(options);
}

void DatabaseTables::Upgrade(std::string_view table, const UpgradeOptions& options) {
  CursorOn(table, Held::kClosed)->UpgradeTable(options);
}

// The options go through by reference rather than as a copy, so anything the import writes into
// them reaches the caller.
int32_t DatabaseTables::Import(std::string_view table, DelimitedTextOptions& options) {
  return CursorOn(table, Held::kOpenShared)->ImportTable(options);
}

int32_t DatabaseTables::Export(std::string_view table, const DelimitedTextOptions& options) {
  return CursorOn(table, Held::kOpenShared)->ExportTable(options);
}

std::vector<uint8_t> DatabaseTables::SaveToStream(std::string_view table, const StreamOptions& options) {
  return CursorOn(table, Held::kOpenShared)->SaveToStream(options);
}

void DatabaseTables::LoadFromStream(std::string_view table, std::span<const uint8_t> stream,
                                    const StreamOptions& options) {
  CursorOn(table, Held::kOpenShared)->LoadFromStream(stream, options);
}

}  // namespace cairn
