// What local and remote cursors share: names, options, hooks and errors, and the hand-over of the
// whole-table operations.
#include "engine/cursor/interface/data_cursor.h"

#include <algorithm>
#include <utility>

#include "engine/core/values/engine_error_codes.h"
#include "engine/cursor/interface/table_operations.h"

namespace cairn {

std::string TDataCursor::CursorTableName(std::string_view name) const {
  return directory_.TableNameOf(name, flags_.TemporaryFiles);
}

void TDataCursor::SetTableName(std::string_view name) {
  if (Active()) RaiseError(CAIRN_TABLEOPEN);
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
  Engine().Errors().RaiseError(
      code, {.database = GetDatabaseName(), .table = GetTableName(), .field = field, .index = index});
}

void TDataCursor::RaiseTableError(uint16_t code) const {
  Engine().Errors().RaiseError(code, {.database = GetDatabaseName(), .table = table_name_});
}

void TDataCursor::CheckError(uint16_t code, std::string_view text) const {
  if (code == 0) return;
  Engine().Errors().RaiseError(code, {.database = GetDatabaseName(), .table = RealTableName(), .message = text});
}

void TDataCursor::GetBookmark(std::span<uint8_t> destination) {
  const std::vector<uint8_t> bookmark = GetBookmark();
  std::copy_n(bookmark.begin(), std::min(bookmark.size(), destination.size()), destination.begin());
}

void TDataCursor::ClearHooks() {
  stepped_progress_hook_ = {};
  log_hook_ = {};
  progress_hook_ = {};
  data_lost_hook_ = {};
  attachment_.reset();
}

void TDataCursor::DoSteppedProgress(std::string_view text, int32_t percent) {
  if (stepped_progress_hook_.Installed()) stepped_progress_hook_(text, percent);
}

void TDataCursor::DoLog(std::string_view text) {
  if (log_hook_.Installed()) log_hook_(text);
}

void TDataCursor::DoProgress(int32_t percent) {
  if (progress_hook_.Installed()) progress_hook_(percent);
}

void TDataCursor::DoDataLost(TDataLossCause cause, std::string_view context, bool& stop_asking, bool& go_on) {
  if (data_lost_hook_.Installed()) data_lost_hook_(cause, context, stop_asking, go_on);
}

RecordErrorAction TDataCursor::DoRecordError(int32_t record_number, const uint8_t* record, bool retry,
                                             CursorRecordErrorKind kind, const std::exception_ptr& error,
                                             const uint8_t* second_image) {
  RecordErrorAction action = RecordErrorAction::kFail;
  if (record_error_hook_.Installed()) {
    // Closing the BLOBs a stream load opened on the second image comes with the BLOB layer.
    record_error_hook_(record_number, GetRecordSize(), action, retry, kind, error, second_image, record);
  }
  return action;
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
void DestroyCursor(TDataCursor* cursor) { std::default_delete<TDataCursor>()(cursor); }
}  // namespace

CursorPointer MakeCursor(std::unique_ptr<TDataCursor> cursor, const CursorOptions& options) {
  cursor->SetTableName(options.table_name);
  cursor->SetOpenOptions(options.open);
  if (!options.leave_closed) cursor->Open();
  return CursorPointer(cursor.release(), CursorDeleter{&DestroyCursor});
}

}  // namespace cairn
