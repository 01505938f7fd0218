// The local open table: its data, index and BLOB files, the detection of changes other
// processes made, the read and write brackets, record, table and semaphore locks, the table's
// share of transactions, the flush rules and the password of an encrypted table.
//
// Change detection: every header write adds one to that file's change count, and a flush that
// writes the index or BLOB header rewrites the data header too, so the data header's count
// alone tells whether another process changed the table. A read bracket takes one random byte
// of the table's region in the lock file and then compares the count; a write bracket takes
// the table's transaction byte (outside a transaction) and its whole region.
//
// Inside a transaction nothing is written: flushes only mark headers dirty, record and table
// unlocks are deferred (the operating-system lock stays until commit or rollback), and the
// transaction byte keeps every other writer out while readers go on. A table a restricted
// transaction only reads is held for reading instead (a read hold: other writers out, readers and
// other holders in) and is not in the transaction: nothing of it is written until the hold ends.
//
// Locks of the data file (T = lock top, M = maximum records): record n is byte T - n, the
// table lock is [T - M, T), semaphore s is byte T - M - s. The table lock keeps other writers
// from every record, but the read and write brackets are still taken under it: a reader in
// another process must never see a flush half done.
//
// Index files: one is made afresh only when it is really absent and the table is held
// exclusively; an index that exists but cannot be read is left for repair.
//
// Crash-atomic writes (engine/core/journal, table_journal.h): a disk table that is not temporary
// writes its pages only at the flush that ends a write bracket or a commit (the cache never
// writes a shared table on eviction), and that flush goes through an undo journal: all of it
// reaches the files or, after a failure or a kill, none. A write bracket that ends without its
// flush (a failed write) drops what it changed in the cache, so no later flush writes half a
// change.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/database/data_table.h"
#include "engine/core/database/table_definition.h"
#include "engine/core/engine/engine_file.h"
#include "engine/core/journal/journaled_flush.h"
#include "engine/core/locks/lock_file.h"
#include "engine/core/values/records_bitmap.h"

namespace cairn {

class LocalDatabase;
class LocalSession;
class TDataPassword;

// Which headers a call concerns.
struct TableHeaders {
  bool data = false;
  bool index = false;
  bool blob = false;
};

struct FlushOptions {
  bool trim = false;       // trim each cache afterwards
  TableHeaders headers{};  // write these headers even when no buffer was written
  bool force_os = false;   // flush the written files to the disk (as ForceBufferFlush does)
};

struct DiscardOptions {
  bool trim = false;
  bool reread_headers = false;
  bool reread_index_descriptors = false;
};

// Whether RenameFiles gives the files the table extensions or the backup extensions.
enum class RenameAs : uint8_t { kTable, kBackup };

// How an index backup ends (FinishIndexBackup).
struct IndexBackupEnd {
  bool succeeded = false;  // false copies the backup back over the index file
  bool discard = false;    // delete the backup
};

// Whether VerifyOrRepairHeaders may change the files.
enum class HeaderPass : uint8_t { kVerify, kRepair };
// What it found: true for a header that is sound (or was repaired).
struct HeaderCheck {
  bool data = true;
  bool index = true;
  bool blob = true;
};

class LocalTable final : public TDataTable, private BufferCipher {
 public:
  static constexpr int32_t kSemaphoreCount = 1'024;

  LocalTable(LocalDatabase& database, std::string_view name, std::string_view displayName, bool exclusive,
             bool temporary, bool readOnly);
  ~LocalTable() override;

  LocalDatabase& Database() const { return database_; }
  LocalSession& OwnerSession() const;

