// The whole-table operations of a remote database (TableOperations): each is the request of its
// name on the server with the cursor's table name and options (440-630), which the server runs on
// its twin with the local kind. The server does not answer them yet: each refuses with 11308, in
// one function per operation, which becomes the operation's request.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "engine/cursor/interface/table_operations.h"

namespace cairn {

class RemoteTableOperations final : public TableOperations {
 public:
  void CreateTable(TDataCursor& cursor, CreateTableRequest request) override;
  void DeleteTable(TDataCursor& cursor) override;
  void RenameTable(TDataCursor& cursor, std::string_view new_name) override;
  void EmptyTable(TDataCursor& cursor) override;
  int32_t OptimizeTable(TDataCursor& cursor, const OptimizeOptions& options) override;
  [[nodiscard]] bool AlterTable(TDataCursor& cursor, AlterTableRequest request) override;
  void CopyTable(TDataCursor& cursor, const CopyTableRequest& request) override;
  void AddPrimaryIndex(TDataCursor& cursor, IndexDescriptor definition, const AddIndexOptions& options) override;
  void AddSecondaryIndex(TDataCursor& cursor, IndexDescriptor definition, const AddIndexOptions& options) override;
  void DeleteIndex(TDataCursor& cursor, std::string_view name) override;
  void DeleteAllIndexes(TDataCursor& cursor) override;
  bool VerifyOrRepairTable(TDataCursor& cursor, const VerifyOptions& options) override;
  void UpgradeTable(TDataCursor& cursor, const UpgradeOptions& options) override;
  int32_t ImportTable(TDataCursor& cursor, DelimitedTextOptions& options) override;
  int32_t ExportTable(TDataCursor& cursor, const DelimitedTextOptions& options) override;
  std::vector<uint8_t> SaveToStream(TDataCursor& cursor, const StreamOptions& options) override;
  void LoadFromStream(TDataCursor& cursor, std::span<const uint8_t> stream, const StreamOptions& options) override;
};

}  // namespace cairn
