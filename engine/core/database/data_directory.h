// One open database of one session: what a local and a remote database both keep (the name,
// the read-only and keep-tables-open flags, the transaction state, the progress and log hooks)
// and the operations whose local and remote forms differ (table names, transactions, backup and
// restore). LocalDatabase (local_database.h) works on a folder of table files or the in-memory
// database; RemoteDatabase (engine/core/remote) sends each operation to the server.
//
// Tables are opened through the implementation, which knows its own table kind: a local cursor
// opens a LocalTable of its LocalDatabase, a remote cursor a RemoteTable of its RemoteDatabase.
// Cursors are opened through the database too (OpenCursor, cursor_handle.h), which makes one of
// its own kind.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/database/cursor_handle.h"
#include "engine/core/database/data_session.h"
#include "engine/core/engine/engine_hooks.h"

namespace cairn {

using SteppedProgressHook = Hook<void(std::string_view text, int32_t percent)>;
using LogHook = Hook<void(std::string_view text)>;

// Where TableExists looks.
struct TableLookup {
  bool open_only = false;  // only the open table objects, never the files or the server
  bool temporary = false;  // the temporary data extension
};

// A transaction call of a remote database with local_only changes only the client's state.
struct TransactionOptions {
  bool local_only = false;
  // Starting: tables the transaction only reads besides those it writes. They are held so that
  // no other copy writes them until it ends, while readers and other transactions that only read
  // them go on (a remote database holds them as tables it writes).
  std::vector<std::string> reads{};
};

struct CommitOptions {
  bool force_flush = false;     // the written buffers go to the disk before the call returns
  bool end_transaction = true;  // false keeps the transaction open for further changes
  bool local_only = false;      // remote: no request, only the client's state
};

struct BackupOptions {
  std::string_view description{};
  int32_t compression = 0;  // 0..9
  bool progress_wanted = false;
  bool log_wanted = false;
};

struct RestoreOptions {
  bool progress_wanted = false;
  bool log_wanted = false;
};

// What GetBackupInfo reads from a backup file.
struct BackupInfo {
  std::string Description;
  std::vector<std::string> Tables;
  double Date = 0;
};

// What a restore did: on success the tables it restored, in the order of the backup.
struct RestoreResult {
  bool succeeded = false;
  std::vector<std::string> tables;
  explicit operator bool() const { return succeeded; }
};

class TDataDirectory {
 public:
  static constexpr size_t kMaxNameLength = 60;

  virtual ~TDataDirectory() = default;
  TDataDirectory(const TDataDirectory&) = delete;
  TDataDirectory& operator=(const TDataDirectory&) = delete;

  TDataSession& Session() const { return session_; }
  TDataEngine& Engine() const { return session_.Engine(); }
  // The name the database was opened under, cut to 60 characters.
  const std::string& GivenName() const { return given_name_; }
  // What messages call the database: its name for a remote database and while the session
  // serves a remote client, else its folder without the trailing delimiter.
  virtual std::string GetName() const = 0;
  // The in-memory database ("Memory", any case).
  bool IsMemory() const;
  // No table can be created, renamed or deleted, tables open read-only, transactions do nothing.
  bool ReadOnly() const { return read_only_; }
  // Tables stay open (files and caches kept) after their last cursor closes.
  bool KeepTablesOpen() const { return keep_tables_open_; }
  int64_t GetServerVersion() const { return session_.ServerVersion(); }
  int32_t GetProgressStep() const { return session_.GetProgressStep(); }

  // ---- Tables.
  // The table name of a name: its file-name part without the (temporary) data extension, cut
  // to 60 characters.
  std::string TableNameOf(std::string_view name, bool temporary) const;
  // True when an open table object has the name; otherwise, unless open_only, whether the
  // table's data file exists (remote: whether the server says so).
  virtual bool TableExists(std::string_view name, const TableLookup& lookup = {}) = 0;
  virtual std::vector<std::string> GetTableNames() = 0;
  // A temporary table name that no table has: the first 5 digits of the thread id, then the
  // first free counter, with the temporary data extension.
  virtual std::string CreateTempTableName();

  // ---- Cursors. A cursor of this database's kind on the named table, opened as the options say
  // (the open's errors are raised and no cursor is left); the handle holds one use of the
  // database. A program that installed no cursor kind for this database kind gets a logic error.
  CursorHandle OpenCursor(const CursorOptions& options);
  // One more counted use of this database, from the session that owns it: for a holder that keeps
  // the database for as long as it works on it (an SQL statement of a database component).
  virtual DatabaseHandle ShareUse() = 0;

  // ---- Transactions; each does nothing on a read-only database. Starting one while one runs,
  // and committing or rolling back without one, do nothing too. With tables (written, or only
  // read: options.reads) the transaction covers only the named tables, else the whole database.
  virtual void StartTransaction(const std::vector<std::string>& tables = {},
                                const TransactionOptions& options = {}) = 0;
  virtual void Commit(const CommitOptions& options = {}) = 0;
  virtual void Rollback(const TransactionOptions& options = {}) = 0;
  // Commits with a forced flush when a transaction runs (before backup, restore, restructuring).
  void CommitIfInTransaction();
  bool InTransaction() const { return in_transaction_; }
  bool Restricted() const { return restricted_; }
  // The last transaction gave up waiting for a row lock because another copy waited for one of
  // its tables (10258): rolled back and started again, it lets that copy go first. Until the next
  // start.
  bool GaveWay() const { return gave_way_; }

  // ---- Backup and restore. They never raise: a failure is logged ("Error during backup of
  // database ..."/"Error during restore of database ...") and answered with false.
  bool Backup(std::string_view backupFile, const std::vector<std::string>& tables, const BackupOptions& options = {});
  // Nothing when the file cannot be read or is no backup.
  std::optional<BackupInfo> GetBackupInfo(std::string_view backupFile);
  // Restores exactly the named tables; fails when one of them is not in the backup.
  RestoreResult Restore(std::string_view backupFile, const std::vector<std::string>& tables,
                        const RestoreOptions& options = {});

  void SetSteppedProgressHook(SteppedProgressHook hook) { progress_hook_ = hook; }
  void SetLogHook(LogHook hook) { log_hook_ = hook; }
  void DoSteppedProgress(std::string_view text, int32_t percent);
  void DoLog(std::string_view text);

 protected:
  TDataDirectory(TDataSession& session, std::string_view name, bool keepTablesOpen);

  // The work of Backup, GetBackupInfo and Restore, which may raise; the wrappers above log and
  // answer.
  virtual bool RunBackup(std::string_view backupFile, const std::vector<std::string>& tables,
                         const BackupOptions& options) = 0;
  virtual std::optional<BackupInfo> RunGetBackupInfo(std::string_view backupFile) = 0;
  virtual RestoreResult RunRestore(std::string_view backupFile, const std::vector<std::string>& tables,
                                   const RestoreOptions& options) = 0;
  // How this kind of database makes cursors.
  virtual const CursorKind& Cursors() const = 0;

  bool read_only_ = false;
  bool keep_tables_open_ = false;
  bool in_transaction_ = false;
  bool restricted_ = false;
  bool gave_way_ = false;

 private:
  template <typename Result, typename Run>
  Result Reported(std::string_view what, bool progressWanted, bool logWanted, Result failed, const Run& run);

  TDataSession& session_;
  std::string given_name_;
  SteppedProgressHook progress_hook_;
  LogHook log_hook_;
  bool progress_wanted_ = true;
  bool log_wanted_ = true;
};

}  // namespace cairn
