// What local and remote cursors share: names, options, the end of a caller's use and errors, and the hand-over of the
// whole-table operations.
#include "engine/cursor/interface/data_cursor.h"

#include <algorithm>
#include <utility>

#include "engine/core/values/engine_error_codes.h"
#include "engine/cursor/interface/table_operations.h"

namespace cairn {

// The result depends on flags_.TemporaryFiles as it stands at the call. SetFlags does not rework a
// name already stored, so a maker sets the flags before it names the cursor.
std::string TDataCursor::CursorTableName(std::string_view name) const {
  return directory_.TableNameOf(name, flags_.TemporaryFiles);
}

void TDataCursor::SetTableName(std::string_view name) {
  if (Active()) RaiseError(CAIRN_TABLEOPEN);
  // The stored name has already been through the name rule, so an equal one needs no second pass.
  // The open check comes first: even the same name raises on an open cursor.
  if (name == table_name_) return;
  table_name_ = CursorTableName(name);
}

void TDataCursor::SetDisplayName(std::string_view name) {
  if (name == display_name_) return;
  display_name_ = CursorTableName(name);
}

void TDataCursor::SetOpenOptions(const CursorOpenOptions& options) {
  if (Active()) RaiseError(CAIRN_TABLEOPEN);
  options_ = options;
}

void TDataCursor::RaiseError(uint16_t code, std::string_view field, std::string_view index) const {
  directory_.Engine().Errors().RaiseError(
      code, {.database = directory_.GetName(), .table = GetTableName(), .field = field, .index = index});
}

void TDataCursor::RaiseTableError(uint16_t code) const {
  directory_.Engine().Errors().RaiseError(code, {.database = directory_.GetName(), .table = table_name_});
}

void TDataCursor::CheckError(uint16_t code, std::string_view text) const {
  if (code == 0) return;
  directory_.Engine().Errors().RaiseError(
      code, {.database = directory_.GetName(), .table = RealTableName(), .message = text});
}

// This default still allocates, since it goes through the vector overload; a cursor kind overrides
// it to write straight into the destination. When the destination is longer than the bookmark, the
// bytes after it keep their old contents.
void TDataCursor::GetBookmark(std::span<uint8_t> destination) {
  const std::vector<uint8_t> bookmark = GetBookmark();
  std::copy_n(bookmark.begin(), std::min(bookmark.size(), destination.size()), destination.begin());
}

// Only whole record buffers are filled: with 100-byte records and a span of 250 bytes, reads go to
// offsets 0 and 100, and the last 50 bytes are left alone.
int32_t TDataCursor::GetNextRecords(std::span<uint8_t> records) {
  const auto size = static_cast<size_t>(GetRecordSize());
  // A closed cursor has record size 0, and a step of 0 would never move the loop forward.
  if (size == 0) return 0;
  int32_t read = 0;
  for (size_t at = 0; at + size <= records.size(); at += size) {
    // The result code is dropped here; the caller sees the end only as a count smaller than the
    // buffers it offered.
    if (GetNextRecord(records.subspan(at, size)) != 0) break;
    ++read;
  }
  return read;
}

// Frees the attachment, so a pointer taken earlier from GetAttachment dangles afterwards.
void TDataCursor::EndCallerUse() {
  hooks_.Clear();
  attachment_.reset();
}

void TDataCursor::CreateTable(CreateTableRequest request) { Operations().CreateTable(*this, std::move(request)); }

void TDataCursor::DeleteTable() { Operations().DeleteTable(*this); }

void TDataCursor::RenameTable(std::string_view new_name) { Operations().RenameTable(*this, new_name); }

void TDataCursor::EmptyTable() { Operations().EmptyTable(*this); }

int32_t TDataCursor::OptimizeTable(const OptimizeOptions& options) {
  return Operations().OptimizeTable(*this, options);
}

bool TDataCursor::AlterTable(AlterTableRequest request) { return Operations().AlterTable(*this, std::move(request)); }

void TDataCursor::CopyTable(const CopyTableRequest& request) { Operations().CopyTable(*this, request); }

void TDataCursor::AddPrimaryIndex(IndexDescriptor definition, const AddIndexOptions& options) {
  Operations().AddPrimaryIndex(*this, std::move(definition), options);
}

void TDataCursor::AddSecondaryIndex(IndexDescriptor definition, const AddIndexOptions& options) {
  Operations().AddSecondaryIndex(*this, std::move(definition), options);
}

void TDataCursor::DeleteIndex(std::string_view name) { Operations().DeleteIndex(*this, name); }

void TDataCursor::DeleteAllIndexes() { Operations().DeleteAllIndexes(*this); }

bool TDataCursor::VerifyOrRepairTable(const VerifyOptions& options) {
  return Operations().VerifyOrRepairTable(*this, options);
}

void TDataCursor::UpgradeTable(const UpgradeOptions& options) { Operations().UpgradeTable(*this, options); }

int32_t TDataCursor::ImportTable(DelimitedTextOptions& options) { return Operations().ImportTable(*this, options); }

int32_t TDataCursor::ExportTable(const DelimitedTextOptions& options) {
  return Operations().ExportTable(*this, options);
}

std::vector<uint8_t> TDataCursor::SaveToStream(const StreamOptions& options) {
  return Operations().SaveToStream(*this, options);
}

void TDataCursor::LoadFromStream(std::span<const uint8_t> stream, const StreamOptions& options) {
  Operations().LoadFromStream(*this, stream, options);
}

namespace {
// A plain function whose address fits into CursorDeleter, so code that knows the cursor by name
// only can free it. The virtual destructor reaches the implementation's class.
void DestroyCursor(TDataCursor* cursor) { std::default_delete<TDataCursor>()(cursor); }
}  // namespace

// The name and options go in before Open, because both setters raise on an open cursor.
CursorPointer MakeCursor(std::unique_ptr<TDataCursor> cursor, const CursorOptions& options) {
  cursor->SetTableName(options.table_name);
  cursor->SetOpenOptions(options.open);
  if (!options.leave_closed) cursor->Open();
  // Ownership leaves the unique_ptr only here, after the last step that may raise; until then an
  // exception frees the cursor.
  return CursorPointer(cursor.release(), CursorDeleter{&DestroyCursor});
}

}  // namespace cairn
