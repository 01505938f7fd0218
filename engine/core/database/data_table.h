// The open table that all cursors of one database object share: what a local and a remote table
// both keep (names, open state and flags, transaction flag, the bookkeeping of the
// record and table locks this table object holds, and the data, index and BLOB file objects with
// the table's headers and descriptors), and the operations whose forms differ. LocalTable
// (local_table.h) opens the files, takes the byte-range locks and writes; RemoteTable
// (engine/core/remote) has no files and no locks: the server holds them, and its file objects
// hold the headers and descriptors the server sent.
//
// Record and table locks: this object keeps which records and whether the table it holds
// locked, and which unlocks inside a transaction wait for its end. The operating-system side of
// each lock is the implementation's (Acquire/Release below).
//
// Escalation: the system keeps a file's byte locks in one list that every lock request walks, so
// a transaction that locks thousands of records one by one pays the square of their number. Once
// a transaction holds kRecordLockEscalation record locks on the table, the implementation covers
// the rest of the table lock's range around the bytes it holds (CoverRecordLocks): from then on
// every record byte is held, another process meets a locked record (10258) or a locked table
// (10241) wherever it tries, and further record locks take no byte of their own. The bookkeeping
// stays per record, so cursors of this table object still exclude each other record by record and
// LockTable still refuses while any record is held. The cover goes back (UncoverRecordLocks) when
// the last record lock is given up, at the latest when the transaction ends. When another process
// holds a record byte the cover is refused, nothing changes, and it is tried again after as many
// locks more.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>

#include "engine/core/cache/buffer_engine_table.h"
#include "engine/core/database/data_directory.h"
#include "engine/core/formats/blob_file.h"
#include "engine/core/formats/data_file.h"
#include "engine/core/formats/index_file.h"

namespace cairn {

// How a table use was taken: its handle closes the table the same way.
struct TableUse {
  bool no_use_count = false;      // a table already open is used unchanged (no use, no cursor counted)
  bool source_cursor = false;     // an SQL source table
  bool statement_result = false;  // the result of an SQL statement
  // A use counts unless exactly one of source_cursor and statement_result is set.
  bool Counted() const { return source_cursor == statement_result; }
};

// What the holder of a table use chooses when it gives the use back.
struct TableRelease {
  bool discard_temporary = false;  // an exclusive temporary table drops its buffers instead of writing them
};

// How OpenTable opens a table besides its name.
struct TableOpenOptions {
  std::string_view display_name{};  // the name messages use; the table name when empty
  bool validate = true;             // check the headers on open
  bool temporary_files = false;     // the files carry the temporary extensions
  bool exclusive = false;
  TableUse use{};
};

// How its database opens or closes a table object.
struct TableOpen {
  bool validate = true;
};
struct TableClose {
  bool discard_temporary = false;  // an exclusive temporary table drops its buffers instead of writing them
};

// Which of the held record and table locks ReleaseLocks gives up.
enum class HeldLocks : uint8_t {
  kDeferred,  // only those whose unlock waited for the end of a transaction
  kAll,
};

class TDataTable : public EngineBufferedTable {
 public:
  ~TDataTable() override;
  TDataTable(const TDataTable&) = delete;
  TDataTable& operator=(const TDataTable&) = delete;

  // ---- Names.
  // The table name: the file name without folder or extension.
  const std::string& TableName() const { return table_name_; }
  // The name the caller gave; may be empty.
  const std::string& DisplayName() const { return display_name_; }
  // What messages call the table: the display name, or the table name when that is empty.
  std::string GetName() const { return display_name_.empty() ? table_name_ : display_name_; }
  // What messages call its database.
  std::string GetDatabaseName() const { return directory_.GetName(); }
  // The database the table belongs to (a local table gives it as its LocalDatabase).
  TDataDirectory& Database() const { return directory_; }
  TDataSession& Session() const { return directory_.Session(); }

