// The journal of local tables (where it is checked, and why that is enough: table_journal.h).
#include "engine/core/database/table_journal.h"

#include "engine/core/database/local_database.h"
#include "engine/core/database/local_table.h"
#include "engine/core/journal/journal_file.h"

namespace cairn {

TableJournalTarget::TableJournalTarget(LocalDatabase& database, std::string tableName, LocalTable* open)
    : database_(database), table_name_(std::move(tableName)), open_(open) {}

TableJournalTarget::~TableJournalTarget() = default;

BlockFile* TableJournalTarget::TableFile(FileKind kind, bool create) {
  std::unique_ptr<EngineBlockFile>& file = files_[static_cast<int>(kind)];
  if (file) return file.get();
  if (open_ != nullptr && open_->EngineFile(kind).IsOpen) {
    file = std::make_unique<EngineBlockFile>(open_->EngineFile(kind));
    return file.get();
  }
  auto disk = std::make_unique<TEngineFile>(&database_.Engine());
  disk->FileName = LocalTable::TableFilePath(database_, table_name_, kind, false);
  if (disk->Exists()) {
    disk->Open();
  } else if (create) {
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
  auto give_back = [&] {
    if (had_write) return;
    slot->WriteUnlock(false);
    if (had_read) slot->ReadLock();
  };
  if (!had_write) {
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
    try {
      give_back();
    } catch (...) {
    }
    throw;
  }
  give_back();
  if (open != nullptr && outcome == JournalOutcome::kPlayed) open->ReloadAfterJournal();
  return outcome;
}

void RunRedoJournal(LocalDatabase& database, const std::vector<std::string>& tableNames, LocalTable* open,
                    const std::vector<uint8_t>& journal) {
  TDataEngine& engine = database.Engine();
  const bool durable = database.Session().ForceBufferFlush;
  std::vector<std::unique_ptr<JournalFile>> files;
  bool whole = false;
  try {
    for (const std::string& table : tableNames) {
      files.push_back(std::make_unique<JournalFile>(engine, database.Path(), journal_names::TableJournal(table)));
      if (!files.back()->Create()) {
        files.pop_back();
        engine.Errors().MapLastOSError();
        engine.Errors().RaiseFileError(CAIRN_WRITEERR, database.Path() + journal_names::TableJournal(table));
      }
    }
    for (auto& file : files) file->Write(journal, {.sync = durable});
    if (durable) SyncJournalFolder(engine, database.Path());
    whole = true;
    // Decided: a playback that fails once is tried again before the change is given up to the
    // next process (its steps may run twice).
    const ParsedJournal parsed = ParseJournal(journal);
    for (int attempt = 1;; ++attempt) {
      try {
        TableJournalTarget target(database, tableNames.front(), open);
        PlayJournal(engine, database.Path(), parsed, target, {.durable = durable});
        break;
      } catch (const ECairnEngineError&) {
        if (attempt == 2) throw;
      }
    }
    for (auto& file : files) file->Invalidate(durable);
  } catch (...) {
    // Not yet whole: nothing changed, the journals go. Whole: they stay for the next process.
    for (auto& file : files) {
      try {
        if (whole) {
          file->Close();
        } else {
          file->Remove();
        }
      } catch (...) {
      }
    }
    throw;
  }
}

void EndLeftJournals(LocalDatabase& database) {
  if (database.IsMemory() || database.ReadOnly() || database.Locks() == nullptr) return;
  for (const std::string& table : TablesWithJournals(database.Path())) {
    try {
      EndLeftJournal(database, table, database.Locks()->GetTableLocks(table), nullptr);
    } catch (const ECairnEngineError&) {
    }
  }
  try {
    RemoveOrphanMasters(database.Engine(), database.Path());
  } catch (const ECairnEngineError&) {
  }
}

}  // namespace cairn
