// A local database: a folder of table files or the in-memory database. It owns the tables its
// cursors share, runs transactions over them, and backs tables up into one backup file and
// restores them from it.
//
// A transaction keeps every change in the tables' buffer caches; commit write-locks every table
// the transaction changed, writes them under one undo journal (engine/core/journal) and ends it,
// so a kill or a failure leaves all of the commit or none of it; rollback throws the changes
// away. The transaction bytes of the lock file keep other writers out for the whole transaction
// while readers go on reading the committed state; a restricted transaction holds the tables it
// only reads by read holds, which keep writers out and let readers and other holders in. Lock
// calls are all at once (whole database) or in ascending slot order (restricted transactions),
// and a restricted transaction lets copies that wait for its tables go first before it takes
// anything (lock_file.h: transactions, order, turns).
//
// Table names: a name is the file-name part of what the caller gives, without the data
// extension. A name that names no table file (empty or blank, "." or "..", a control character)
// is refused (11048), so no table is made that the table list would not show. A folder whose
// files' paths are longer than the file layer takes is refused (11049), never opened read-only.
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
// Backup writes a work file (".btmp") beside the target and renames it over the target only when
// complete, so an earlier good backup survives a failed one. The backup holds its work file open
// (exclusively) until then; one that nobody holds was left by a backup that died, and the next
// open of a database in that folder, or the next backup into it, removes it. Restore extracts every chosen
// table into files its redo journals own first, decides the restore with a master journal when
// all are whole, and only then copies them over the tables, in place (processes that hold a
// table open keep seeing it); a kill leaves every table as before or the restore decided, and
// the next process finishes it. It accepts only bare file names (no folder part) that name the
// table with the engine's own extensions, and moves each restored data header's change count
// past the one it replaces so other processes notice. (The in-memory database copies directly.)
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/database/data_directory.h"
#include "engine/core/database/local_table.h"
#include "engine/core/database/table_registry.h"
#include "engine/core/locks/lock_file.h"

namespace cairn {

class LocalSession;

// One counted use of a local table.
using LocalTableHandle = TableRegistry<LocalTable>::Handle;

struct CreateTableOptions {
  bool temporary_files = false;
};

struct RenameTableOptions {
  const class LocalDatabase* target = nullptr;  // the folder the files move to; this database's when null
  RenameAs as = RenameAs::kTable;
};

class LocalDatabase final : public TDataDirectory {
 public:
  static constexpr int64_t kBackupVersion = 42'900;

  LocalDatabase(LocalSession& session, std::string_view path, std::string_view name, bool keepTablesOpen);
  ~LocalDatabase() override;

  LocalSession& OwnerSession() const { return session_; }
  // The folder with a trailing delimiter; empty for the in-memory database without a folder.
  const std::string& Path() const { return path_; }
  std::string GetName() const override;
  TDataDirectoryLocks* Locks() const { return locks_.get(); }

  // ---- Tables.
  LocalTable* FindTable(std::string_view name) const { return tables_.Find(name); }
  size_t TableCount() const { return tables_.Count(); }
  // The counted uses of an open table, and the uses that hold it open (table_registry.h).
  int16_t UseCount(const LocalTable& table) const { return tables_.UseCount(table); }
  int16_t CursorCount(const LocalTable& table) const { return tables_.CursorCount(table); }
  // Opens the table for one use; its handle closes it.
  LocalTableHandle OpenTable(std::string_view name, const TableOpenOptions& options = {});
  // Makes the table's files and opens it exclusively for one use (11013 on a read-only
  // database, or when the table is open with cursors or in a transaction).
  LocalTableHandle CreateTable(std::string_view name, const TableDefinition& definition,
                               const CreateTableOptions& options = {});
  // 11013 on a read-only database or when cursors have the table open.
  void DeleteTable(std::string_view name);
  void RenameTable(std::string_view name, std::string_view newName, const RenameTableOptions& options = {});
  bool TableExists(std::string_view name, const TableLookup& lookup = {}) override;
  std::vector<std::string> GetTableNames() override;
  std::string CreateTempTableName() override;
  // 11013 on a read-only database.
  void CheckWritable(std::string_view tableName) const;
  // The table name of a name (TableNameOf), refused when it names no table file (11048).
  std::string CheckedTableName(std::string_view name, bool temporary) const;

  // ---- Cursors: the local cursor's library installs how they are made.
  static CursorKind& LocalCursors();

  // ---- Transactions.
  // The longest a restricted transaction waits, before it takes anything, for copies that marked
  // that they wait for its tables (lock_file.h, turns): longer than a document's posting takes,
  // so two runs that hold a table a third copy waits for both let it go first.
  static constexpr std::chrono::milliseconds kLongestTurn{1'000};
  // options.reads: tables held for reading (TransactionOptions); a table named in both lists is
  // written.
  void StartTransaction(const std::vector<std::string>& tables = {}, const TransactionOptions& options = {}) override;
  void Commit(const CommitOptions& options = {}) override;
  // Rolls back every table of the transaction even when one fails; then raises the first failure
  // and keeps the transaction (and its locks) for the tables still in it, so that a rollback that
  // could not drop a table's changes is never reported as done, and a second call retries.
  void Rollback(const TransactionOptions& options = {}) override;
  // Before this database object waits for a lock: every read run between two of its operations
  // gives its table's read lock back (LocalTable::GiveBackIdleReadLock).
  void GiveBackIdleReadLocks();
  // Inside a restricted transaction: whether another copy waits for one of its tables (as
  // LetWaitersGoFirst looks); then the transaction is marked as having given way (GaveWay).
  bool GiveWayToWaiters();

 private:
  DatabaseHandle ShareUse() override;
  const CursorKind& Cursors() const override { return LocalCursors(); }
  // The open table objects in name order.
  std::vector<LocalTable*> AllTables() const;
  // Whether another copy waits for a table the restricted transaction writes or holds (the
  // writers' marks of a held table: holders do not wait for holders).
  bool OthersWaitForTransactionTables() const;
  // Waits while OthersWaitForTransactionTables, up to kLongestTurn.
  void LetWaitersGoFirst();
  // Gives back the read holds of the transaction; the first failure is raised after all were tried.
  void ReleaseReadHolds();
  // Rolls back every table given, last first; raises the first failure after all were tried.
  void RollbackTables(const std::vector<LocalTable*>& tables);
  // The same for a transaction that failed to start: its own error is the one raised.
  void RollbackQuietly(const std::vector<LocalTable*>& tables);
  bool RunBackup(std::string_view backupFile, const std::vector<std::string>& tables,
                 const BackupOptions& options) override;
  std::optional<BackupInfo> RunGetBackupInfo(std::string_view backupFile) override;
  RestoreResult RunRestore(std::string_view backupFile, const std::vector<std::string>& tables,
                           const RestoreOptions& options) override;
  void BackupFiles(std::string_view backupFile, const std::vector<std::string>& tables, const BackupOptions& options);
  // Removes the backup work files in the folder that no live backup holds.
  static void RemoveLeftBackupWork(TDataEngine& engine, const std::string& folder);
  RestoreResult RestoreFiles(std::string_view backupFile, const std::vector<std::string>& tables);

  LocalSession& session_;
  std::string path_;
  std::unique_ptr<TDataDirectoryLocks> locks_;
  TableRegistry<LocalTable> tables_;
  std::vector<LocalTable*> transaction_tables_;  // of a restricted transaction, in slot order
  std::vector<LocalTable*> held_tables_;         // those it only reads, in slot order
};

}  // namespace cairn