  // ---- State.
  bool IsOpen() const { return open_; }
  bool IsExclusive() const { return exclusive_; }
  bool IsTemporary() const { return temporary_; }
  bool IsReadOnly() const { return read_only_; }
  // A file carries the operating system's read-only attribute.
  bool AttributeReadOnly() const { return attribute_read_only_; }
  // Nobody but this table object can change the table: it is held exclusively, or its files are
  // read-only media. It then takes no locks, and its cursors look for no changes of others.
  bool Unshared() const { return exclusive_ || attribute_read_only_; }
  bool IsInTransaction() const { return in_transaction_; }
  // A transaction of its database holds the table for reading only (LocalTable::HoldForReading).
  bool IsHeldForReading() const { return held_for_reading_; }
  bool HasBlobFields() const { return data_file_->GetBlobFieldCount() > 0; }

  // ---- What the table's headers and descriptors say (the table must be open).
  // Records: those that exist, and the record slots (deleted ones too).
  int32_t RecordCount() const { return data_file_->GetRecordCount(); }
  int32_t RecordSlots() const { return data_file_->GetBufferCount(); }
  // Header values.
  int32_t LocaleID() const { return data_file_->GetLocaleID(); }
  int32_t RecordSize() const { return data_file_->GetRecordSize(); }
  int32_t LastAutoInc() const { return data_file_->GetLastAutoInc(); }
  int32_t LastRecordID() const { return data_file_->GetLastRecordID(); }
  int32_t BlobBlockSize() const { return data_file_->GetBlobBlockSize(); }
  // The records worth reading ahead at once.
  int32_t ReadAheadLimit() const { return data_file_->GetReadAheadLimit(); }
  // The records a walk names ahead of it at a miss: as many as the records cache holds. The read
  // takes a batch of up to ReadAheadLimit of them and keeps the others its reads cover (ReadAhead).
  int32_t LookAheadLimit() const { return static_cast<int32_t>(data_file_->LookAheadRoom()); }
  // Field descriptors: 1..FieldCount, -1 the RecordID and -2 the RecordHash; nullptr otherwise.
  int32_t FieldCount() const { return data_file_->GetFieldCount(); }
  int32_t BlobFieldCount() const { return data_file_->GetBlobFieldCount(); }
  const FieldDescriptor* FieldDescriptorAt(int32_t n) const { return data_file_->GetFieldDescriptor(n); }
  // Fields 1..FieldCount in order.
  std::span<const FieldDescriptor> FieldDescriptors() const { return data_file_->FieldDescriptors(); }
  // Index descriptors: 0 the primary, 1..IndexCount the secondaries, and the full-text slot.
  int32_t IndexCount() const { return index_file_->GetIndexCount(); }
  const IndexDescriptor& IndexDescriptorAt(int32_t n) const { return index_file_->GetIndexDescriptor(n); }
  bool IndexExists(std::string_view name) const { return index_file_->IndexExists(name); }
  bool IsDefaultPrimaryIndex() const { return index_file_->IsDefaultPrimaryIndex(); }
  // Header counters a write moves on: the last auto-increment value and the last RecordID rise to
  // a value written (they never fall), and each new BLOB takes the next BLOB id.
  void RaiseLastAutoInc(int32_t value);
  void RaiseLastRecordID(int32_t id);
  int32_t NextBlobID() { return data_file_->NextBlobID(); }
  // The change counts of the data, index and BLOB files, in that order (0 for a file that is not
  // open): each header write moves its file's count on.
  // Inline: every write asks twice.
  std::array<uint32_t, 3> ChangeCounts() const {
    // By each file's own type: the counts are read where they lie.
    const auto count = [](const auto& file) { return file.IsOpen() ? file.GetChangeCount() : 0u; };
    return {data_file_->GetChangeCount(), count(*index_file_), HasBlobFields() ? count(*blob_file_) : 0u};
  }

