/*
 * Carries out a database's operations by sending requests to the server under its handle, while
 * keeping local table objects in step. Transactions hold the most state: the request goes out
 * first, then the open tables are told, and in_transaction_, restricted_ and transaction_tables_
 * record what Commit and Rollback must visit. Backup and restore hand their parameters over and
 * serve progress and log callbacks while they wait for the reply.
 */
#include "engine/core/remote/remote_database.h"

#include <algorithm>

#include "engine/core/remote/remote_session.h"
#include "engine/core/remote/request_versions.h"
#include "engine/core/values/request_codes.h"

namespace cairn {

RemoteDatabase::RemoteDatabase(RemoteSession& session, std::string_view name, int32_t handle, bool readOnly,
                               bool keepTablesOpen)
    : TDataDirectory(session, name, keepTablesOpen),
      session_(session),
      server_handle_(handle),
      tables_(*this, [this](const std::string& tableName, const TableOpenOptions& options) {
        // read_only_ is read when a table is created, not when this lambda is built, so setting it
        // in the constructor's body is early enough.
        return std::make_shared<RemoteTable>(*this, tableName, options.display_name, options.exclusive,
                                             options.temporary_files, read_only_);
      }) {
  read_only_ = readOnly;
  tables_.SetOnRemove([this](RemoteTable& table) {
    // transaction_tables_ holds plain pointers that own nothing. Dropping a removed table here
    // keeps Commit and Rollback from following a dangling one.
    transaction_tables_.erase(std::remove(transaction_tables_.begin(), transaction_tables_.end(), &table),
                              transaction_tables_.end());
  });
}

RemoteDatabase::~RemoteDatabase() {
  // The pointers go before the tables they point to. Both are cleared in the body, while the other
  // members, which the tables reach through their reference to this database, still exist.
  transaction_tables_.clear();
  tables_.Clear();
}

CursorKind& RemoteDatabase::RemoteCursors() {
  static CursorKind kind;
  return kind;
}

DatabaseHandle RemoteDatabase::ShareUse() { return session_.ShareDatabase(*this); }

// ---------------------------------------------------------------------------------------
// Tables

RemoteTableHandle RemoteDatabase::OpenTable(std::string_view name, const TableOpenOptions& options) {
  return tables_.Open(TableNameOf(name, options.temporary_files), options);
}

bool RemoteDatabase::TableExists(std::string_view name, const TableLookup& lookup) {
  // A table found locally answers without a request. The local search uses the name made by
  // TableNameOf, while the server is sent the name as the caller gave it.
  if (tables_.Find(TableNameOf(name, lookup.temporary)) != nullptr) return true;
  if (lookup.open_only) return false;
  RemoteCall call(session_.Connection(), REQUEST_TABLEEXISTS);
  call.WriteInt32(server_handle_);
  call.WriteText(name);
  call.Send();
  return call.ReadBool();
}

std::vector<std::string> RemoteDatabase::GetTableNames() {
  RemoteCall call(session_.Connection(), REQUEST_GETTABLENAMES);
  call.WriteInt32(server_handle_);
  call.Send();
  return call.ReadTexts();
}

// ---------------------------------------------------------------------------------------
// Transactions

void RemoteDatabase::StartTransaction(const std::vector<std::string>& written, const TransactionOptions& options) {
  // A read-only database or a transaction already running makes this a silent return: nothing is
  // sent, and transactions do not nest.
  if (read_only_ || in_transaction_) return;
  // The request names no tables held for reading: the server holds them as tables written.
  std::vector<std::string> tables = written;
  tables.insert(tables.end(), options.reads.begin(), options.reads.end());
  // The server is asked before any local state changes, so a refusal raises from Send and leaves
  // the tables and flags as they were.
  if (!options.local_only) {
    RemoteCall call(session_.Connection(), REQUEST_STARTTRANS);
    call.WriteInt32(server_handle_);
    // An older server gets the handle alone, but the table list still restricts the transaction on
    // this side.
    if (GetServerVersion() >= kTransactionTablesVersion) call.WriteTexts(tables);
    call.Send();
  }
  // An empty list means the whole database, not a transaction without tables.
  restricted_ = !tables.empty();
  transaction_tables_.clear();
  if (restricted_) {
    for (const std::string& name : tables) {
      RemoteTable* table = tables_.OpenUncounted(TableNameOf(name, false)).get();
      // With A and B written and B also read, the server is sent A, B, B, but the list here keeps
      // A and B, so that B is not started twice.
      if (std::find(transaction_tables_.begin(), transaction_tables_.end(), table) == transaction_tables_.end()) {
        transaction_tables_.push_back(table);
      }
    }
  } else {
    for (size_t i = 0; i < tables_.Count(); ++i) transaction_tables_.push_back(&tables_.At(i));
  }
  for (RemoteTable* table : transaction_tables_) table->StartTransaction();
  // Without a restriction the list served just the loop above. Commit and Rollback then walk
  // tables_ itself, which takes in tables opened since the start.
  if (!restricted_) transaction_tables_.clear();
  in_transaction_ = true;
}

void RemoteDatabase::Commit(const CommitOptions& options) {
  if (read_only_ || !in_transaction_) return;
  // The server commits first. If it fails, Send raises before a local table is touched and
  // in_transaction_ stays set, so Commit or Rollback can still be called.
  if (!options.local_only) {
    RemoteCall call(session_.Connection(), REQUEST_COMMITTRANS);
    call.WriteInt32(server_handle_);
    call.WriteBool(options.end_transaction);
    call.WriteBool(options.force_flush);
    call.Send();
  }
  if (restricted_) {
    for (auto it = transaction_tables_.rbegin(); it != transaction_tables_.rend(); ++it) (*it)->Commit(options);
  } else {
    // Counts down from the last table to index 0, the reverse of the starting order, and does
    // nothing when there are none. The test reads i before lowering it, so the unsigned index is
    // never used after wrapping.
    for (size_t i = tables_.Count(); i-- > 0;) tables_.At(i).Commit(options);
  }
  // Without end_transaction the flags and the table list stay, and later changes still belong to a
  // transaction that can be committed or rolled back.
  if (options.end_transaction) EndTransaction();
}

void RemoteDatabase::Rollback(const TransactionOptions& options) {
  if (read_only_ || !in_transaction_) return;
  if (!options.local_only) {
    RemoteCall call(session_.Connection(), REQUEST_ROLLBACKTRANS);
    call.WriteInt32(server_handle_);
    call.Send();
  }
  if (restricted_) {
    for (auto it = transaction_tables_.rbegin(); it != transaction_tables_.rend(); ++it) (*it)->Rollback();
  } else {
    for (size_t i = tables_.Count(); i-- > 0;) tables_.At(i).Rollback();
  }
  // Unlike Commit, a rollback has no option to keep the transaction going.
  EndTransaction();
}

void RemoteDatabase::EndTransaction() {
  in_transaction_ = false;
  restricted_ = false;
  // Cleared before CloseUnused, which may remove tables this list still points to.
  transaction_tables_.clear();
  tables_.CloseUnused();
}

// ---------------------------------------------------------------------------------------
// Backup and restore

void RemoteDatabase::ServeCallback(RemoteCall& call, int16_t kind) {
  if (kind == 4) {
    // Read into locals first: as arguments of one call the two reads could run in either order,
    // and the text must be taken before the percent.
    const std::string text = call.ReadText();
    const int16_t percent = call.ReadInt16();
    DoSteppedProgress(text, percent);
  } else if (kind == 5) {
    // Kind 5 carries a single text. Other kinds are passed over without reading their items.
    DoLog(call.ReadText());
  }
}

bool RemoteDatabase::RunBackup(std::string_view backupFile, const std::vector<std::string>& tables,
                               const BackupOptions& options) {
  RemoteCall call(session_.Connection(), REQUEST_BACKUP);
  call.WriteInt32(server_handle_);
  call.WriteText(backupFile);
  call.WriteText(options.description);
  // Clamped before the narrowing: 300 goes as 9 and -1 as 0, where the bare cast would give 44 and
  // 255.
  call.WriteByte(static_cast<uint8_t>(std::clamp(options.compression, 0, 9)));
  call.WriteTexts(tables);
  call.WriteBool(options.progress_wanted);
  call.WriteBool(options.log_wanted);
  // The handler reads from the same call object that is sending. Capturing it by reference works
  // because it is used while Send is still waiting.
  call.Send([&](int16_t kind) { ServeCallback(call, kind); });
  return call.ReadBool();
}

std::optional<BackupInfo> RemoteDatabase::RunGetBackupInfo(std::string_view backupFile) {
  RemoteCall call(session_.Connection(), REQUEST_BACKUPINFO);
  call.WriteInt32(server_handle_);
  call.WriteText(backupFile);
  call.Send();
  // A false first item gives an empty result, and the description, date and tables are not asked
  // for.
  if (!call.ReadBool()) return std::nullopt;
  BackupInfo info;
  info.Description = call.ReadText();
  info.Date = call.ReadDouble();
  info.Tables = call.ReadTexts();
  return info;
}

RestoreResult RemoteDatabase::RunRestore(std::string_view backupFile, const std::vector<std::string>& tables,
                                         const RestoreOptions& options) {
  RemoteCall call(session_.Connection(), REQUEST_RESTORE);
  call.WriteInt32(server_handle_);
  call.WriteText(backupFile);
  call.WriteTexts(tables);
  call.WriteBool(options.progress_wanted);
  call.WriteBool(options.log_wanted);
  call.Send([&](int16_t kind) { ServeCallback(call, kind); });
  // The server restores exactly the tables asked for, or fails.
  RestoreResult result;
  result.succeeded = call.ReadBool();
  // The names are copied from the request, not read from the reply; after a false answer the list
  // stays empty.
  if (result.succeeded) result.tables = tables;
  return result;
}

}  // namespace cairn
