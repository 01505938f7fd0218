#include "engine/cursor/remote/remote_table_operations.h"

#include "engine/core/values/engine_error_codes.h"
#include "engine/cursor/interface/data_cursor.h"

namespace cairn {

namespace {

// The server has no request for the operation yet.
[[noreturn]] void Refuse(const TDataCursor& cursor) { cursor.RaiseError(CAIRN_REMOTEINVREQUEST); }

}  // namespace

void RemoteTableOperations::CreateTable(TDataCursor& cursor, CreateTableRequest) { Refuse(cursor); }
void RemoteTableOperations::DeleteTable(TDataCursor& cursor) { Refuse(cursor); }
void RemoteTableOperations::RenameTable(TDataCursor& cursor, std::string_view) { Refuse(cursor); }
void RemoteTableOperations::EmptyTable(TDataCursor& cursor) { Refuse(cursor); }
int32_t RemoteTableOperations::OptimizeTable(TDataCursor& cursor, const OptimizeOptions&) { Refuse(cursor); }
bool RemoteTableOperations::AlterTable(TDataCursor& cursor, AlterTableRequest) { Refuse(cursor); }
void RemoteTableOperations::CopyTable(TDataCursor& cursor, const CopyTableRequest&) { Refuse(cursor); }
void RemoteTableOperations::AddPrimaryIndex(TDataCursor& cursor, IndexDescriptor, const AddIndexOptions&) {
  Refuse(cursor);
}
void RemoteTableOperations::AddSecondaryIndex(TDataCursor& cursor, IndexDescriptor, const AddIndexOptions&) {
  Refuse(cursor);
}
void RemoteTableOperations::DeleteIndex(TDataCursor& cursor, std::string_view) { Refuse(cursor); }
void RemoteTableOperations::DeleteAllIndexes(TDataCursor& cursor) { Refuse(cursor); }
bool RemoteTableOperations::VerifyOrRepairTable(TDataCursor& cursor, const VerifyOptions&) { Refuse(cursor); }
void RemoteTableOperations::UpgradeTable(TDataCursor& cursor, const UpgradeOptions&) { Refuse(cursor); }
int32_t RemoteTableOperations::ImportTable(TDataCursor& cursor, DelimitedTextOptions&) { Refuse(cursor); }
int32_t RemoteTableOperations::ExportTable(TDataCursor& cursor, const DelimitedTextOptions&) { Refuse(cursor); }
std::vector<uint8_t> RemoteTableOperations::SaveToStream(TDataCursor& cursor, const StreamOptions&) { Refuse(cursor); }
void RemoteTableOperations::LoadFromStream(TDataCursor& cursor, std::span<const uint8_t>, const StreamOptions&) {
  Refuse(cursor);
}

}  // namespace cairn
