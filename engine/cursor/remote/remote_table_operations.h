// The whole-table operations of a remote database (TableOperations): each is the request of its
// name on the cursor's twin (440-630), which the server runs with the local kind. The operations on
// the closed table name it (the twin is prepared with the name and, for those that change it, held
// exclusively); those on the open table carry the cursor's position and reply the twin's state,
// which the cursor takes. While one runs, the server's progress, steps, log lines, data-lost and
// record-error callbacks reach the cursor's hooks (RemoteCursor::ServeCallback). After an index is
// added or deleted the cursor takes the table's structure anew.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/core/remote/message_items.h"
#include "engine/core/remote/remote_call.h"
#include "engine/cursor/interface/table_operations.h"

namespace cairn {

class RemoteCursor;

class RemoteTableOperations final : public TableOperations {
 public:
  void CreateTable(TDataCursor& cursor, CreateTableRequest request) override;
  void DeleteTable(TDataCursor& cursor) override;
  void RenameTable(TDataCursor& cursor, std::string_view new_name) override;
  void EmptyTable(TDataCursor& cursor) override;
  int32_t OptimizeTable(TDataCursor& cursor, const OptimizeOptions& options) override;
  // The reply's flag: false when the data-lost hook said stop and nothing changed.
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

 private:
  using ItemsWriter = std::function<void(ItemWriter& items)>;
  using ReplyReader = std::function<void(RemoteCall& reply)>;
  // One operation's request: prepared ones name the closed table (10031 on an open cursor), the
  // others carry the open cursor's position (8709 on a closed one) and take the twin's state, also
  // after a failure.
  static void Send(RemoteCursor& cursor, uint16_t code, const ItemsWriter& write, const ReplyReader& read = {},
                   bool prepared = false);
  static void AddIndex(TDataCursor& cursor, uint16_t code, const IndexDescriptor& definition,
                       const AddIndexOptions& options);
  // The records of the closed table, from its data header (440).
  static int32_t TableRecordCount(TDataCursor& cursor);
};

}  // namespace cairn
