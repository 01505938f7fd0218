// Whole-table operations: making, deleting, renaming and emptying a table, writing it anew
// (optimise, alter), adding and deleting its indexes, the transfers (copying it, saving and
// loading streams, importing and exporting delimited text), verifying and repairing it, and
// upgrading a table of an older format. Each is a class of its own; the cursor's methods of those
// names (TDataCursor::CreateTable and the others, whose comments give the callers' contract) hand
// the call over and keep no code of it.
//
// An operation works on a database and the table that a cursor of it names, and takes from that
// cursor:
//   the table       RealTableName, and the name messages give it (GetTableName);
//   how to hold it  the open options (Exclusive, ReadOnly) and the flags (TemporaryFiles; an SQL
//                   result's cursor commits no running transaction first);
//   its state       an operation on the closed table refuses an open cursor (10031), one on the
//                   open table a closed one;
//   the hooks       progress, stepped progress, log, data lost and record errors hear of it.
// The transfers that read records (copy, export, saving a stream) take the records the cursor
// shows, in its order; those that write (import, loading a stream) write through the cursor.
//
// Callers that name a table instead of holding a cursor reach these through the database
// (DatabaseTables, database_tables.h), which runs them on a cursor of the database's kind.
//
// The same boundary as sessions, databases, tables and cursors: an interface per operation, a
// local kind now (engine/cursor/tables over a LocalDatabase and the cursor interface, and
// engine/cursor/local for those that work on the local cursor's own parts), and a remote kind to
// come that sends the cursor's request and lets the server's twin cursor run the local kind.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "engine/cursor/interface/data_cursor.h"

namespace cairn {

// Create, delete, rename and empty.
class TableFiles {
 public:
  virtual ~TableFiles() = default;
  // open_after is the cursor's own: the operation leaves the new table closed.
  virtual void Create(CreateTableRequest request) = 0;
  virtual void Delete() = 0;
  virtual void Rename(std::string_view new_name) = 0;
  virtual void Empty() = 0;
};

// Optimise and alter: the table written anew under a temporary name, then put in its place.
class TableRebuild {
 public:
  virtual ~TableRebuild() = default;
  virtual int32_t Optimize(const OptimizeOptions& options) = 0;
  [[nodiscard]] virtual bool Alter(AlterTableRequest request) = 0;
};

class TableIndexes {
 public:
  virtual ~TableIndexes() = default;
  virtual void AddPrimary(IndexDescriptor definition, const AddIndexOptions& options) = 0;
  virtual void AddSecondary(IndexDescriptor definition, const AddIndexOptions& options) = 0;
  virtual void Delete(std::string_view name) = 0;
  virtual void DeleteAll() = 0;
};

class TableCopy {
 public:
  virtual ~TableCopy() = default;
  virtual void Copy(const CopyTableRequest& request) = 0;
};

class TableStreams {
 public:
  virtual ~TableStreams() = default;
  virtual std::vector<uint8_t> Save(const StreamOptions& options) = 0;
  virtual void Load(std::span<const uint8_t> stream, const StreamOptions& options) = 0;
};

class TableImport {
 public:
  virtual ~TableImport() = default;
  virtual int32_t Import(DelimitedTextOptions& options) = 0;
};

class TableExport {
 public:
  virtual ~TableExport() = default;
  virtual int32_t Export(const DelimitedTextOptions& options) = 0;
};

// Verification, and repair of what it finds.
class TableRepair {
 public:
  virtual ~TableRepair() = default;
  virtual bool VerifyOrRepair(const VerifyOptions& options) = 0;
};

// The upgrade of a table of an older format.
class TableUpgrade {
 public:
  virtual ~TableUpgrade() = default;
  virtual void Upgrade(const UpgradeOptions& options) = 0;
};

}  // namespace cairn
