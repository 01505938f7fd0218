// The whole-table operations of a database, by table name: creating, deleting, renaming and
// emptying a table, writing it anew (optimise, alter), copying it, adding and deleting its
// indexes, verifying and repairing it, upgrading it, importing and exporting delimited text and
// saving and loading table streams.
//
// This is the entry point for callers that work on a table rather than on a cursor they hold (the
// dataset components' table operations, the SQL engine's change statements, the program's
// maintenance). It serves every database kind the same way: each call opens a cursor of the
// database's own kind on the named table (TDataDirectory::OpenCursor), closed or open as the
// operation wants it, with the call's options and hooks, and runs the operation of that name of the
// database kind (TableOperations, table_operations.h), which that cursor names the table to. A
// remote database's operations send the request by the table's name to the server, which runs the
// local kind. So a database kind registers nothing beyond its cursor maker, and the errors are the
// operation's own: a table that another cursor holds open refuses delete and rename (11013) and
// the operations that need it exclusively (10253 at the open); a missing table gives the open's or
// the header read's error.
//
// The cursor's methods of the same names hand over to the same operations for the callers that
// hold one: its current records and order (copy, export, saving a stream), its open state (a new
// table opened after creating it) or its position matter to them.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "engine/core/database/data_directory.h"
#include "engine/cursor/interface/data_cursor.h"

namespace cairn {

// The hooks that hear of an operation (the cursor's hooks of the same names).
struct TableHooks {
  ProgressHook progress{};
  SteppedProgressHook stepped_progress{};
  LogHook log{};
  DataLostHook data_lost{};
};

// How the operations hold their tables.
struct TableCall {
  // The cursors take the ReadOnly option: what only reads (verify, copy, export, saving a stream)
  // runs, what writes refuses (11013).
  bool read_only = false;
  TableHooks hooks{};
};

class DatabaseTables {
 public:
  explicit DatabaseTables(TDataDirectory& database, TableCall call = {}) : database_(database), call_(call) {}

  // The new table stays closed (open_after is the cursor's own).
  void Create(std::string_view table, CreateTableRequest request);
  void Delete(std::string_view table);
  void Rename(std::string_view table, std::string_view new_name);
  void Empty(std::string_view table);
  int32_t Optimize(std::string_view table, const OptimizeOptions& options);
  [[nodiscard]] bool Alter(std::string_view table, AlterTableRequest request);
  // Every record in the primary index's order.
  void Copy(std::string_view table, const CopyTableRequest& request);
  void AddPrimaryIndex(std::string_view table, IndexDescriptor definition, const AddIndexOptions& options = {});
  void AddSecondaryIndex(std::string_view table, IndexDescriptor definition, const AddIndexOptions& options = {});
  void DeleteIndex(std::string_view table, std::string_view name);
  void DeleteAllIndexes(std::string_view table);
  bool VerifyOrRepair(std::string_view table, const VerifyOptions& options);
  void Upgrade(std::string_view table, const UpgradeOptions& options = {});
  int32_t Import(std::string_view table, DelimitedTextOptions& options);
  int32_t Export(std::string_view table, const DelimitedTextOptions& options);
  std::vector<uint8_t> SaveToStream(std::string_view table, const StreamOptions& options);
  void LoadFromStream(std::string_view table, std::span<const uint8_t> stream, const StreamOptions& options);

 private:
  // Closed operations get their cursor with the Exclusive option, which they check themselves.
  enum class Held : uint8_t { kClosed, kOpenShared, kOpenExclusive };
  // A cursor on the table with the call's options and hooks.
  CursorHandle CursorOn(std::string_view table, Held held) const;

  TDataDirectory& database_;
  TableCall call_;
};

}  // namespace cairn
