// The journal of local tables (where it is checked, and why that is enough: table_journal.h).
#include "engine/core/database/table_journal.h"

#include <algorithm>

#include "engine/core/database/local_database.h"
#include "engine/core/database/local_table.h"
#include "engine/core/files/os_layer.h"
#include "engine/core/journal/journal_file.h"
#include "platform/os/directory.h"
#include "platform/os/os_error.h"

namespace cairn {

TableJournalTarget::TableJournalTarget(LocalDatabase& database, std::string tableName, LocalTable* open)
    : database_(database), table_name_(std::move(tableName)), open_(open) {}

TableJournalTarget::~TableJournalTarget() = default;

// Hands the playback one file of the table, opened at most once per kind and kept in files_ for
// later calls. Null means the file is absent and the caller gave no name to create it under.
BlockFile* TableJournalTarget::TableFile(FileKind kind, std::string_view createAs) {
  std::unique_ptr<EngineBlockFile>& file = files_[static_cast<int>(kind)];
  if (file) return file.get();
  // A table open in this process lends its own engine file, so the playback works through the
  // handle already there. The files opened below belong to this target and go with it.
  if (open_ != nullptr && open_->EngineFile(kind).IsOpen) {
    file = std::make_unique<EngineBlockFile>(open_->EngineFile(kind));
    return file.get();
  }
  auto disk = std::make_unique<TEngineFile>(&database_.Engine());
  disk->FileName = LocalTable::TableFilePath(database_, table_name_, kind, false);
  if (disk->Exists()) {
    disk->Open();
  } else if (!createAs.empty()) {
    disk->FileName = database_.Path() + std::string(createAs);
    disk->CreateFile();
  } else {
    return nullptr;
  }
  file = std::make_unique<EngineBlockFile>(std::move(disk));
  return file.get();
}

JournalOutcome EndLeftJournal(LocalDatabase& database, std::string_view tableName, TDataTableLocks* slot,
                              LocalTable* open) {
  // An exclusive table's files are nobody else's while it is open; any other needs the lock.
  if (slot == nullptr && (open == nullptr || !open->IsExclusive())) return JournalOutcome::kNone;
  // The playback runs under the whole region: no reader of the table sees it half done.
  const bool had_write = slot == nullptr || slot->Has(TDataTableLocks::kWriteLocked);
  const bool had_read = slot != nullptr && slot->Has(TDataTableLocks::kReadLocked);
  // Restores the locks the caller came with. A null slot counts as had_write, so the early return
  // also keeps the slot from being dereferenced.
  auto give_back = [&] {
    if (had_write) return;
    slot->WriteUnlock(false);
    if (had_read) slot->ReadLock();
  };
  if (!had_write) {
    // The read lock goes before the write lock is asked for. If that fails, it is taken again, so
    // the caller still holds what it held before the call.
    if (had_read) slot->ReadUnlock();
    try {
      slot->WriteLock(false);
    } catch (...) {
      if (had_read) slot->ReadLock();
      throw;
    }
  }
  JournalOutcome outcome = JournalOutcome::kNone;
  try {
    TableJournalTarget target(database, std::string(tableName), open);
    outcome = RecoverTableJournal(database.Engine(), database.Path(), tableName, target,
                                  {.durable = database.Session().ForceBufferFlush});
  } catch (...) {
    // A failure to restore the locks is dropped here, so that the caller sees the playback's own
    // error.
    try {
      give_back();
    } catch (...) {
    }
    throw;
  }
  give_back();
  // Only a playback changes the files under the open table. Its cached buffers and headers then
  // date from before, so they must be read again.
  if (open != nullptr && outcome == JournalOutcome::kPlayed) open->ReloadAfterJournal();
  return outcome;
}

RedoJournal::RedoJournal(LocalDatabase& database, std::vector<std::string> tableNames)
    : database_(database), table_names_(std::move(tableNames)) {}

// Until Run sets whole_, the change can still be called off by deleting the journals. Afterwards
// they must stay, since the tables may be partly changed and only a playback completes them.
RedoJournal::~RedoJournal() {
  if (whole_) return;
  // Not whole: nothing of the tables changed; the journals and what they prepared go.
  for (auto& file : files_) {
    try {
      RemovePreparedFiles(database_.Engine(), database_.Path(), file->Name());
      file->Remove();
    } catch (...) {
    }
  }
}

// Opens one journal per table. One that cannot be opened leaves files_ before the error is raised,
// so the destructor removes only those that were opened.
void RedoJournal::Create() {
  TDataEngine& engine = database_.Engine();
  for (const std::string& table : table_names_) {
    files_.push_back(std::make_unique<JournalFile>(engine, database_.Path(), journal_names::TableJournal(table)));
    if (!files_.back()->OpenOrCreate()) {
      files_.pop_back();
      engine.Errors().MapLastOSError();
      engine.Errors().RaiseFileError(CAIRN_WRITEERR, database_.Path() + journal_names::TableJournal(table));
    }
  }
}

// Prepared files are numbered under the first table's journal, however many tables take part, so
// the list of names must not be empty.
std::string RedoJournal::PreparedName(int n) const {
  return journal_names::Prepared(journal_names::TableJournal(table_names_.front()), n);
}

std::string RedoJournal::PreparedPath(int n) const { return database_.Path() + PreparedName(n); }

// Writes the same journal for each table, then plays it back once. Throwing before whole_ is set
// leaves the tables untouched; throwing later leaves the journals for another playback.
void RedoJournal::Run(const std::vector<uint8_t>& journal, LocalTable* open) {
  TDataEngine& engine = database_.Engine();
  const bool durable = database_.Session().ForceBufferFlush;
  for (auto& file : files_) file->Write(journal, {.sync = durable});
  // Syncing a file does not make its new directory entry durable, so the folder is synced too
  // before the change counts as decided.
  if (durable) SyncJournalFolder(engine, database_.Path());
  whole_ = true;
  // Decided: a playback that fails once is tried again before the change is given up to the next
  // process (its steps may run twice).
  const ParsedJournal parsed = ParseJournal(journal);
  for (int attempt = 1;; ++attempt) {
    try {
      TableJournalTarget target(database_, table_names_.front(), open);
      PlayJournal(engine, database_.Path(), parsed, target, {.durable = durable});
      break;
    } catch (const ECairnEngineError&) {
      // The first failure starts over with a fresh target, which opens its files anew; the second
      // closes the journals and reaches the caller.
      if (attempt < 2) continue;
      for (auto& file : files_) file->Close();  // they stay, hot
      throw;
    }
  }
  // Reached only after a complete playback: a journal invalidated earlier could no longer finish a
  // half-made change.
  for (auto& file : files_) {
    RemovePreparedFiles(engine, database_.Path(), file->Name());
    file->Invalidate(durable);
  }
}

FileSwitchLocks::FileSwitchLocks(LocalDatabase& database, const std::vector<std::string>& tableNames) {
  if (database.Locks() == nullptr) return;
  std::vector<std::pair<TDataTableLocks*, std::string>> slots;
  for (const std::string& name : tableNames) {
    if (TDataTableLocks* slot = database.Locks()->GetTableLocks(name)) slots.emplace_back(slot, name);
  }
  // Every caller locks in slot order, whatever order it named the tables in. With slots 7 and 3,
  // two processes both take 3 first, so neither holds one while waiting for the other.
  std::sort(slots.begin(), slots.end(),
            [](const auto& a, const auto& b) { return a.first->SlotNumber() < b.first->SlotNumber(); });
  try {
    for (auto& [slot, name] : slots) {
      // A table named twice shares one slot, which must be locked and later released only once.
      if (std::find(held_.begin(), held_.end(), slot) != held_.end()) continue;
      slot->ReadUnlock();
      slot->WriteLock(false);
      // Recorded before the left journal is ended, so that a failure there releases this slot as
      // well.
      held_.push_back(slot);
      if (TableJournalExists(database.Path(), name)) EndLeftJournal(database, name, slot, nullptr);
    }
  } catch (...) {
    // The destructor does not run for a constructor that throws, so the locks taken so far are
    // given back here.
    for (auto it = held_.rbegin(); it != held_.rend(); ++it) {
      try {
        (*it)->WriteUnlock(false);
      } catch (...) {
      }
    }
    throw;
  }
}

FileSwitchLocks::~FileSwitchLocks() {
  for (auto it = held_.rbegin(); it != held_.rend(); ++it) {
    try {
      (*it)->WriteUnlock(false);
    } catch (...) {
    }
  }
}

void RefuseFilesInUse(LocalDatabase& database, std::string_view tableName, const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    const std::string resolved = ResolveFileName(path);
    if (!platform::FileExists(resolved)) continue;
    // Asking for exclusive access is the test: it fails with a sharing violation while another
    // handle is open on the file. The probe's own handle closes at the end of each pass.
    auto probe = database.Engine().Files().FileSystem().Open(resolved, platform::OpenAccess::kReadOnly,
                                                             platform::ShareAccess::kExclusive);
    if (probe) continue;
    // Other failures to open do not show that the file is in use, so they are not reported here.
    if (platform::LastOSError() == platform::kErrorSharingViolation) {
      database.Engine().Errors().RaiseError(CAIRN_OSEACCES, {.database = database.GetName(), .table = tableName});
    }
  }
}

