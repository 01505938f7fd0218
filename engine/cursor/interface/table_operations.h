// Whole-table operations of one database kind: making, deleting, renaming and emptying a table,
// writing it anew (optimise, alter), adding and deleting its indexes, the transfers (copying it,
// saving and loading streams, importing and exporting delimited text), verifying and repairing it,
// and upgrading a table of an older format.
//
// They are the database's, not the open cursor's: each works on the table a cursor names, and takes
// from that cursor only what a request by table name carries:
//   the table       RealTableName, and the name messages give it (GetTableName);
//   how to hold it  the open options (Exclusive, ReadOnly) and the flags (TemporaryFiles; an SQL
//                   result's cursor commits no running transaction first);
//   its state       an operation on the closed table refuses an open cursor (10031), one on the
//                   open table a closed one;
//   the hooks       progress, stepped progress, log, data lost and record errors hear of it.
// The transfers that read records (copy, export, saving a stream) take the records the cursor
// shows, in its order; those that write (import, loading a stream) write through the cursor; a new
// table the cursor asked to open after creating it is opened on that cursor.
//
// Each cursor kind hands out the operations of its database kind (TDataCursor::Operations), and the
// cursor's methods of these names (TDataCursor::CreateTable and the others, whose comments give the
// callers' contract) hand the call over in one line. Callers that name a table instead of holding a
// cursor reach them through the database (DatabaseTables, database_tables.h). The local kind works
// on the table files (engine/cursor/local, LocalTableOperations); a remote kind sends the request
// with the table's name and options, and the server runs the local kind on its twin cursor.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "engine/core/formats/index_file_header.h"
#include "engine/cursor/interface/cursor_transfer.h"

namespace cairn {

class TDataCursor;
struct CreateTableRequest;
struct AlterTableRequest;
struct OptimizeOptions;
struct CopyTableRequest;
struct AddIndexOptions;
struct StreamOptions;

class TableOperations {
 public:
  virtual ~TableOperations() = default;

  virtual void CreateTable(TDataCursor& cursor, CreateTableRequest request) = 0;
  virtual void DeleteTable(TDataCursor& cursor) = 0;
  virtual void RenameTable(TDataCursor& cursor, std::string_view new_name) = 0;
  virtual void EmptyTable(TDataCursor& cursor) = 0;
  virtual int32_t OptimizeTable(TDataCursor& cursor, const OptimizeOptions& options) = 0;
  [[nodiscard]] virtual bool AlterTable(TDataCursor& cursor, AlterTableRequest request) = 0;
  virtual void CopyTable(TDataCursor& cursor, const CopyTableRequest& request) = 0;
  virtual void AddPrimaryIndex(TDataCursor& cursor, IndexDescriptor definition, const AddIndexOptions& options) = 0;
  virtual void AddSecondaryIndex(TDataCursor& cursor, IndexDescriptor definition, const AddIndexOptions& options) = 0;
  virtual void DeleteIndex(TDataCursor& cursor, std::string_view name) = 0;
  virtual void DeleteAllIndexes(TDataCursor& cursor) = 0;
  virtual bool VerifyOrRepairTable(TDataCursor& cursor, const VerifyOptions& options) = 0;
  virtual void UpgradeTable(TDataCursor& cursor, const UpgradeOptions& options) = 0;
  virtual int32_t ImportTable(TDataCursor& cursor, DelimitedTextOptions& options) = 0;
  virtual int32_t ExportTable(TDataCursor& cursor, const DelimitedTextOptions& options) = 0;
  virtual std::vector<uint8_t> SaveToStream(TDataCursor& cursor, const StreamOptions& options) = 0;
  virtual void LoadFromStream(TDataCursor& cursor, std::span<const uint8_t> stream, const StreamOptions& options) = 0;
};

}  // namespace cairn
