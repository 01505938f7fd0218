// The journal of local tables (engine/core/journal) as the database layer uses it: which tables
// take one, the files a playback reaches, and the ending of a journal a dead process left, under
// the table's write lock.
//
// Where journals are checked (every check is one probe of the folder):
//  - opening a table, under its read lock, before its files are opened;
//  - a read bracket whose change count moved (a dead writer changes the data header first of all,
//    so a table whose count stands still holds nothing of a half-done flush);
//  - a write bracket that took the transaction byte, and the start of a transaction: from then on
//    no other writer can leave a journal for the table until the bracket or transaction ends;
//  - opening a database: every journal of its folder, and masters without children.
// A live writer holds the region of every table it is flushing and keeps its journal open with
// the exclusive share mode, so a reader that holds a read byte, or anyone who can take the
// journal over, knows its writer is gone. The playback itself runs under the table's whole region
// (its write lock), so no reader sees it half done.
//
// In-memory and temporary tables take no journal: nothing of them outlives the process.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/cache/buffer_engine_file.h"
#include "engine/core/engine/engine_file.h"
#include "engine/core/journal/journal_playback.h"
#include "engine/core/locks/lock_file.h"

namespace cairn {

class LocalDatabase;
class LocalTable;

// The files of one table for a playback: the open table's own files where it has them open, else
// files opened (or, for a copy, made) by path for the length of the playback.
class TableJournalTarget : public JournalTarget {
 public:
  // open: the table object when it is open, else null.
  TableJournalTarget(LocalDatabase& database, std::string tableName, LocalTable* open);
  ~TableJournalTarget() override;

  BlockFile* TableFile(FileKind kind, bool create) override;

 private:
  LocalDatabase& database_;
  std::string table_name_;
  LocalTable* open_;
  std::unique_ptr<EngineBlockFile> files_[3];
};

// Ends the journal a dead process left for the table, when there is one: takes the table's write
// lock (the region of its slot) for the playback unless the caller holds it, and gives it back as
// it found it (a read byte taken again when the caller held one). Nothing to do without a slot
// (a folder without a lock file is read-only). What was done; an open table is reloaded when its
// files changed.
JournalOutcome EndLeftJournal(LocalDatabase& database, std::string_view tableName, TDataTableLocks* slot,
                              LocalTable* open);

// Runs a redo journal (journal_format.h) of one or more tables: the journal of each table named
// is made with the same contents and written whole (durable: synced, then the folder); then it is
// played onto the tables' files (open: the table object whose files it changes while they are
// open, else null) and ended. Before every journal is whole nothing of the tables has changed;
// after, a playback that fails twice leaves the journals for the next process to finish. The
// caller holds the tables' write locks (or the table exclusively) and has ended what dead processes left.
void RunRedoJournal(LocalDatabase& database, const std::vector<std::string>& tableNames, LocalTable* open,
                    const std::vector<uint8_t>& journal);

// Ends every journal a dead process left in the database's folder and removes masters without
// children (opening a database). Failures are left for the tables' own opens, which raise them.
void EndLeftJournals(LocalDatabase& database);

}  // namespace cairn