  // ---- The file objects, for what works on the formats themselves (tree walks, table scans,
  // index builds, repair, restructuring): headers, descriptors and (local) the cached buffers.
  TDataFile& DataFile() { return *data_file_; }
  const TDataFile& DataFile() const { return *data_file_; }
  TIndexFile& IndexFile() { return *index_file_; }
  const TIndexFile& IndexFile() const { return *index_file_; }
  TBlobFile& BlobFile() { return *blob_file_; }
  const TBlobFile& BlobFile() const { return *blob_file_; }

  // ---- Open and close, by the database, whose table registry counts the uses and decides when
  // a table closes (table_registry.h). Open on an open table and Close on a closed one do nothing;
  // a failed open leaves the table closed.
  virtual void Open(const TableOpen& open) = 0;
  virtual void Close(const TableClose& close) = 0;
  // A closed table object takes the flags of its next open.
  void SetExclusive(bool on) { exclusive_ = on; }
  void SetTemporary(bool on) { temporary_ = on; }

  // ---- Record and table locks.
  // False (nothing done) under the table lock; 10258 for record 0, a record past the engine's
  // limit or one already locked here; true when the table changed meanwhile.
  bool LockRecord(int32_t record);
  // Inside a transaction the lock stays held until its end; 10242 for a record not locked here.
  void UnlockRecord(int32_t record);
  // The records, then the table lock. The records go in one release (ReleaseRecordLocks), from
  // the highest number down: record n's byte lies below record n - 1's, and the system keeps a
  // holder's byte locks sorted by offset, so where they go one by one each finds its lock at the
  // head of the list, where ascending order would walk every lock still held (a commit of
  // thousands of changed records).
  void ReleaseLocks(HeldLocks which);
  // 10241 when the table lock or any record lock is held here; true when the table changed.
  bool LockTable();
  void UnlockTable();
  bool IsRecordLocked(int32_t record) const { return locked_records_.contains(record); }
  // Any record lock held here, one whose unlock waits for the end of the transaction included.
  bool HoldsRecordLocks() const { return !locked_records_.empty() || !deferred_unlocks_.empty(); }
  bool TableLocked() const { return table_locked_; }
  // The record locks a transaction holds on one table before they are covered by one range.
  static constexpr size_t kRecordLockEscalation = 128;
  // Every record byte is held through the cover (escalation, above).
  bool RecordLocksCovered() const { return covered_; }

  // ---- The table's share of its database's transactions.
  virtual void StartTransaction() = 0;
  virtual void Commit(const CommitOptions& options) = 0;
  virtual void Rollback() = 0;

  // ---- BufferedTable.
  std::string ErrorTableName() const override { return GetName(); }
  std::string ErrorDatabaseName() const override { return GetDatabaseName(); }
  bool InTransaction() const override { return in_transaction_; }
  bool OpenedExclusive() const override { return exclusive_; }
  bool HeaderWritten() const override { return header_written_; }
  void SetHeaderWritten() override { header_written_ = true; }
  bool StrictChangeDetection() const override { return Session().StrictChangeDetection; }
  bool ForceBufferFlush() const override { return Session().ForceBufferFlush; }
  // A remote table has no files to read: nothing to check.
  bool ReadLockTableCheck() override { return false; }

  // ---- The cursors' read brackets. They nest, across the cursors of this table object as well:
  // the table read lock that a bracket takes (at its start under StrictChangeDetection, else at
  // its first buffer read from the disk) is given back only when the outermost bracket ends, so an
  // inner bracket (the full-text parameters that a read loads) never drops a lock an outer one
  // relies on.
  void BeginReadBracket() { ++read_brackets_; }
  // True when the caller is to give the read lock back: this ended the outermost bracket, or it
  // ended an operation inside a read run whose lock has served its share (RunShareSpent).
  bool EndReadBracket() {
    if (read_brackets_ > 0) --read_brackets_;
    if (read_brackets_ == 0) return true;
    return read_brackets_ == read_runs_ && RunShareSpent();
  }
  bool InReadBracket() const { return read_brackets_ > 0; }

