// One open database of one session: a folder of table files or the in-memory database. It
// owns the tables its cursors share, runs transactions over them, and backs tables up into
// one backup file and restores them from it.
//
// There is no transaction log. A transaction keeps every change in the tables' buffer caches;
// commit writes them under write locks, rollback throws them away. The transaction bytes of
// the lock file keep other writers out for the whole transaction while readers go on reading
// the committed state. Lock calls are all at once (whole database) or in ascending slot order
// (restricted transactions), so two transactions never deadlock over transaction bytes.
//
// Backup file (little-endian; a text is a length byte and that many characters):
//   0        16  MD5 digest of the engine signature text
//   16        8  engine version (int64) 42900
//   24        8  creation date and time (double, days since 1899-12-30)
//   32    1 + d  description (text)
//   33 + d    4  table count n (int32)
//   then         n table names (texts), then n table entries in the same order:
//                data file name (text), BLOB field count (int32), data size (int64), contents;
//                index file name (text), size (int64), contents; with BLOB fields the same
//                for the BLOB file. Contents are a plain copy or the compressed copy format.
// Backup writes a temporary file beside the target and renames it over the target only when
// complete, so an earlier good backup survives a failed one. Restore extracts every chosen
// table into temporary files first and copies them over the tables only when all are
// complete; it accepts only bare file names (no folder part) that name the table with the
// engine's own extensions, and moves each restored data header's change count past the one it
// replaces so other processes notice.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/database/data_table.h"
#include "engine/core/engine/engine_hooks.h"
#include "engine/core/locks/lock_file.h"

namespace cairn {

class TDataSession;
class TDataCursor;
class TQueryStatement;

using SteppedProgressHook = Hook<void(std::string_view text, int32_t percent)>;
using LogHook = Hook<void(std::string_view text)>;

// What GetBackupInfo reads from a backup file.
struct TBackupInfo {
  std::string Description;
  std::vector<std::string> Tables;
  double Date = 0;
};

class TDataDirectory {
 public:
  static constexpr size_t kMaxNameLength = 60;
  static constexpr int64_t kBackupVersion = 42'900;

  TDataDirectory(TDataSession& session, std::string_view path, std::string_view name);
  ~TDataDirectory();
  TDataDirectory(const TDataDirectory&) = delete;
  TDataDirectory& operator=(const TDataDirectory&) = delete;

  TDataSession& Session() const { return session_; }
  TDataEngine& Engine() const;
  const std::string& Name() const { return name_; }
  const std::string& Path() const { return path_; }
  // For messages: the name while serving a remote client, else the folder without its
  // trailing delimiter.
  std::string GetName() const;
  bool IsMemory() const;
  bool ReadOnly() const { return read_only_; }
  bool KeepTablesOpen = false;
  TDataDirectoryLocks* Locks() const { return locks_.get(); }
  int16_t UseCount = 0;
  uint32_t Rights = 0;
  // A remote database: the server's handle and read-only flag from the open reply.
  void SetRemoteState(int32_t handle, bool readOnly) {
    server_handle_ = handle;
    read_only_ = readOnly;
  }
  int32_t ServerHandle() const { return server_handle_; }
  bool IsRemote() const;

  // ---- Tables.
  // Binary search by table name, ignoring case; the insertion position when absent.
  bool FindTable(std::string_view name, size_t& position) const;
  TDataTable* FindTable(std::string_view name) const;
  size_t TableCount() const { return tables_.size(); }
  TDataTable* OpenTable(std::string_view name, std::string_view displayName, bool validate, bool countless,
                        bool sourceCursor, bool statementResult, bool temporary, bool exclusive);
  void CloseTable(TDataTable* table, bool discardTemporary, bool countless, bool sourceCursor, bool statementResult);
  TDataTable* CreateTable(std::string_view name, const TTableDefinition& definition, bool temporary);
  void DeleteTable(std::string_view name);
  void RenameTable(std::string_view name, TDataDirectory* targetDatabase, bool asBackup, std::string_view newName);
  bool TableExists(std::string_view name, bool openOnly, bool temporary);
  std::vector<std::string> GetTableNames();
  std::string CreateTempTableName();
  void CheckWritable(std::string_view tableName) const;
  // The table name of a name: its file-name part without the data extension, cut to 60.
  std::string TableNameOf(std::string_view name, bool temporary) const;

  // ---- Registries (the cursor and statement objects come with their subsystems).
  void AddCursor(TDataCursor* cursor) { cursors_.push_back(cursor); }
  void RemoveCursor(TDataCursor* cursor);
  void AddStatement(TQueryStatement* statement) { statements_.push_back(statement); }
  void RemoveStatement(TQueryStatement* statement);

  // ---- Transactions.
  void StartTransaction(bool localOnly, const std::vector<std::string>& tables);
  void Commit(bool forceFlush, bool endTransaction, bool localOnly);
  void Rollback(bool localOnly);
  void CommitIfInTransaction();
  void CloseUnusedTables();
  bool InTransaction() const { return in_transaction_; }
  bool Restricted() const { return restricted_; }

  // ---- Backup and restore: true on success; failures are logged, never raised.
  bool Backup(std::string_view backupFile, std::string_view description, bool progressWanted, bool logWanted,
              const std::vector<std::string>& tables, int32_t compression);
  bool GetBackupInfo(std::string_view backupFile, TBackupInfo& info);
  bool Restore(std::string_view backupFile, const std::vector<std::string>& tables, bool progressWanted,
               bool logWanted);

  void SetSteppedProgressHook(SteppedProgressHook hook) { progress_hook_ = hook; }
  void SetLogHook(LogHook hook) { log_hook_ = hook; }
  void DoSteppedProgress(std::string_view text, int32_t percent);
  void DoLog(std::string_view text);
  int32_t GetProgressStep() const;

 private:
  void InsertTable(std::unique_ptr<TDataTable> table);
  void RemoveTable(TDataTable* table);
  // Closes an open table for a delete or rename of its files, even when tables are kept open.
  void CloseForFileChange(TDataTable& table);
  void CountUse(TDataTable* table, bool sourceCursor, bool statementResult);
  void RollbackAll();
  void BackupLocal(std::string_view backupFile, std::string_view description, const std::vector<std::string>& tables,
                   int32_t compression);
  void RestoreLocal(std::string_view backupFile, const std::vector<std::string>& tables);
  static void CopyProgress(void* data, std::string_view fileName, int32_t percent);

  // Serves the backup and restore callbacks of a remote call (kinds 4 and 5).
  void ServeCallback(class TRemoteCall& call, int16_t kind);

  TDataSession& session_;
  int32_t server_handle_ = 0;
  std::string name_;
  std::string path_;
  bool read_only_ = false;
  std::unique_ptr<TDataDirectoryLocks> locks_;
  bool closing_ = false;
  std::vector<std::unique_ptr<TDataTable>> tables_;  // sorted by table name, ignoring case
  std::vector<TDataTable*> transaction_tables_;
  std::vector<TDataCursor*> cursors_;
  std::vector<TQueryStatement*> statements_;
  bool in_transaction_ = false;
  bool restricted_ = false;
  SteppedProgressHook progress_hook_;
  LogHook log_hook_;
  bool progress_wanted_ = true;
  bool log_wanted_ = true;
};

}  // namespace cairn
