// The journal of local tables (engine/core/journal) as the database layer uses it: which tables
// take one, the files a playback reaches, and the ending of a journal a dead process left, under
// the table's write lock.
//
// Where journals are checked (every check is one look at the journal file's header; the file is
// kept between flushes, so only its header tells a live journal):
//  - opening a table, under its read lock, before its files are opened;
//  - every read bracket (a writer flushes pages before the data header, so a dead one can leave
//    pages half written under a change count that stands still);
//  - a write bracket that took the transaction byte, and the start of a transaction: from then on
//    no other writer can leave a journal for the table until the bracket or transaction ends;
//  - opening a database: every journal of its folder, and masters without children.
// A table's kept journal file goes when the table that wrote it closes and when a database is
// opened, each time only when the table's write lock can be had at once (RemoveIdleJournal);
// one left behind is not live, and every reader passes over it.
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
#include "engine/core/journal/journal_file.h"
#include "engine/core/journal/journal_playback.h"
#include "engine/core/locks/lock_file.h"

namespace cairn {

class LocalDatabase;
class TDataDirectory;
class LocalTable;

// The files of one table for a playback: the open table's own files where it has them open, else
// files opened (or, for a copy, made) by path for the length of the playback.
class TableJournalTarget : public JournalTarget {
 public:
  // open: the table object when it is open, else null.
  TableJournalTarget(LocalDatabase& database, std::string tableName, LocalTable* open);
  ~TableJournalTarget() override;

  BlockFile* TableFile(FileKind kind, std::string_view createAs) override;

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

// A redo journal (journal_format.h) of a change to one or more tables, from its first file to its
// end. Each table named gets its own journal file with the same contents, so that whichever table
// is opened next finds the change and finishes it. The caller holds the tables' write locks (or
// the table exclusively) and has ended what dead processes left.
class RedoJournal {
 public:
  RedoJournal(LocalDatabase& database, std::vector<std::string> tableNames);
  // A change that did not get as far as whole journals goes, with the files it prepared.
  ~RedoJournal();
  RedoJournal(const RedoJournal&) = delete;
  RedoJournal& operator=(const RedoJournal&) = delete;

  // Makes the journal files exclusively (9218 when one is taken): from now on the names of the
  // files the change prepares are its own.
  void Create();
  // The n-th file the change prepares (0 data, 1 index, 2 BLOB), beside the first table's journal.
  std::string PreparedName(int n) const;
  std::string PreparedPath(int n) const;
  // Writes the journals whole (durable: synced, then the folder), plays them onto the tables'
  // files (open: the table whose open files the entries change, else null) and ends them. Before
  // the journals are whole nothing of the tables has changed; after, a playback that fails twice
  // leaves them for the next process to finish.
  void Run(const std::vector<uint8_t>& journal, LocalTable* open);

 private:
  LocalDatabase& database_;
  std::vector<std::string> table_names_;
  std::vector<std::unique_ptr<JournalFile>> files_;
  bool whole_ = false;
};

// The write locks of the tables whose files a change switches (create, rename, delete): the
// region of each table's slot, taken in ascending slot order so two switches never wait for each
// other in a circle, and held to the end. Openers take a table's read lock before they open a
// file of it, so none opens a file half switched. What dead processes left for these tables is
// ended first. Nothing is locked without a lock file.
class FileSwitchLocks {
 public:
  FileSwitchLocks(LocalDatabase& database, const std::vector<std::string>& tableNames);
  ~FileSwitchLocks();
  FileSwitchLocks(const FileSwitchLocks&) = delete;
  FileSwitchLocks& operator=(const FileSwitchLocks&) = delete;

 private:
  std::vector<TDataTableLocks*> held_;
};

// Raises 11013 with the table's name when anyone, in this process or another, has one of the
// files open: a switch must not pull a file from under its user.
void RefuseFilesInUse(LocalDatabase& database, std::string_view tableName, const std::vector<std::string>& paths);

// Removes the table's kept journal file when its header is not live, with what a redo journal of
// it prepared: under the table's write lock taken in one attempt (slot; null for a table open
// exclusively), so it never waits and never pulls the file from a writer. True when it went.
bool RemoveIdleJournal(LocalDatabase& database, std::string_view tableName, TDataTableLocks* slot);

// Ends every journal a dead process left in the database's folder, removes the kept journal
// files nobody writes now and masters without live children (opening a database). Failures are left for the tables' own
// opens, which raise them.
void EndLeftJournals(LocalDatabase& database);
// The same for a caller that sees the database through its interface: nothing for a database that
// is no folder of a local session.
void EndLeftJournalsOf(TDataDirectory& database);

}  // namespace cairn