bool RemoveIdleJournal(LocalDatabase& database, std::string_view tableName, TDataTableLocks* slot) {
  if (database.IsMemory() || database.ReadOnly()) return false;
  // Under the whole region, taken at once or not at all: a writer opens the file by its name
  // under that lock, so none is writing it or about to; nobody waits for a file that harms none.
  if (slot != nullptr && (slot->Has(TDataTableLocks::kReadLocked) || !slot->TryWriteLock())) return false;
  bool removed = false;
  try {
    const std::string name = journal_names::TableJournal(tableName);
    // Looked at only once the lock is held. A journal in any other state stays, because a playback
    // may still need it.
    if (ProbeJournal(database.Path() + name) == JournalState::kIdle) {
      RemovePreparedFiles(database.Engine(), database.Path(), name);
      JournalFile(database.Engine(), database.Path(), name).Remove();
      removed = true;
    }
  } catch (const ECairnEngineError&) {
  }
  // Reached after a swallowed error too, so the lock taken above never outlasts the call.
  if (slot != nullptr) slot->WriteUnlock(false);
  return removed;
}

void EndLeftJournals(LocalDatabase& database) {
  if (database.IsMemory() || database.ReadOnly() || database.Locks() == nullptr) return;
  for (const std::string& table : TablesWithJournalFiles(database.Path())) {
    TDataTableLocks* slot = database.Locks()->GetTableLocks(table);
    // Each table has its own try, so one whose journal cannot be ended does not keep the others
    // from being handled.
    try {
      if (TableJournalLive(database.Path(), table)) EndLeftJournal(database, table, slot, nullptr);
      // What a process that is gone kept for its next flush goes too.
      if (slot != nullptr) RemoveIdleJournal(database, table, slot);
    } catch (const ECairnEngineError&) {
    }
  }
  try {
    RemoveOrphanMasters(database.Engine(), database.Path());
  } catch (const ECairnEngineError&) {
  }
}

void EndLeftJournalsOf(TDataDirectory& database) {
  // Any other kind of database is passed over without an error.
  if (auto* local = dynamic_cast<LocalDatabase*>(&database)) EndLeftJournals(*local);
}

}  // namespace cairn
