#include "engine/core/database/data_directory.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/core/database/data_session.h"
#include "engine/core/database/remote_session_interface.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/engine_utils.h"
#include "engine/core/values/engine_utils_path.h"
#include "engine/core/values/finally.h"
#include "engine/core/values/locale_compare.h"
#include "engine/core/values/request_codes.h"
#include "platform/os/clock.h"
#include "platform/os/directory.h"
#include "platform/os/system_info.h"

namespace cairn {

TDataDirectory::TDataDirectory(TDataSession& session, std::string_view path, std::string_view name)
    : session_(session), name_(name.substr(0, kMaxNameLength)), path_(path) {
  if (!session_.IsRemote()) {
    locks_ = std::make_unique<TDataDirectoryLocks>(Engine(), path_, GetName(), IsMemory(),
                                                   [this] { return GetTableNames(); });
    locks_->OpenLockFile();
    read_only_ = locks_->NoLockFile();
  }
}

TDataDirectory::~TDataDirectory() {
  try {
    if (!session_.IsRemote()) Rollback(false);
  } catch (...) {
  }
  closing_ = true;
  transaction_tables_.clear();
  cursors_.clear();
  statements_.clear();
  while (!tables_.empty()) tables_.pop_back();
  locks_.reset();
}

TDataEngine& TDataDirectory::Engine() const { return session_.Engine(); }

bool TDataDirectory::IsRemote() const { return session_.IsRemote(); }

void TDataDirectory::ServeCallback(TRemoteCall& call, int16_t kind) {
  if (kind == 4) {
    const std::string text = call.ReadText();
    const int16_t percent = call.ReadInt16();
    DoSteppedProgress(text, percent);
  } else if (kind == 5) {
    DoLog(call.ReadText());
  }
}

std::string TDataDirectory::GetName() const {
  if (session_.IsRemote() || session_.IsServingRemoteClient() || path_.empty()) return name_;
  return RemoveTrailingPathDelimiter(path_);
}

bool TDataDirectory::IsMemory() const { return IsMemoryDatabase(name_); }

int32_t TDataDirectory::GetProgressStep() const { return session_.GetProgressStep(); }

// ---------------------------------------------------------------------------------------
// Tables

std::string TDataDirectory::TableNameOf(std::string_view name, bool temporary) const {
  const std::string& ext =
      Engine().Settings().Extension(temporary ? EngineExtension::kTableDataTemp : EngineExtension::kTableData);
  std::string table = RemoveFileExt(ExtractFileName(TrimText(name)), ext);
  if (table.size() > kMaxNameLength) table.resize(kMaxNameLength);
  return table;
}

bool TDataDirectory::FindTable(std::string_view name, size_t& position) const {
  size_t low = 0, high = tables_.size();
  while (low < high) {
    const size_t middle = (low + high) / 2;
    const int c = CompareShortText(tables_[middle]->GetTableName(), name);
    if (c == 0) {
      position = middle;
      return true;
    }
    if (c < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  position = low;
  return false;
}

TDataTable* TDataDirectory::FindTable(std::string_view name) const {
  size_t position = 0;
  return FindTable(name, position) ? tables_[position].get() : nullptr;
}

void TDataDirectory::InsertTable(std::unique_ptr<TDataTable> table) {
  size_t position = 0;
  FindTable(table->GetTableName(), position);
  tables_.insert(tables_.begin() + static_cast<std::ptrdiff_t>(position), std::move(table));
}

void TDataDirectory::RemoveTable(TDataTable* table) {
  transaction_tables_.erase(std::remove(transaction_tables_.begin(), transaction_tables_.end(), table),
                            transaction_tables_.end());
  const auto it = std::find_if(tables_.begin(), tables_.end(),
                               [table](const std::unique_ptr<TDataTable>& t) { return t.get() == table; });
  if (it != tables_.end()) tables_.erase(it);
}

void TDataDirectory::CountUse(TDataTable* table, bool sourceCursor, bool statementResult) {
  if (sourceCursor == statementResult) table->IncUseCount();
}

void TDataDirectory::CheckWritable(std::string_view tableName) const {
  if (read_only_) Engine().Errors().RaiseError(CAIRN_OSEACCES, {.database = GetName(), .table = tableName});
}

TDataTable* TDataDirectory::OpenTable(std::string_view name, std::string_view displayName, bool validate,
                                      bool countless, bool sourceCursor, bool statementResult, bool temporary,
                                      bool exclusive) {
  const std::string tableName = TableNameOf(name, temporary);
  size_t position = 0;
  if (FindTable(tableName, position)) {
    TDataTable* table = tables_[position].get();
    if (countless) return table;
    if (table->IsOpen()) {
      const bool transactionOnly = table->CursorCount() == 0 && table->IsInTransaction();
      if ((table->IsExclusive() || exclusive) && !transactionOnly) {
        Engine().Errors().RaiseError(CAIRN_OSEACCES, {.database = GetName(), .table = table->GetName()});
      }
      table->Open(false, validate);
    } else {
      table->SetExclusive(exclusive);
      table->SetTemporary(temporary);
      table->Open(false, validate);
      if (in_transaction_ && !restricted_ && !statementResult) table->StartTransaction();
    }
    CountUse(table, sourceCursor, statementResult);
    return table;
  }
  auto table = std::make_unique<TDataTable>(*this, tableName, displayName, exclusive, temporary, read_only_);
  table->Open(countless, validate);
  TDataTable* raw = table.get();
  if (!countless) CountUse(raw, sourceCursor, statementResult);
  if (in_transaction_ && !restricted_ && !statementResult) raw->StartTransaction();
  InsertTable(std::move(table));
  return raw;
}

void TDataDirectory::CloseTable(TDataTable* table, bool discardTemporary, bool countless, bool sourceCursor,
                                bool statementResult) {
  const auto it = std::find_if(tables_.begin(), tables_.end(),
                               [table](const std::unique_ptr<TDataTable>& t) { return t.get() == table; });
  if (it == tables_.end()) {
    Engine().Errors().RaiseError(CAIRN_OSENOENT,
                                 {.database = GetName(), .table = table != nullptr ? table->GetName() : std::string()});
  }
  if (countless) {
    table->Close(discardTemporary, true);
    if (table->CursorCount() > 0 || table->IsInTransaction()) return;
  } else {
    if (table->CursorCount() > 0) table->Close(discardTemporary, false);
    if (table->CursorCount() > 0 || table->IsInTransaction() || (KeepTablesOpen && !table->IsExclusive())) {
      if (sourceCursor == statementResult) table->DecUseCount();
      return;
    }
  }
  table->Close(discardTemporary, true);
  RemoveTable(table);
}

TDataTable* TDataDirectory::CreateTable(std::string_view name, const TTableDefinition& definition, bool temporary) {
  const std::string tableName = TableNameOf(name, temporary);
  CheckWritable(tableName);
  size_t position = 0;
  TDataTable* table = nullptr;
  bool isNew = false;
  if (FindTable(tableName, position)) {
    table = tables_[position].get();
    if (table->CursorCount() > 0 || table->IsInTransaction()) {
      Engine().Errors().RaiseError(CAIRN_OSEACCES, {.database = GetName(), .table = table->GetName()});
    }
    if (table->IsOpen()) table->Close(true, true);
  } else {
    auto created = std::make_unique<TDataTable>(*this, tableName, tableName, true, temporary, read_only_);
    table = created.get();
    InsertTable(std::move(created));
    isNew = true;
  }
  table->SetExclusive(true);
  table->SetTemporary(temporary);
  try {
    table->CreateFiles(definition);
  } catch (...) {
    if (isNew) RemoveTable(table);
    throw;
  }
  return table;
}

void TDataDirectory::CloseForFileChange(TDataTable& table) {
  const bool keep = KeepTablesOpen;
  KeepTablesOpen = false;
  TFinally restore{[&] { KeepTablesOpen = keep; }};
  table.Close(false, true);
}

void TDataDirectory::DeleteTable(std::string_view name) {
  const std::string tableName = TableNameOf(name, false);
  CheckWritable(tableName);
  TDataTable* table = FindTable(tableName);
  if (table == nullptr) {
    TDataTable temporary(*this, tableName, tableName, false, false, false);
    temporary.DeleteFiles();
    return;
  }
  if (table->CursorCount() > 0)
    Engine().Errors().RaiseError(CAIRN_OSEACCES, {.database = GetName(), .table = table->GetName()});
  CloseForFileChange(*table);
  table->DeleteFiles();
  RemoveTable(table);
}

void TDataDirectory::RenameTable(std::string_view name, TDataDirectory* targetDatabase, bool asBackup,
                                 std::string_view newName) {
  const std::string tableName = TableNameOf(name, false);
  CheckWritable(tableName);
  const TDataDirectory& target = targetDatabase != nullptr ? *targetDatabase : *this;
  TDataTable* table = FindTable(tableName);
  if (table == nullptr) {
    TDataTable temporary(*this, tableName, tableName, false, false, false);
    temporary.RenameFiles(target, newName, asBackup);
    return;
  }
  if (table->CursorCount() > 0)
    Engine().Errors().RaiseError(CAIRN_OSEACCES, {.database = GetName(), .table = table->GetName()});
  CloseForFileChange(*table);
  table->RenameFiles(target, newName, asBackup);
  // The object takes the new name and moves to its sorted place.
  std::unique_ptr<TDataTable> owned;
  for (auto it = tables_.begin(); it != tables_.end(); ++it) {
    if (it->get() == table) {
      owned = std::move(*it);
      tables_.erase(it);
      break;
    }
  }
  const std::string renamed = TableNameOf(newName, false);
  owned->SetNames(renamed, renamed);
  InsertTable(std::move(owned));
}

bool TDataDirectory::TableExists(std::string_view name, bool openOnly, bool temporary) {
  const std::string tableName = TableNameOf(name, temporary);
  if (FindTable(tableName) != nullptr) return true;
  if (openOnly) return false;
  if (IsRemote()) {
    TRemoteCall call(*session_.Remote(), REQUEST_TABLEEXISTS);
    call.WriteInt32(server_handle_);
    call.WriteText(name);
    call.Send();
    return call.ReadByte() != 0;
  }
  const std::string& ext =
      Engine().Settings().Extension(temporary ? EngineExtension::kTableDataTemp : EngineExtension::kTableData);
  return Engine().Files().FileExists(path_ + tableName + ext, IsMemory());
}

std::vector<std::string> TDataDirectory::GetTableNames() {
  std::vector<std::string> names;
  if (IsRemote()) {
    TRemoteCall call(*session_.Remote(), REQUEST_GETTABLENAMES);
    call.WriteInt32(server_handle_);
    call.Send();
    const int32_t count = call.ReadInt32();
    for (int32_t i = 0; i < count; ++i) names.push_back(call.ReadText());
    return names;
  }
  Engine().Files().GetTableFileNames(
      IsMemory(), path_ + "*" + Engine().Settings().Extension(EngineExtension::kTableData), false, names);
  return names;
}

std::string TDataDirectory::CreateTempTableName() {
  const std::string& ext = Engine().Settings().Extension(EngineExtension::kTableDataTemp);
  if (!IsMemory() && !IsRemote()) {
    // The engine reserves the name by creating its data file exclusively, so another thread
    // or process sharing the folder never gets the same name.
    const std::string path = Engine().Temp().CreateTempFileName(path_.empty() ? "." : path_, ext, false);
    const std::string name = ExtractFileName(path);
    if (FindTable(TableNameOf(name, true)) == nullptr) return name;
  }
  const int64_t threadId = platform::ThreadID();
  const std::string prefix = std::to_string(threadId < 0 ? -threadId : threadId).substr(0, 5);
  for (uint64_t i = 0;; ++i) {
    std::string candidate = prefix + std::to_string(i) + ext;
    if (!TableExists(candidate, false, true)) return candidate;
  }
}

void TDataDirectory::RemoveCursor(TDataCursor* cursor) {
  if (closing_) return;
  cursors_.erase(std::remove(cursors_.begin(), cursors_.end(), cursor), cursors_.end());
}

void TDataDirectory::RemoveStatement(TQueryStatement* statement) {
  if (closing_) return;
  statements_.erase(std::remove(statements_.begin(), statements_.end(), statement), statements_.end());
}

// ---------------------------------------------------------------------------------------
// Transactions

void TDataDirectory::StartTransaction(bool localOnly, const std::vector<std::string>& tables) {
  if (read_only_ || in_transaction_) return;
  if (IsRemote()) {
    // The server runs the transaction on its own database object; only the state is kept here.
    if (!localOnly) {
      TRemoteCall call(*session_.Remote(), REQUEST_STARTTRANS);
      call.WriteInt32(server_handle_);
      if (session_.ServerVersion() >= 40'600) {
        call.WriteInt32(static_cast<int32_t>(tables.size()));
        for (const std::string& name : tables) call.WriteText(name);
      }
      call.Send();
    }
    // The table objects below keep only their bookkeeping: a remote table has no locks.
  }
  if (!tables.empty()) {
    restricted_ = true;
    transaction_tables_.clear();
    try {
      for (const std::string& name : tables) {
        const std::string tableName = TableNameOf(name, false);
        TDataTable* table = FindTable(tableName);
        if (table == nullptr) table = OpenTable(tableName, tableName, true, true, false, false, false, false);
        if (std::find(transaction_tables_.begin(), transaction_tables_.end(), table) == transaction_tables_.end()) {
          transaction_tables_.push_back(table);
        }
      }
      std::stable_sort(transaction_tables_.begin(), transaction_tables_.end(), [](TDataTable* a, TDataTable* b) {
        const int32_t sa = a->LockSlot() != nullptr ? a->LockSlot()->SlotNumber() : 0;
        const int32_t sb = b->LockSlot() != nullptr ? b->LockSlot()->SlotNumber() : 0;
        return sa < sb;
      });
      for (TDataTable* table : transaction_tables_) table->StartTransaction();
    } catch (...) {
      for (TDataTable* table : transaction_tables_) {
        try {
          table->Rollback();
        } catch (...) {
        }
      }
      transaction_tables_.clear();
      restricted_ = false;
      in_transaction_ = false;
      throw;
    }
  } else {
    restricted_ = false;
    if (locks_) locks_->TransLockAll();
    try {
      for (auto& table : tables_) table->StartTransaction();
    } catch (...) {
      RollbackAll();
      if (locks_) {
        try {
          locks_->TransUnlockAll();
        } catch (...) {
        }
      }
      in_transaction_ = false;
      throw;
    }
  }
  in_transaction_ = true;
}

void TDataDirectory::RollbackAll() {
  for (auto it = tables_.rbegin(); it != tables_.rend(); ++it) {
    try {
      (*it)->Rollback();
    } catch (...) {
    }
  }
}

void TDataDirectory::Commit(bool forceFlush, bool endTransaction, bool localOnly) {
  if (read_only_ || !in_transaction_) return;
  if (IsRemote()) {
    if (!localOnly) {
      TRemoteCall call(*session_.Remote(), REQUEST_COMMITTRANS);
      call.WriteInt32(server_handle_);
      call.WriteByte(endTransaction ? 1 : 0);
      call.WriteByte(forceFlush ? 1 : 0);
      call.Send();
    }
  }
  if (restricted_) {
    for (auto it = transaction_tables_.rbegin(); it != transaction_tables_.rend(); ++it) {
      (*it)->Commit(forceFlush, endTransaction);
    }
  } else {
    // Our own read bytes lie inside the regions and would refuse the lock of all of them.
    for (auto& table : tables_) table->ReadUnlock();
    if (locks_) locks_->WriteLockAll();
    {
      TFinally release{[&] {
        if (locks_) locks_->WriteUnlockAll();
      }};
      for (auto it = tables_.rbegin(); it != tables_.rend(); ++it) (*it)->Commit(forceFlush, endTransaction);
    }
    if (endTransaction && locks_) locks_->TransUnlockAll();
  }
  if (endTransaction) {
    in_transaction_ = false;
    restricted_ = false;
    transaction_tables_.clear();
    CloseUnusedTables();
  }
}

void TDataDirectory::Rollback(bool localOnly) {
  if (read_only_ || !in_transaction_) return;
  if (IsRemote() && !localOnly) {
    TRemoteCall call(*session_.Remote(), REQUEST_ROLLBACKTRANS);
    call.WriteInt32(server_handle_);
    call.Send();
  }
  if (restricted_) {
    for (auto it = transaction_tables_.rbegin(); it != transaction_tables_.rend(); ++it) (*it)->Rollback();
  } else {
    RollbackAll();
    if (locks_) locks_->TransUnlockAll();
  }
  in_transaction_ = false;
  restricted_ = false;
  transaction_tables_.clear();
  CloseUnusedTables();
}

void TDataDirectory::CommitIfInTransaction() {
  if (in_transaction_) Commit(true, true, false);
}

void TDataDirectory::CloseUnusedTables() {
  for (size_t i = tables_.size(); i-- > 0;) {
    if (i < tables_.size() && tables_[i]->CursorCount() == 0) CloseTable(tables_[i].get(), true, false, false, false);
  }
}

// ---------------------------------------------------------------------------------------
// Hooks

void TDataDirectory::DoSteppedProgress(std::string_view text, int32_t percent) {
  if (progress_wanted_ && progress_hook_.Installed()) progress_hook_(text, percent);
}

void TDataDirectory::DoLog(std::string_view text) {
  if (log_wanted_ && log_hook_.Installed()) log_hook_(text);
}

}  // namespace cairn