  // ---- Open and close (TDataTable), and the files.
  void Open(const TableOpen& open) override;
  void Close(const TableClose& close) override;
  // Makes the three files (the BLOB file with BLOB fields) and leaves the table open; a failure
  // deletes every file it made.
  void CreateFiles(const TableDefinition& definition);
  void DeleteFiles();
  // Renames each existing file to the target folder + newName with the table extensions, or
  // the backup extensions (an existing file of that name is deleted first).
  void RenameFiles(const LocalDatabase& toDatabase, std::string_view newName, RenameAs as);
  // Takes the new name (the files were renamed).
  void Rename(std::string_view name) { SetNames(name, name); }
  void EmptyTable();
  void EmptyIndexFile();
  // Flushes, then copies the index file to the folder + table name + index backup extension.
  void BackupIndexFile(const LocalDatabase& database);
  // When the operation failed, copies the backup back over the index file; then deletes the
  // backup with discard, or moves it into the table's own folder when it lies elsewhere.
  void FinishIndexBackup(const LocalDatabase& database, const IndexBackupEnd& end);
  std::string FilePath(FileKind kind) const;
  // The path of a table's file of one kind in a database's folder.
  static std::string TableFilePath(const LocalDatabase& database, std::string_view tableName, FileKind kind,
                                   bool temporary);
  // The engine file of one kind (open while the table is).
  TEngineFile& EngineFile(FileKind kind);
  // Its size on disk; 0 while it is closed.
  int64_t FileSize(FileKind kind);

  // ---- Change detection and brackets.
  // True when another process changed the table; its headers are then re-read and every
  // cached buffer is dropped.
  bool CheckHeaders();
  // Whether the change counts went from seen to now by the table's last commit alone. Every write
  // of a transaction moves the counts, and its commit writes what this process already holds: a
  // cursor that had seen the counts of just before the commit shows the table as it still is.
  bool MovedOnlyByLastCommit(const std::array<uint32_t, 3>& seen, const std::array<uint32_t, 3>& now) const {
    return commit_moved_counts_ && seen == counts_before_commit_ && now == counts_after_commit_;
  }
  // At the start of a read operation without StrictChangeDetection: one look, no lock. With the
  // lock file's change marks (lock_file.h) the look is a load of the slot's mark: when it still
  // holds what the last ReadLock saw, nobody has taken the table's region since and nothing is
  // read. Without marks it is one read of the data file's change count, compared with the one this
  // process last read or wrote. When the mark or the count moved, the read lock is taken as
  // ReadLock takes it (the headers read again, every cached buffer dropped when another process
  // changed them; the caller's bracket gives the lock back) and the answer is whether they were.
  // A cache hit never looks at the files, so without this an operation whose pages are all cached
  // would show what the table held before another process's write, however long ago. Nothing is
  // looked at where no other writer can have changed the table since this process looked (a lock
  // or the transaction held, held exclusively, read-only files), and a run of reads (a statement,
  // a dataset's fill, a request of the server) looks at its first operation only.
  bool LookForChanges();
  // How many looks LookForChanges has made (the calls that got past the cases above).
  uint64_t LooksForChanges() const { return looks_for_changes_; }
  bool ReadLock();
  void ReadUnlock();
  // How often ReadLock has found the table changed by another process (headers read again, or a
  // left journal played back). A read inside a bracket finds such a change only there (its first
  // disk read takes the lock), so a walk that sees the number stand still over its reads knows
  // that none of them moved the change counts.
  uint64_t ReadLockChanges() const { return read_lock_changes_; }
  bool WriteLock();
  void WriteUnlock();
  // A read run's lock goes back between two of its operations (TDataTable's read runs) at the
  // first operation end after it has served TableMaxReadLockCount disk reads (100 by default) or
  // has been held kReadRunHold (5 ms), whichever comes first; the time is looked at every
  // kReadRunClockEvery operation ends. A writer of another process, which tries again every
  // TableWriteLockWaitTime (3 ms), finds the byte free in the gaps between shares; the run pays the
  // lock, the header check and the journal probe once per share instead of once per disk read.
  static constexpr std::chrono::milliseconds kReadRunHold{5};
  static constexpr int32_t kReadRunClockEvery = 16;
  // Gives the read lock back when only read runs hold it (no operation between its reads): before
  // this process waits for a lock, so that it never waits holding a read byte another process's
  // writer may be waiting for while it waits for ours.
  void GiveBackIdleReadLock();

