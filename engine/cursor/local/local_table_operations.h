// The whole-table operations of local databases (TableOperations, table_operations.h): each runs
// the local class of its kind with the cursor that names the table, and (for those over the files)
// the cursor's database. Local cursors hand these out, so the cursor an operation gets is local.
#pragma once

#include "engine/cursor/interface/table_operations.h"

namespace cairn {

class LocalTableOperations final : public TableOperations {
 public:
  // The one instance: the operations keep no state of their own.
  static LocalTableOperations& Instance();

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