  // ---- Read runs: a statement or a dataset's fill holds one bracket over many operations, so
  // that the read lock its first disk read takes serves the disk reads of the operations after it
  // too, instead of each miss taking, checking and giving back a lock of its own. The run's
  // bracket is the outermost; between two operations (no other bracket open) the lock goes back
  // once it has served its share, and the next disk read takes it again.
  void BeginReadRun() {
    if (read_runs_++ == 0) ++read_run_serial_;
    ++read_brackets_;
  }
  // As EndReadBracket, for the run's own bracket.
  bool EndReadRun() {
    if (read_runs_ > 0) --read_runs_;
    return EndReadBracket();
  }
  // Only runs are open: no operation is between its reads, so the lock may go back.
  bool ReadRunIdle() const { return read_runs_ > 0 && read_brackets_ == read_runs_; }
  // Names the runs open now: it changes whenever a run begins while none was open; 0 while none is.
  uint64_t ReadRunSerial() const { return read_runs_ > 0 ? read_run_serial_ : 0; }

 protected:
  TDataTable(TDataDirectory& directory, std::string_view name, std::string_view displayName, bool exclusive,
             bool temporary, bool readOnly);

  [[noreturn]] void Raise(uint16_t code) const;
  // Between two operations of a read run: whether the read lock has served its share and goes back.
  virtual bool RunShareSpent() { return false; }
  void SetNames(std::string_view name, std::string_view displayName);

  // The holder's side of the locks. A local table takes and releases the byte ranges of its
  // data file; a remote table holds nothing itself.
  // Takes record's lock (10258 when it cannot); true when the table changed meanwhile. With
  // RecordByte::kCovered the cover already holds the byte: only the change check runs.
  enum class RecordByte : uint8_t { kTake, kCovered };
  virtual bool AcquireRecordLock(int32_t record, RecordByte byte) = 0;
  // False when the release failed.
  virtual bool ReleaseRecordLock(int32_t record) = 0;
  // Several records' locks, in the order given; an implementation may give them back together.
  // By default one by one.
  virtual void ReleaseRecordLocks(std::span<const int32_t> records);
  // Takes what the table lock's range holds besides the bytes of records (ascending), whose locks
  // this table holds; false, with nothing taken, when anyone else holds a byte of it. An
  // implementation that cannot cover answers false.
  virtual bool CoverRecordLocks(std::span<const int32_t> records) = 0;
  // Gives back the cover and the bytes of the records it was built around.
  virtual void UncoverRecordLocks() = 0;
  // Takes the table lock (10241 when it cannot); true when the table changed meanwhile.
  virtual bool AcquireTableLock() = 0;
  virtual bool ReleaseTableLock() = 0;

  bool open_ = false;
  bool exclusive_ = false;
  bool read_only_ = false;
  bool attribute_read_only_ = false;
  bool temporary_ = false;
  bool in_transaction_ = false;
  bool held_for_reading_ = false;
  bool header_written_ = false;
  std::unique_ptr<TDataFile> data_file_;
  std::unique_ptr<TIndexFile> index_file_;
  std::unique_ptr<TBlobFile> blob_file_;

 private:
  // Escalation steps: cover when a transaction holds enough record locks; uncover once none is held.
  void CoverIfMany();
  void UncoverIfNoneHeld();

  TDataDirectory& directory_;
  std::string table_name_;
  std::string display_name_;
  // The record locks held here, and those whose unlock waits for the end of the transaction: a
  // change of thousands of rows looks each up several times per row, so they are hashed, and the
  // end of a transaction (or a cover) puts only the locks it took in order.
  std::unordered_set<int32_t> locked_records_;
  std::unordered_set<int32_t> deferred_unlocks_;
  // Escalation: the cover is held; the held count at which the next attempt to cover is made.
  bool covered_ = false;
  size_t next_cover_at_ = kRecordLockEscalation;
  bool table_locked_ = false;
  bool deferred_table_unlock_ = false;
  int32_t read_brackets_ = 0;
  int32_t read_runs_ = 0;
  uint64_t read_run_serial_ = 0;
};

}  // namespace cairn