  // ---- Semaphores 1..1,024: they raise nothing.
  bool LockSemaphore(int32_t semaphore);
  bool UnlockSemaphore(int32_t semaphore);
  void ReleaseSemaphores();
  bool HoldsSemaphores() const {
    int32_t semaphore = 0;
    return semaphores_.NextSetBit(semaphore);
  }

  // ---- Transactions.
  // The table's share of a restricted transaction that writes it: the transaction byte, then the
  // drain of the read holds (lock_file.h); of a whole-database one: the flag of the byte its
  // database took.
  void StartTransaction() override;
  // The table's share of a restricted transaction that only reads it: the read hold, after which
  // no other copy writes it until ReleaseReadHold, while readers and other holders go on. A write
  // bracket on the table meanwhile is refused at once (10227). Raises 10229 when the hold cannot
  // be had within the transaction-lock retries.
  void HoldForReading();
  void ReleaseReadHold();
  // Something of the table waits in the cache to be written: dirty buffers, headers or
  // descriptors.
  bool HasUnwrittenChanges() const;
  // The table's share of a commit on its own: its write lock, WriteTransactionChanges and
  // FinishCommit. A failed commit leaves the table in its transaction with every change still
  // cached and its files as before.
  void Commit(const CommitOptions& options) override;
  void Rollback() override;
  // Writes what a transaction changed in these tables under one journal: all of it or, when it
  // fails, none (the tables keep their changes cached for a retry or a rollback). The caller
  // holds each table's write lock. Temporary tables are written first, without a journal.
  static void WriteTransactionChanges(LocalDatabase& database, const std::vector<LocalTable*>& tables,
                                      const CommitOptions& options);
  // The end of the table's share of a written commit: trims when the transaction ends, drops the
  // deferred unlocks, gives a restricted transaction's byte back.
  void FinishCommit(const CommitOptions& options);
  // What must happen while the table's transaction still keeps every other writer out: a cursor
  // that put off reading the record it stands on reads it then, as it is before anyone else can
  // change it.
  class TransactionEndWatcher {
   public:
    virtual void TransactionEnding() = 0;

   protected:
    ~TransactionEndWatcher() = default;
  };
  // The watcher is told once, as the transaction ends by a commit or a rollback, before its locks
  // go; a watcher that goes away first stops watching. What it raises stays with it.
  void WatchTransactionEnd(TransactionEndWatcher& watcher) { transaction_end_watchers_.push_back(&watcher); }
  void StopWatchingTransactionEnd(TransactionEndWatcher& watcher) { std::erase(transaction_end_watchers_, &watcher); }

  // ---- The journal (table_journal.h).
  // A disk table that is not temporary.
  bool Journaled() const;
  // Adds the table's part to a journaled flush: the files with anything to write, or whose header
  // is asked for, and the data file whenever another one takes part (its header is rewritten with
  // them). A journal a dead process left is ended first, under the write lock the caller holds.
  void AddToFlush(JournaledFlush& flush, const TableHeaders& headers);
  // The writes of a flush: dirty buffers, the headers asked for or changed, dirty descriptors,
  // and the data header whenever another header was written. Which files were written.
  TableHeaders WritePages(const TableHeaders& headers);
  // After a playback changed the files: every cached buffer dropped, headers and descriptors
  // read again.
  void ReloadAfterJournal();

  // ---- Buffers.
  void FlushBuffers(const FlushOptions& options = {});
  void MarkHeadersDirty(const TableHeaders& headers);
  void DiscardBuffers(const DiscardOptions& options = {});
  void FlushOSBuffers();

  // ---- Header passes over the three files (the BLOB file only with BLOB fields; the index
  // file's check is skipped when it was made afresh at open).
  void ReadHeaders();
  void ValidateHeaders();
  HeaderCheck VerifyOrRepairHeaders(const HeaderLog& log, HeaderPass pass);
  // Alter table: new header values, with the check value of the password when encrypted.
  void SetHeaderInfo(TableHeaderInfo info, bool encrypted, std::string_view password);

