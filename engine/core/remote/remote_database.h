// A database of the server, known by name. Every operation is a request that starts with the
// server's handle of the database; the server runs it on a local database of its own. The
// table objects here keep only their bookkeeping (remote_table.h).
//
// Backup and restore relay the server's progress (callback kind 4: a text and a percent) and
// log lines (kind 5: a text) to this database's hooks while the call runs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/database/data_directory.h"
#include "engine/core/database/table_registry.h"
#include "engine/core/remote/remote_table.h"

namespace cairn {

class RemoteSession;

// One counted use of a remote table.
using RemoteTableHandle = TableRegistry<RemoteTable>::Handle;

class RemoteDatabase final : public TDataDirectory {
 public:
  // handle 0: not opened on the server (found by name for an SQL statement's result).
  RemoteDatabase(RemoteSession& session, std::string_view name, int32_t handle, bool readOnly, bool keepTablesOpen);
  ~RemoteDatabase() override;

  RemoteSession& OwnerSession() const { return session_; }
  int32_t ServerHandle() const { return server_handle_; }
  // The server opened the database this object was made for by a look-up only.
  void OpenedOnServer(int32_t handle, bool readOnly) {
    server_handle_ = handle;
    read_only_ = readOnly;
  }
  std::string GetName() const override { return GivenName(); }

  // ---- Tables.
  RemoteTable* FindTable(std::string_view name) const { return tables_.Find(name); }
  size_t TableCount() const { return tables_.Count(); }
  int16_t UseCount(const RemoteTable& table) const { return tables_.UseCount(table); }
  int16_t CursorCount(const RemoteTable& table) const { return tables_.CursorCount(table); }
  RemoteTableHandle OpenTable(std::string_view name, const TableOpenOptions& options = {});
  bool TableExists(std::string_view name, const TableLookup& lookup = {}) override;
  std::vector<std::string> GetTableNames() override;

  // ---- Cursors: the remote cursor's library installs how they are made.
  static CursorKind& RemoteCursors();

  // ---- Transactions: the request (unless local_only), then the bookkeeping of the tables here.
  void StartTransaction(const std::vector<std::string>& tables = {}, const TransactionOptions& options = {}) override;
  void Commit(const CommitOptions& options = {}) override;
  void Rollback(const TransactionOptions& options = {}) override;

 private:
  bool RunBackup(std::string_view backupFile, const std::vector<std::string>& tables,
                 const BackupOptions& options) override;
  std::optional<BackupInfo> RunGetBackupInfo(std::string_view backupFile) override;
  RestoreResult RunRestore(std::string_view backupFile, const std::vector<std::string>& tables,
                           const RestoreOptions& options) override;
  DatabaseHandle ShareUse() override;
  const CursorKind& Cursors() const override { return RemoteCursors(); }
  // Serves the progress and log callbacks of a backup or restore call.
  void ServeCallback(RemoteCall& call, int16_t kind);
  void EndTransaction();

  RemoteSession& session_;
  int32_t server_handle_ = 0;
  TableRegistry<RemoteTable> tables_;
  std::vector<RemoteTable*> transaction_tables_;
};

}  // namespace cairn
