#include "engine/core/database/local_database.h"

#include <algorithm>
#include <thread>

#include "engine/core/database/local_session.h"
#include "engine/core/database/table_journal.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/engine_utils.h"
#include "engine/core/values/engine_utils_path.h"
#include "engine/core/values/finally.h"
#include "platform/os/os_error.h"

namespace cairn {

LocalDatabase::LocalDatabase(LocalSession& session, std::string_view path, std::string_view name, bool keepTablesOpen)
    : TDataDirectory(session, name, keepTablesOpen),
      session_(session),
      path_(path),
      tables_(*this, [this](const std::string& tableName, const TableOpenOptions& options) {
        return std::make_shared<LocalTable>(*this, tableName, options.display_name, options.exclusive,
                                            options.temporary_files, read_only_);
      }) {
  tables_.SetOnRemove([this](LocalTable& table) {
    std::erase(transaction_tables_, &table);
    std::erase(held_tables_, &table);
  });
  // A folder that cannot hold the lock file would open read-only without saying why.
  const std::string lockFile = path_ + Engine().Settings().Values().LockFileName;
  if (lockFile.size() > platform::kMaxPathLength) {
    Engine().Errors().RaiseError(kErrorPathTooLong, {.database = GetName(), .table = lockFile});
  }
  locks_ =
      std::make_unique<TDataDirectoryLocks>(Engine(), path_, GetName(), IsMemory(), [this] { return GetTableNames(); });
  locks_->OpenLockFile();
  read_only_ = locks_->NoLockFile();
  // What a dead process left half done is finished or undone before any table is read.
  EndLeftJournals(*this);
  if (!IsMemory() && !read_only_) RemoveLeftBackupWork(Engine(), path_.empty() ? "." : path_);
}

LocalDatabase::~LocalDatabase() {
  try {
    Rollback();
  } catch (...) {
  }
  transaction_tables_.clear();
  held_tables_.clear();
  tables_.Clear();
  locks_.reset();
}

CursorKind& LocalDatabase::LocalCursors() {
  static CursorKind kind;
  return kind;
}

DatabaseHandle LocalDatabase::ShareUse() { return session_.ShareDatabase(*this); }

std::string LocalDatabase::GetName() const {
  if (Session().IsServingRemoteClient() || path_.empty()) return GivenName();
  return RemoveTrailingPathDelimiter(path_);
}

// ---------------------------------------------------------------------------------------
// Tables

std::string LocalDatabase::CheckedTableName(std::string_view name, bool temporary) const {
  std::string tableName = TableNameOf(name, temporary);
  if (!IsValidTableName(tableName)) {
    Engine().Errors().RaiseError(kErrorInvalidTableName, {.database = GetName(), .table = tableName});
  }
  // Every file of the table, under any of its extensions, must have a path the file layer takes.
  size_t extension = 0;
  for (int kind = static_cast<int>(EngineExtension::kTableData);
       kind <= static_cast<int>(EngineExtension::kTableBlobTemp); ++kind) {
    extension = std::max(extension, Engine().Settings().Extension(static_cast<EngineExtension>(kind)).size());
  }
  if (path_.size() + tableName.size() + extension > platform::kMaxPathLength) {
    Engine().Errors().RaiseError(kErrorPathTooLong, {.database = GetName(), .table = path_ + tableName});
  }
  return tableName;
}

void LocalDatabase::CheckWritable(std::string_view tableName) const {
  if (read_only_) Engine().Errors().RaiseError(CAIRN_OSEACCES, {.database = GetName(), .table = tableName});
}

LocalTableHandle LocalDatabase::OpenTable(std::string_view name, const TableOpenOptions& options) {
  return tables_.Open(CheckedTableName(name, options.temporary_files), options);
}

LocalTableHandle LocalDatabase::CreateTable(std::string_view name, const TableDefinition& definition,
                                            const CreateTableOptions& options) {
  const std::string tableName = CheckedTableName(name, options.temporary_files);
  CheckWritable(tableName);
  std::shared_ptr<LocalTable> table;
  if (LocalTable* found = tables_.Find(tableName)) {
    if (found->IsInTransaction()) {
      Engine().Errors().RaiseError(CAIRN_OSEACCES, {.database = GetName(), .table = found->GetName()});
    }
    tables_.CloseForFileChange(*found, {.discard_temporary = true});
    table = tables_.SharedOf(*found);
  } else {
    table = std::make_shared<LocalTable>(*this, tableName, tableName, true, options.temporary_files, read_only_);
  }
  table->SetExclusive(true);
  table->SetTemporary(options.temporary_files);
  table->CreateFiles(definition);
  return tables_.Adopt(std::move(table));
}

void LocalDatabase::DeleteTable(std::string_view name) {
  const std::string tableName = CheckedTableName(name, false);
  CheckWritable(tableName);
  LocalTable* table = tables_.Find(tableName);
  if (table == nullptr) {
    LocalTable files(*this, tableName, tableName, false, false, false);
    files.DeleteFiles();
    return;
  }
  tables_.CloseForFileChange(*table);
  table->DeleteFiles();
  tables_.Remove(*table);
}

void LocalDatabase::RenameTable(std::string_view name, std::string_view newName, const RenameTableOptions& options) {
  const std::string tableName = CheckedTableName(name, false);
  const std::string newTableName = CheckedTableName(newName, false);
  CheckWritable(tableName);
  const LocalDatabase& target = options.target != nullptr ? *options.target : *this;
  LocalTable* table = tables_.Find(tableName);
  if (table == nullptr) {
    LocalTable files(*this, tableName, tableName, false, false, false);
    files.RenameFiles(target, newTableName, options.as);
    return;
  }
  tables_.CloseForFileChange(*table);
  table->RenameFiles(target, newTableName, options.as);
  // The object takes the new name and moves to its sorted place.
  std::shared_ptr<LocalTable> owned = tables_.Remove(*table);
  owned->Rename(newTableName);
  tables_.Insert(std::move(owned));
}

bool LocalDatabase::TableExists(std::string_view name, const TableLookup& lookup) {
  const std::string tableName = TableNameOf(name, lookup.temporary);
  if (!IsValidTableName(tableName)) return false;
  if (tables_.Find(tableName) != nullptr) return true;
  if (lookup.open_only) return false;
  const std::string& ext =
      Engine().Settings().Extension(lookup.temporary ? EngineExtension::kTableDataTemp : EngineExtension::kTableData);
  return Engine().Files().FileExists(path_ + tableName + ext, IsMemory());
}

std::vector<std::string> LocalDatabase::GetTableNames() {
  std::vector<std::string> names;
  Engine().Files().GetTableFileNames(
      IsMemory(), path_ + "*" + Engine().Settings().Extension(EngineExtension::kTableData), false, names);
  return names;
}

std::string LocalDatabase::CreateTempTableName() {
  if (!IsMemory()) {
    // The engine reserves the name by creating its data file exclusively, so another thread
    // or process sharing the folder never gets the same name.
    const std::string& ext = Engine().Settings().Extension(EngineExtension::kTableDataTemp);
    const std::string path = Engine().Temp().CreateTempFileName(path_.empty() ? "." : path_, ext, false);
    const std::string name = ExtractFileName(path);
    if (tables_.Find(TableNameOf(name, true)) == nullptr) return name;
  }
  return TDataDirectory::CreateTempTableName();
}

// ---------------------------------------------------------------------------------------
// Transactions

void LocalDatabase::GiveBackIdleReadLocks() {
  for (size_t i = 0; i < tables_.Count(); ++i) tables_.At(i).GiveBackIdleReadLock();
}

namespace {

int32_t SlotNumberOf(const LocalTable* table) {
  return table->LockSlot() != nullptr ? table->LockSlot()->SlotNumber() : 0;
}

// Runs `step` on every table, last first, whatever any of them throws, then throws the first
// failure: one table that cannot let go does not keep the others held.
template <typename Step>
void OnEachLastFirst(const std::vector<LocalTable*>& tables, Step step) {
  FirstFailure failure;
  for (auto it = tables.rbegin(); it != tables.rend(); ++it) failure.Attempt([&] { step(**it); });
  failure.Rethrow();
}

}  // namespace

bool LocalDatabase::OthersWaitForTransactionTables() const {
  using Waiters = TDataTableLocks::Waiters;
  const auto waited = [](const std::vector<LocalTable*>& tables, Waiters which) {
    return std::any_of(tables.begin(), tables.end(), [&](const LocalTable* table) {
      return table->LockSlot() != nullptr && table->LockSlot()->OthersWait(which);
    });
  };
  return waited(transaction_tables_, Waiters::kAll) || waited(held_tables_, Waiters::kWriters);
}

void LocalDatabase::LetWaitersGoFirst() {
  const auto until = std::chrono::steady_clock::now() + kLongestTurn;
  const std::chrono::milliseconds poll{std::max<uint16_t>(1, Engine().Settings().Values().TableTransLockWaitTime)};
  while (OthersWaitForTransactionTables() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(poll);
  }
}

bool LocalDatabase::GiveWayToWaiters() {
  if (!in_transaction_ || !restricted_ || !OthersWaitForTransactionTables()) return false;
  gave_way_ = true;
  return true;
}

void LocalDatabase::ReleaseReadHolds() {
  const std::vector<LocalTable*> held = std::move(held_tables_);
  held_tables_.clear();
  OnEachLastFirst(held, [](LocalTable& table) { table.ReleaseReadHold(); });
}

void LocalDatabase::StartTransaction(const std::vector<std::string>& tables, const TransactionOptions& options) {
  if (read_only_ || in_transaction_) return;
  gave_way_ = false;
  GiveBackIdleReadLocks();
  if (!tables.empty() || !options.reads.empty()) {
    restricted_ = true;
    transaction_tables_.clear();
    held_tables_.clear();
    try {
      const auto add = [&](const std::vector<std::string>& names, std::vector<LocalTable*>& into) {
        for (const std::string& name : names) {
          LocalTable* table = tables_.OpenUncounted(CheckedTableName(name, false)).get();
          const bool named =
              std::find(transaction_tables_.begin(), transaction_tables_.end(), table) != transaction_tables_.end() ||
              std::find(held_tables_.begin(), held_tables_.end(), table) != held_tables_.end();
          if (!named) into.push_back(table);
        }
      };
      add(tables, transaction_tables_);
      add(options.reads, held_tables_);
      const auto bySlot = [](LocalTable* a, LocalTable* b) { return SlotNumberOf(a) < SlotNumberOf(b); };
      std::stable_sort(transaction_tables_.begin(), transaction_tables_.end(), bySlot);
      std::stable_sort(held_tables_.begin(), held_tables_.end(), bySlot);
      // Nothing is taken yet: a copy waiting for one of these tables gets it first.
      LetWaitersGoFirst();
      // Both kinds in one ascending slot order (lock_file.h, order).
      auto written = transaction_tables_.begin();
      auto held = held_tables_.begin();
      while (written != transaction_tables_.end() || held != held_tables_.end()) {
        if (held == held_tables_.end() ||
            (written != transaction_tables_.end() && SlotNumberOf(*written) <= SlotNumberOf(*held))) {
          (*written++)->StartTransaction();
        } else {
          (*held++)->HoldForReading();
        }
      }
    } catch (...) {
      RollbackQuietly(transaction_tables_);
      try {
        ReleaseReadHolds();
      } catch (...) {
      }
      transaction_tables_.clear();
      held_tables_.clear();
      restricted_ = false;
      in_transaction_ = false;
      throw;
    }
  } else {
    restricted_ = false;
    locks_->TransLockAll();
    try {
      for (size_t i = 0; i < tables_.Count(); ++i) tables_.At(i).StartTransaction();
    } catch (...) {
      RollbackQuietly(AllTables());
      try {
        locks_->TransUnlockAll();
      } catch (...) {
      }
      in_transaction_ = false;
      throw;
    }
  }
  in_transaction_ = true;
}

void LocalDatabase::Commit(const CommitOptions& options) {
  if (read_only_ || !in_transaction_) return;
  GiveBackIdleReadLocks();
  // Every table the transaction changed is write-locked before the first page is written and
  // stays so until the last is: a reader sees all of the commit or none of it, and the journal's
  // playback (should the commit fail or the process die) meets no reader either. The regions are
  // taken all at once (what was taken goes back when one is refused, before the next attempt), so
  // a commit never waits holding a region while a reader of several tables waits for it. Only
  // another holder's region is waited for; a lock call that fails otherwise ends the commit at
  // once. A table the transaction wrote nothing to keeps its readers going: its region is not
  // taken, and the tables held for reading are no part of the commit.
  if (restricted_) {
    std::vector<TDataTableLocks*> slots, locked;
    for (LocalTable* table : transaction_tables_) {
      if (table->LockSlot() == nullptr || table->IsReadOnly() || !table->HasUnwrittenChanges()) continue;
      table->LockSlot()->ReadUnlock();  // our own read byte would refuse our region lock
      slots.push_back(table->LockSlot());
    }
    auto unlock = [&] {
      for (auto it = locked.rbegin(); it != locked.rend(); ++it) (*it)->WriteUnlock(false);
      locked.clear();
    };
    TDataTableLocks* refused = nullptr;
    auto lockAll = [&] {
      for (TDataTableLocks* slot : slots) {
        if (!slot->TryWriteLock()) {
          refused = slot;
          // The refusal's error decides whether to wait, not what giving the others back left.
          platform::KeepingLastOSError(unlock);
          return false;
        }
        locked.push_back(slot);
      }
      return true;
    };
    const SettingValues& settings = Engine().Settings().Values();
    if (!RunLockRetryRule(lockAll, locks_->InMemory(), settings.TableWriteLockRetryCount,
                          settings.TableWriteLockWaitTime)) {
      Engine().Errors().RaiseError(CAIRN_WRITELOCK, {.database = GetName(), .table = refused->TableName()});
    }
    try {
      LocalTable::WriteTransactionChanges(*this, transaction_tables_, options);
    } catch (...) {
      try {
        unlock();
      } catch (...) {
      }
      throw;
    }
    unlock();
    for (LocalTable* table : transaction_tables_) table->FinishCommit(options);
    if (options.end_transaction) ReleaseReadHolds();
  } else {
    const std::vector<LocalTable*> tables = AllTables();
    // Our own read bytes lie inside the regions and would refuse the lock of all of them.
    for (LocalTable* table : tables) table->ReadUnlock();
    locks_->WriteLockAll();
    {
      Finally release{[&] { locks_->WriteUnlockAll(); }};
      LocalTable::WriteTransactionChanges(*this, tables, options);
    }
    for (LocalTable* table : tables) table->FinishCommit(options);
    if (options.end_transaction) locks_->TransUnlockAll();
  }
  if (options.end_transaction) {
    in_transaction_ = false;
    restricted_ = false;
    transaction_tables_.clear();
    held_tables_.clear();
    tables_.CloseUnused();
  }
}

std::vector<LocalTable*> LocalDatabase::AllTables() const {
  std::vector<LocalTable*> all;
  for (size_t i = 0; i < tables_.Count(); ++i) all.push_back(&tables_.At(i));
  return all;
}

void LocalDatabase::RollbackQuietly(const std::vector<LocalTable*>& tables) {
  try {
    RollbackTables(tables);
  } catch (...) {
  }
}

void LocalDatabase::RollbackTables(const std::vector<LocalTable*>& tables) {
  OnEachLastFirst(tables, [](LocalTable& table) { table.Rollback(); });
}

void LocalDatabase::Rollback(const TransactionOptions& /*options*/) {
  if (read_only_ || !in_transaction_) return;
  // A table whose changes could not be dropped keeps the transaction open, with its locks: the
  // failure is raised, and rolling back again retries the tables still in it.
  RollbackTables(restricted_ ? transaction_tables_ : AllTables());
  if (restricted_) {
    ReleaseReadHolds();
  } else {
    locks_->TransUnlockAll();
  }
  in_transaction_ = false;
  restricted_ = false;
  transaction_tables_.clear();
  held_tables_.clear();
  tables_.CloseUnused();
}

}  // namespace cairn