  // ---- Passwords.
  // Finds a session password that fits the check value, asking the application while it
  // answers true; raises 10498 when none fits.
  void CheckPassword(const MD5Digest& check);
  // The check value of the password text (asked for like CheckPassword; 10498 otherwise).
  MD5Digest SetPasswordText(std::string_view text);
  std::string GetPassword() const;

  // ---- State.
  // The index file was absent at open and was made afresh, empty: the opener rebuilds the
  // indexes. A shared open returns holding the table's write lock for that, so nobody else reads
  // the new file before; the opener's WriteUnlock (or the close) gives the lock back.
  bool IndexRecreated() const { return index_recreated_; }
  // Said by the opener once the indexes are rebuilt in a file made afresh at open. A table closed
  // before that deletes the file again, so the next open makes it anew.
  void MarkIndexesRebuilt() { index_unbuilt_ = false; }
  TDataTableLocks* LockSlot() const { return slot_; }

  // ---- BufferedTable.
  const BufferCipher* Cipher() const override;
  bool AcceptPassword(const MD5Digest& check_value) override;
  bool AcceptPasswordThatFits(const std::function<bool(const BufferCipher&)>& fits, MD5Digest& check_value) override;
  // Inside a cursor's read bracket, before a buffer is read from the disk: takes the table read
  // lock (kept until the bracket ends, so no writer of another process can change what the
  // bracket reads) and answers true when another process changed the table since this process
  // last looked (headers re-read, every cached buffer dropped: the reader starts over). Outside
  // brackets, on an exclusive table and on read-only files: false, no lock.
  bool ReadLockTableCheck() override;
  // Only an exclusive table outside a transaction whose files take no journal (in memory, or
  // temporary): nobody else sees them, and a kill loses them whole. A journaled table's pages
  // reach its files only through the journaled flush, so a kill part-way through a change never
  // leaves pages on disk that its headers do not count; its cache grows until that flush.
  bool EvictionMayWrite() const override { return exclusive_ && !in_transaction_ && !Journaled(); }
  // A table that takes a journal keeps what its files hold for the buffers it reads and writes
  // where a flush can follow: opened exclusively, in a transaction, under the write lock or the
  // transaction byte (no other writer can change the files then). Plain reads keep none (the
  // journal reads what it misses from the file).
  bool KeepsDiskImages() const override;
  bool KeepsGrownCache() const override { return commit_keeps_transaction_; }

 private:
  // Tells the transaction's end to its watchers and forgets them.
  void TellTransactionEnding();
  bool RunShareSpent() override;
  bool AcquireRecordLock(int32_t record, RecordByte byte) override;
  bool ReleaseRecordLock(int32_t record) override;
  void ReleaseRecordLocks(std::span<const int32_t> records) override;
  bool CoverRecordLocks(std::span<const int32_t> records) override;
  void UncoverRecordLocks() override;
  bool AcquireTableLock() override;
  bool ReleaseTableLock() override;
  void Encipher(uint8_t* data, size_t size) const override;
  void Decipher(uint8_t* data, size_t size) const override;
  void SetFileNames();
  // Opens the three files (the BLOB file with BLOB fields) and takes their read-only state.
  // recreate: an absent index file is made afresh (exclusive open, or the write lock held).
  // With mend_headers (the open of a repair or verification) the data file mends the header items
  // it can derive, with the index and BLOB files' headers and sizes as witnesses.
  void OpenFiles(bool recreate_index, bool mend_headers = false);
  void OpenIndexFile(bool recreate);
  // Raises 10241 while anyone else, in this process or another, has the data file open.
  void RefuseDataFileInUse();
  // Closes and deletes the index file made afresh at open that nobody rebuilt the indexes in.
  void DropUnbuiltIndexFile();
  // The new table's files, written whole at the names the file objects hold; the data header's
  // change count goes on from replacedCount (0 for a table that replaces none).
  void WriteNewFiles(const TableDefinition& definition, uint32_t replacedCount);
  // CreateFiles, RenameFiles of a table that takes a journal.
  void CreateFilesAtomically(const TableDefinition& definition);
  void RenameFilesAtomically(const std::string& newName, bool asBackup);
  void CloseFiles();
  bool TryLockDataRange(int64_t start, int64_t length);
  // The range with the session's retry rule, waiting only while another holder's lock is in the
  // way: any other failure of the lock call ends the attempts at once.
  bool LockDataRange(int64_t start, int64_t length, const RetryWaits& waits = {});
  bool UnlockDataRange(int64_t start, int64_t length);
  // Ends the table's journal when a dead process left one (or when this process's playback of
  // its own failed); slot: where the write lock for the playback comes from. True when the files
  // changed.
  bool EndLeftJournalIfAny(TDataTableLocks* slot);
  // Whether the table's journal file is live now (a dead process's, or this one's own whose
  // playback failed).
  bool LeftJournalLive();
  // At close: the journal file this table kept between its flushes goes, when nobody else holds
  // the table's lock (table_journal.h, RemoveIdleJournal).
  void RemoveKeptJournal();
  // The flush of a table that takes no journal, with its syncs.
  void WritePlainly(const TableHeaders& headers, bool durable);
  void TrimCaches();
  // Empties the files named (the table's header areas stay), through a redo journal.
  void EmptyFiles(const TableHeaders& files);
  // What a write bracket changed without flushing it goes: the cache holds no half change.
  void DropUnflushedChanges();

  LocalDatabase& database_;
  bool asked_read_only_ = false;
  TDataTableLocks* slot_ = nullptr;
  TRecordsBitmap semaphores_;
  TEngineFile data_disk_;
  TEngineFile index_disk_;
  TEngineFile blob_disk_;
  bool index_recreated_ = false;
  bool index_unbuilt_ = false;  // made afresh at this open, no indexes rebuilt in it yet
  std::unique_ptr<TDataPassword> password_;
  bool has_password_ = false;
  // This process's own playback failed: the journal is hot and checked at the next bracket.
  bool journal_pending_ = false;
  // Looks at the journal's header in every bracket through a kept descriptor (made on first use).
  std::unique_ptr<JournalProbe> journal_probe_;
  // A flush of this table went through the journal since it was opened: its file is kept.
  bool journal_kept_ = false;
  // The transaction looked for a dead process's journal once it held the transaction byte: until
  // it ends no other writer can leave one, so its commits need not look again.
  bool journal_checked_in_transaction_ = false;
  // The change counts just before and just after the last commit that wrote the table.
  std::array<uint32_t, 3> counts_before_commit_{};
  std::array<uint32_t, 3> counts_after_commit_{};
  bool commit_moved_counts_ = false;
  // Told, and forgotten, as the transaction ends (TellTransactionEnding).
  std::vector<TransactionEndWatcher*> transaction_end_watchers_;
  uint64_t read_lock_changes_ = 0;
  // The read run (TDataTable::ReadRunSerial) whose first operation looked for changes.
  uint64_t looked_in_run_ = 0;
  uint64_t looks_for_changes_ = 0;
  // The slot's change mark as read before the last look at the headers under the read lock;
  // nothing before the first, or without marks.
  std::optional<uint64_t> seen_mark_;
  // Set while a commit that keeps the transaction going writes the table (KeepsGrownCache).
  bool commit_keeps_transaction_ = false;
  LockLayout offsets_;
  // The byte ranges the cover of the record locks holds (CoverRecordLocks): the gaps it took and
  // the record bytes it was built around, by first byte.
  struct HeldRange {
    int64_t start = 0;
    int64_t length = 0;
  };
  std::vector<HeldRange> cover_;
  // The read lock's share in a read run: disk reads and operation ends since it was taken, and when.
  int32_t reads_under_lock_ = 0;
  int32_t operations_under_lock_ = 0;
  std::chrono::steady_clock::time_point read_locked_at_{};
};

}  // namespace cairn
