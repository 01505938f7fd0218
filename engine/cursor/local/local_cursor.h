// The local table cursor: it works on the files of a table of its LocalDatabase, through the table
// handle it holds while it is open.
//
// Everything that exists only while the cursor is open, the parts below and the table handle with
// them, lives in one open state (OpenState) that Open makes and Close drops whole; the cursor
// itself keeps only what outlives an opening (names, options, flags, hooks).
//
// Parts, each with one job:
//   the record order    physical order, an index's order or its filtered-key list, which keeps the
//                       position (and an index's range) (record_order.h)
//   the view            the records it shows: range and filter bitmaps (CursorView)
//   full-text params    loaded once, written at Close when changed (text_index_params.h)
//   the edit            EditRecord (the record as an edit began) and NewRecord (the image a write
//                       builds)
//   the record writer   what a write changes in the files: keys of every index, record slots,
//                       BLOB chains, full-text words, the record hash, the undo of the write and
//                       its locks (record_writer.h); the cursor adds the hooks, the checks of its
//                       edit and its position around it
//   open BLOBs          the in-memory values of the BLOBs opened in record buffers
// The implementation is split along the same seams: lifecycle, change detection and brackets here
// (local_cursor.cpp), choosing the index and moving (cursor_navigation.cpp), reading forwards and
// backwards, record numbers, bookmarks and positioning on another cursor (cursor_reading.cpp),
// keys, searches and ranges (cursor_search.cpp), record values: defaults, constraints,
// auto-increment, RecordID and RecordHash, field data (cursor_record_values.cpp), the writes
// (cursor_writes.cpp), BLOBs (cursor_blobs.cpp), full-text words and searches
// (cursor_text_index.cpp), filters: making, activating and building the filtered-key list
// (cursor_filters.cpp) and their bitmaps from indexes (filter_bitmaps.cpp). The whole-table
// operations are the local database kind's (LocalTableOperations, local_table_operations.h), which
// the cursor hands out to the interface's one-line hand-overs. The few that work on the cursor's own parts
// (its read brackets, order and position) use the local calls kept for them, none is a friend;
// what they write in the table's files they write through the record writer (Writer).
//
// Change detection: every header write of a table file moves that file's change count on. The
// cursor keeps the three counts it last saw (SaveChangeCounters, after its own reads and writes,
// so its own changes never count as foreign). A read bracket (ReadBracket) compares them:
// without StrictChangeDetection in memory only (changes of other cursors of this process), and the
// first disk read inside the bracket takes the table read lock and notices other processes'
// changes; with StrictChangeDetection the bracket takes the read lock at once. A cache hit reads
// nothing, so without it the bracket of an operation that starts a read (an open, a move to an
// end, a search, a range, a new order or filter, a look-up of the table's counts) also reads the
// data file's change count once, and takes the read lock only when another process moved it
// (LocalTable::LookForChanges): what another process saved shows at the next such operation,
// whatever this process has cached, for one header read per operation. A change found
// reloads the cursor: the counts are saved, the range positions and filter bitmaps recomputed and
// the current record found again. A table nobody else can change (held exclusively, or on read-only
// files: LocalTable::Unshared) skips all of it, locks included.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/core/database/local_database.h"
#include "engine/core/formats/data_file_record.h"
#include "engine/core/values/buffer_bytes.h"
#include "engine/core/values/finally.h"
#include "engine/cursor/interface/data_cursor.h"
#include "engine/cursor/interface/field_slot.h"
#include "engine/cursor/local/record_order.h"
#include "engine/cursor/local/record_writer.h"
#include "engine/cursor/tables/text_index_params.h"
#include "engine/cursor/tree/index_key.h"
#include "engine/cursor/tree/tree_cursor.h"
#include "engine/cursor/view/cursor_view.h"
#include "engine/expr/engine_custom_functions.h"
#include "engine/expr/record_access.h"

namespace cairn {

// How a read bracket begins.
enum class ReadBracketEntry : uint8_t {
  // The session's change detection: the read lock at once under StrictChangeDetection, else the
  // change counts compared in memory (the first disk read takes the lock); a change reloads.
  kDetect,
  // The start of an operation: under StrictChangeDetection as kDetect; else the files' change count
  // looked at once (LocalTable::LookForChanges), then as kDetect.
  kOperation,
  // The read lock at once, a change reloading (Refresh).
  kReadLock,
  // Only the lock StrictChangeDetection takes; the cursor is not reloaded (a read inside another
  // operation's bracket that must not move the cursor under it).
  kKeepPosition,
};

// The local cursor is the expression layer's source of its filters' columns (ExpObject: the owner
// their column tokens name, the parser's owner of a filter text): that seam is the local cursor's,
// not the interface's.
class LocalCursor final : public TDataCursor,
                          public ExpObject,
                          public ExpTextSearchSource,
                          public ExpNamedSource,
                          private RecordSource,
                          private BlobValueReader,
                          private RecordWriter::OpenValues,
                          private LocalTable::TransactionEndWatcher {
 public:
  explicit LocalCursor(LocalDatabase& database);
  // Closes the cursor; errors of the close are swallowed.
  ~LocalCursor() override;

  // Makes local databases open local cursors (TDataDirectory::OpenCursor).
  static void RegisterWithDatabases();

  // The database as its local kind (the same object as TDataCursor::Database).
  LocalDatabase& Database() const { return database_; }
  // The open table (the cursor must be open).
  LocalTable& Table() const { return *open_->table; }
  // The record writer of the open table (the cursor must be open): whole-table operations that
  // write keys, slots or records of their own write them through it.
  RecordWriter& Writer() const { return *open_->writer; }

  // ---- TDataCursor.
  void Open() override;
  void Close(const CloseOptions& options = {}) override;
  void SetIndexName(std::string_view name) override;
  // kNoOrder while the cursor has chosen none.
  uint8_t IndexNumber() const override;
  // 0 before an index is chosen.
  int32_t GetKeySize() const override;
  bool FindKey(const KeySearch& search) override;
  bool Locate(const LocateRequest& request) override;
  void SetRange(const RangeBound& start, const RangeBound& end) override;
  void ResetRange() override;
  void First() override;
  void Last() override;
  bool Bof() const override;
  bool Eof() const override;
  int32_t GetRecordCount() override;
  int32_t GetRecordNumber() override;
  int32_t GetPhysicalRecordNumber() override;
  int32_t GetNextRecord(std::span<uint8_t> record) override;
  int32_t GetPriorRecord(std::span<uint8_t> record) override;
  // One read bracket over the records. Its entry checks for changes as every record's own bracket
  // would; within it only a disk read can find another process's commit (the read lock it takes),
  // so the check runs again before the next record exactly where one did.
  int32_t GetNextRecords(std::span<uint8_t> records) override;
  bool SetRecordNumber(int32_t n) override;
  std::vector<uint8_t> GetBookmark() override { return CurrentBookmark(); }
  void GetBookmark(std::span<uint8_t> destination) override { WriteBookmark(destination); }
  bool SetToBookmark(std::span<const uint8_t> bookmark, SeekMatch match = SeekMatch::kExact) override;
  int CompareBookmarks(std::span<const uint8_t> a, std::span<const uint8_t> b) const override;
  bool BookmarksCompareAsBytes() const override;
  void SetToCursor(TDataCursor& other) override;
  std::span<const uint8_t> GetCurrentRecordBuffer() const override;
  // Bytes of the table's BLOB file (0 without BLOB fields).
  int64_t GetBlobFileSize();
  int32_t GetCurrentRecord(std::span<uint8_t> record, RecordLock lock = RecordLock::kNone) override;
  int32_t CloneCurrentRecord(std::span<uint8_t> record) override;
  void AppendRecord(std::span<uint8_t> record, const AppendOptions& options = {}) override;
  void ModifyRecord(std::span<uint8_t> record, const ModifyOptions& options = {}) override;
  void DeleteRecord(std::span<uint8_t> record, const DeleteOptions& options = {}) override;
  void CancelRecord() override;
  CursorBlobs& Blobs() override { return blob_calls_; }
  // Every BLOB field of the record, opened for trigger handlers to read.
  void OpenAllBlobs(std::span<uint8_t> record);
  const TextIndexParams& GetTextIndexParams() override;
  void SetTextIndexParams(const TextIndexParams& params) override;

  // ---- After CreateTable with open_after: the cursor opens on the table just made, so nobody gets
  // between (LocalTableOperations).
  void OpenCreated(LocalTableHandle table) { Attach(std::move(table)); }

  // ---- ExpTextSearchSource: TEXTSEARCH and TEXTOCCURS on a column's text. A search word ending
  // in "*" matches every word it begins; stop words match anything (TEXTSEARCH) and count nothing
  // (TEXTOCCURS).
  bool TextSearch(int16_t field_number, std::string_view field_name, std::string_view column_text,
                  std::string_view search) override;
  int32_t TextOccurs(int16_t field_number, std::string_view field_name, std::string_view column_text,
                     std::string_view search) override;
  // ---- ExpNamedSource: the table that supplies a filter's columns (custom-function arguments).
  std::string SourceTableName() const override { return GetTableName(); }

  // ---- Records, local only.
  // All fields null.
  void InitRecordBuffer(std::span<uint8_t> record) const override;
  // All fields null, then every default value of the table (text keywords CURRENT_DATE,
  // CURRENT_TIME, CURRENT_TIMESTAMP and CURRENT_GUID give the moment's values).
  void InitRecord(std::span<uint8_t> record) override;
  // The table's last auto-increment value as its data header holds it now: the highest value any
  // cursor, of any process, has written (0 while the cursor is closed).
  int32_t GetLastAutoIncValue() override;
  int32_t GetPhysicalRecordCount() override;
  int64_t GetTableSize() override;
  TableFileImages GetTableFileImages() const override;
  // The records worth reading ahead from the current one in a direction: consecutive record
  // numbers (index order) or visible records with short gaps bridged (physical order); 1 to count.
  int32_t GetRecordReadAheadCount(int32_t count, bool forward);
  int32_t GetBlobReadAheadCount(int32_t count) const;
  // BLOB blocks a value of size bytes needs from offset on: 1 when nothing is left.
  int32_t BlobBlocksNeeded(int32_t size, int32_t offset) const;

  // ---- Field data of record buffers. Field numbers from 1; -1 is the RecordID and -2 the
  // RecordHash (never null, never written). A value is the field's stored bytes (a BLOB field's
  // 4-byte first block or open-BLOB handle).
  // True when the field is null; the value (when wanted) is copied into value.
  bool GetFieldData(int16_t field, std::span<const uint8_t> record, std::span<uint8_t> value = {},
                    FieldNumbering numbering = FieldNumbering::kCursor) const override;
  // nullptr sets the field null. Text takes at most size - 1 characters, loses its trailing blanks
  // (unless fixed-length), takes the field's letter case and is null when empty; booleans become
  // 0 or 1. A BLOB field takes a 4-byte reference: an open-BLOB handle makes the field not null.
  void SetFieldData(int16_t field, std::span<uint8_t> record, const uint8_t* value,
                    FieldNumbering numbering = FieldNumbering::kCursor) override;

  // ---- Change detection and read brackets.
  void SaveChangeCounters() override;
  // False on a table nobody else can change (LocalTable::Unshared) and inside a write's changes;
  // else whether a count differs from the saved one, unless only the last commit of this process
  // moved them from the saved ones (the cursor then takes the new counts over).
  bool TableChanged();
  // Unless SuspendChangeDetection: reloads when TableChanged.
  void CheckForChanges();
  // The check a read bracket makes on entry (ReadBracketEntry::kDetect).
  void DetectChanges();
  // The check of an operation's bracket (ReadBracketEntry::kOperation).
  void DetectChangesInFiles();
  // The one way a read bracket opens and closes (see the file comment).
  class ReadBracket;
  // Takes the read lock and reloads when another process changed the table; then releases it.
  void Refresh() override;
  // Reloads unconditionally.
  void SyncWithTable() override;
  void BeginReadRun() override;
  void EndReadRun() override;
  bool InTransaction() const override { return open_ && open_->table->IsInTransaction(); }
  // The open table's files are read-only media: no locks, no change detection.
  bool FilesReadOnly() const { return open_ && open_->table->AttributeReadOnly(); }
  void LockTable() override;
  void UnlockTable() override;
  void FlushBuffers() override;
  void FlushOSBuffers() override;
  void UnlockRecord(int32_t record) override;
  bool LockSemaphore(int32_t semaphore) override;
  bool UnlockSemaphore(int32_t semaphore) override;
  CursorHolds Holds() const override;
  void GiveBackLocks() override;

  // ---- Index and keys.
  // Local only (the SQL engine): the index of that number, as SetIndexName.
  void SetIndexByNumber(uint8_t number) override;
  const std::string& IndexName() const override;
  void CheckPositioned() const override;
  int32_t GetIndexCount() const override;
  IndexDescriptor GetIndexDescriptor(int32_t n) const override;
  bool IndexExists(std::string_view name) const override;
  bool IsDefaultPrimaryIndex() const override;
  // The current index's key definition (physical order: none).
  const IndexKey* CurrentIndexKey() const;
  // The key of a record (the table's layout) in the current index, into key (KeyLength bytes).
  void BuildKey(std::span<const uint8_t> record, uint8_t* key) const override;
  // Positions on the entry whose key equals the record's full key (the RecordID of a non-unique
  // index left out) and reads it; no read bracket of its own (the SQL engine's).
  bool FindRecordByKey(std::span<const uint8_t> record);
  // The first index, primary first, whose leading fields are these in this order (and, when one of
  // them is a text field, whose case-insensitive flag is the one wanted); -1 when none.
  int32_t FindIndexForFields(std::span<const int16_t> fields, TextCase text_case) const override;
  bool RangeActive() const override;
  // The records the view shows (VisibleRecords and the other bitmaps).
  const CursorView& View() const { return open_->view; }
  int32_t GetTotalRecordCount() const override;
  bool Filtered() const override;

  // ---- Accessors of the open table.
  bool Active() const override { return open_ != nullptr; }
  bool ReadOnly() const override { return open_ && open_->read_only; }
  int32_t GetRecordSize() const override { return open_ ? open_->record_size : 0; }
  int32_t GetLocaleID() const override { return open_ ? open_->locale_id : 0; }
  TableSettings GetTableSettings() const override;
  bool HasConstraints() const { return open_ && open_->has_constraints; }
  bool HasDefaults() const { return open_ && open_->has_defaults; }
  bool HasAutoInc() const { return open_ && open_->has_auto_inc; }

  // ---- Filters (at most 64; 9482 for one more). A new filter is inactive. Filter text is parsed,
  // type-checked (10051 with the parser's or checker's message; "filter expression must be a
  // boolean expression" for another type), its comparison turned column-first and prepared; a tree
  // is taken as it is. Each is rated for index use and its AND chains reordered.
  FilterHandle AddFilter(std::string_view text, const FilterOptions& options = {}) override;
  FilterHandle AddFilter(std::unique_ptr<TExpToken> tree, const FilterOptions& options = {}) override;
  FilterHandle AddCallbackFilter(FilterCallback callback,
                                 const FilterOptions& options = {.after_others = true}) override;
  // kAllFilters: every filter; 10050 for a handle that names no filter of the cursor. Activation
  // builds the bitmaps; a build that fails leaves the filter inactive.
  void ActivateFilter(FilterHandle filter) override;
  void DeactivateFilter(FilterHandle filter) override;
  void DropFilter(FilterHandle filter) override;
  FilterState GetFilterState(FilterHandle filter) const override;
  // The local filter behind a handle (its tree and bitmap), for the local cursor's own tests.
  const TFilter& FilterObject(FilterHandle filter) const { return OneFilter(filter); }
  TExpToken* FilterSource(FilterHandle filter) override;
  // Folds the filter's parameters and sub-expressions again (their tokens in the tree it was made
  // from hold the new values) and rebuilds its bitmap.
  void UpdateFilter(FilterHandle filter) override;
  // Rates a prepared tree for this table's indexes (0, 1 or 2); every node gets its level.
  uint8_t GetOptimizationLevel(TExpToken& tree) override;
  bool HasActiveCallbackFilter() const { return open_ && open_->view.HasActiveCallbackFilter(); }
  // Seconds the last activation took to build its bitmaps.
  double FilterStatistics() const { return filter_statistics_; }
  // The keys of the visible records in the current index's order, kept while a filter shows at most
  // TableFilterIndexThreshhold percent of the record slots (no range, an index current): the
  // filtered-key list (record_order.h), and the index it was built for (-1: none kept).
  const std::vector<FilteredKey>& FilteredKeys() const;
  int32_t FilteredKeyIndex() const;

  // ---- The cursor's own parts that the local whole-table operations of engine/cursor/local
  // (copy, indexes, repair, streams) work on beyond the interface: its read brackets, order,
  // position, BLOBs and the open table's layout. What they write in the files goes through Writer.
  // Runs body inside a read bracket.
  template <class Body>
  auto Reading(Body body, ReadBracketEntry entry = ReadBracketEntry::kDetect) -> decltype(body());
  // Takes the table read lock and reloads on a change.
  void ReadLockTable();
  // The full-text parameters, loaded once under a read bracket of their own.
  TextIndexParams& LoadTextIndexParams();
  // The parameters, loaded, are written again at Close (the index file was emptied under them).
  void RewriteTextIndexParams();
  // Unreadable parameters give way to the engine's defaults for the table's locale, written at
  // Close when write_at_close.
  void UseDefaultTextIndexParams(bool write_at_close);
  // After the index slots changed: the writer's trees are made again and the cursor's order reloaded.
  void IndexesChanged(uint8_t current);
  // Physical order with no range, and back to the order (index and range) that was current.
  std::unique_ptr<RecordOrder> EnterPhysicalOrder();
  void LeaveOrder(std::unique_ptr<RecordOrder> saved);
  // A cursor opened in repair mode, which chose no index, stands in physical order.
  void StandInPhysicalOrder();
  // First (last) without its read bracket.
  void MoveToEnd(bool last);
  void RecalcRange();
  // The bookmark of the current position, and a return to one (inside a read bracket).
  std::vector<uint8_t> CurrentBookmark() const;
  void SeekBookmark(std::span<const uint8_t> bookmark);
  // Record n as the table holds it (no read bracket of its own).
  std::span<const uint8_t> ReadRecord(int32_t n) override { return ReadRecordAhead(n, {}); }
  // Loads the value of the chain; false when the table changed or the chain belongs to another id.
  bool LoadBlob(TBlobBuffer& blob);
  // Each BLOB field of a record: (descriptor, slot offset of the first block).
  template <class Visit>
  void ForEachBlobField(Visit visit) const;
  // The text of a field: a string's value, or a memo's open modified BLOB (saved: its value as
  // loaded); nullopt when the field has none.
  std::optional<std::string> FieldText(int16_t field, std::span<const uint8_t> record, bool saved) override;
  // After a header repair laid the record out anew: the record size, the current record and the
  // field descriptors are taken from the table again.
  void RetakeTableLayout();

 private:
  enum class Direction : uint8_t { kNone, kForward, kBackward };

  // ---- Lifecycle (local_cursor.cpp).
  // The open state's order and fields; none while the cursor is closed.
  RecordOrder* Order() const { return open_ ? open_->order.get() : nullptr; }
  const std::vector<FieldDescriptor>& FieldCopies() const;
  // The rest of Open on a table handle that was just taken: the open state made and filled.
  void Attach(LocalTableHandle table);
  // The open state dropped and the table given back (Close, and an Open that failed).
  void Detach(const CloseOptions& options);
  // Gives a table whose index file was made afresh its default indexes and rebuilds the primary.
  void RebuildDefaultIndexes();
  void CopyFieldDescriptors();
  void Reload();
  void WriteTextIndexParams();

  // ---- Navigation (cursor_navigation.cpp).
  // The order of an index (kPhysicalOrder: physical order); 10022 for an index the table lacks.
  std::unique_ptr<RecordOrder> MakeOrder(uint8_t number) const;
  void SetCurrentIndex(uint8_t number);
  // BOF and EOF of the position in the current order.
  void SetBounds(const Bounds& bounds);
  void SetEmptyPosition();
  // The first (last) record that qualifies, or the empty position.
  void GoToEnd(bool last);
  void MoveBy(int32_t n);
  // Reads the record stood on (zeros without one), reading ahead in the direction.
  void ReadCurrentRecord(Direction direction = Direction::kNone);
  void SettleOnVisible(Direction direction);
  void Resync();
  // Reads the record the cursor stands on and settles forward on a visible one.
  void ReadAndSettle();
  // Resync after this cursor deleted the record it stood on: the position moves on as Resync moves
  // it, but the record it reaches is read only at its first use (CurrentRecord) where nothing can
  // hide it (an index order without filters, inside the table): a caller that deletes by key goes
  // on to another key and would pay a disk read for a record it never looks at. The cursor then
  // shows what it would have shown with the record read at once: a read put off is made before
  // another process could change the table (the write lock of a delete outside a transaction goes
  // with the delete: it reads at once; inside one it reads as the transaction ends), unless every
  // use finds such a change first (strict change detection) or nobody else can make one.
  void ResyncAfterDelete();
  // The table's transaction ends: a record a delete left unread is read now.
  void TransactionEnding() override;
  // The image of the record the cursor stands on: the one way to it. A record a delete left unread
  // is read first (and the cursor settles as Resync settles).
  std::vector<uint8_t>& CurrentRecord();
  // Reads the record a delete left unread; nothing otherwise. Before every use of the image
  // (CurrentRecord), every change of order (ReplaceOrder: the place of a record not read is known
  // in its own order only) and every write (which compares with the image and keeps it).
  void ReadUnreadRecord();
  // Puts order in place of the cursor's order and hands that back.
  std::unique_ptr<RecordOrder> ReplaceOrder(std::unique_ptr<RecordOrder> order);
  // After the view's flag may have changed: the order follows it.
  void ViewChanged();
  void WriteBookmark(std::span<uint8_t> destination) const;
  // Reads and copies for GetNextRecord and GetPriorRecord.
  int32_t StepAndRead(std::span<uint8_t> record, bool forward);
  // StepAndRead inside a read bracket the caller holds.
  int32_t Step(std::span<uint8_t> record, bool forward);
  // Forward steps in physical order over the records the cache holds, without a step's bookkeeping
  // each: into records (whole record buffers), the records and links the steps would read, the
  // cursor left where they would leave it. Stops before a record the cache lacks, the end, or a
  // record that needs reading to tell whether it is visible (a step then takes it); 0 in every
  // other order, and where the cursor stands on no record.
  int32_t ReadCachedRun(std::span<uint8_t> records);
  // Has the processor fetch the cache entries of the records the next steps of a walk read, so that
  // a walk over cached records in an order unrelated to where they lie in memory does not wait for
  // each one in turn.
  void PrefetchAhead(bool forward) const;

  // ---- Record values (cursor_record_values.cpp).
  // The cursor's copy of field n (from 1): the table's descriptor with its origin, base field
  // number and database name; nullptr out of range.
  const FieldDescriptor* FieldDescriptorAt(int32_t n) const;
  std::span<const FieldDescriptor> FieldDescriptors(FieldNumbering numbering) const override;
  // Field n of the numbering; 9985 out of range (as Fields().Get and TableFields().Get).
  const FieldDescriptor& FieldOf(FieldNumbering numbering, int16_t field) const;
  bool ReadFieldData(FieldNumbering numbering, int16_t field, std::span<const uint8_t> record,
                     std::span<uint8_t> value) const;
  void WriteFieldData(FieldNumbering numbering, int16_t field, std::span<uint8_t> record, const uint8_t* value);
  const FieldDescriptor& FieldAt(int16_t n) const { return open_->fields[static_cast<size_t>(n - 1)]; }
  void CheckConstraints(std::span<const uint8_t> record) const;
  // -1, 0 or 1: the field's value against a bound text.
  int CompareWithBound(const FieldDescriptor& field, std::span<const uint8_t> record, std::string_view bound) const;
  // Before the write: null auto-increment fields get the next value (9479 past the last one).
  void ApplyAutoIncBefore(std::span<uint8_t> record) const;
  void ApplyAutoIncAfter(std::span<const uint8_t> record);
  void ApplyRecordIDBefore(std::span<uint8_t> record) const;
  void ApplyRecordIDAfter(std::span<const uint8_t> record);
  // The RecordHash of a record: its field bytes and, with BLOB fields, every BLOB id, so that a
  // memo-only change is a change.
  MD5Digest ComputeRecordHash(std::span<const uint8_t> record) const;
  // The caller's record no longer is the table's (hash differs or the record is deleted).
  bool RecordChanged(std::span<const uint8_t> caller, std::span<const uint8_t> table) const;

  // ---- Writes (cursor_writes.cpp).
  // The shared frame of append, modify and delete: read-only check, then steps inside the loop
  // that the record-error hook may repeat.
  template <class Steps>
  void WriteFrame(RecordErrorKind kind, std::span<uint8_t> record, int32_t number, Steps steps);
  // Write lock (outside transactions) and change check; EndWrite gives the lock back.
  void BeginWrite();
  void EndWrite();
  bool Pessimistic() const { return database_.Session().LockProtocol == 0; }
  // Record lock for a write (reloads position and record when the table changed).
  void LockRecord(int32_t record);
  void DoTrigger(TriggerKind kind, const uint8_t* old_image, const uint8_t* new_image, int32_t number);
  void AppendSteps(std::span<uint8_t> record, const AppendOptions& options);
  void ModifySteps(std::span<uint8_t> record, const ModifyOptions& options);
  void DeleteSteps(std::span<uint8_t> record, bool resync);
  // Flushes what the write changed (RecordWriter::Flush) and saves the change counts.
  void FlushWrite(bool blob_changed, bool index_changed = true);
  // After a write, also a failed one: the view takes in record n as it now is, and with resync
  // the cursor finds its record again.
  void FinishWrite(int32_t n, bool resync);
  // Runs the changes of a write; when they fail, the caches and the cursor are put back as they
  // were before (WriteUndo, RestoreWriteState) and the error goes on.
  template <class Changes>
  void Undoable(Changes changes);
  // The end of every write, also a failed one: FinishWrite (its failure leaves the position to the
  // next move), the record lock when the write took it, the table's write lock.
  void ReleaseWrite(int32_t n, bool resync, bool unlock_record);
  // What a post changes in the cursor itself, put back when it fails: the state of the open BLOBs,
  // and the current record as the write began.
  struct BlobState {
    int32_t handle = 0;
    int32_t first_block = 0;
    int32_t blob_id = 0;
    bool modified = false;
  };
  struct WriteState {
    std::vector<BlobState> blobs;
    std::vector<uint8_t> current_record;
  };
  // Into state, whose memory is reused: a transaction of many writes allocates nothing for it.
  void SaveWriteState(WriteState& state) const;
  void RestoreWriteState(const WriteState& state);

  // ---- BLOBs (cursor_blobs.cpp), given out through Blobs.
  int32_t OpenBlob(int16_t field, std::span<uint8_t> record, const BlobOpenOptions& options);
  void FreeBlob(int16_t field, std::span<uint8_t> record, FieldNumbering numbering);
  int32_t GetBlob(int16_t field, std::span<const uint8_t> record, int32_t offset, std::span<uint8_t> destination,
                  FieldNumbering numbering);
  void PutBlob(int16_t field, std::span<uint8_t> record, int32_t offset, std::span<const uint8_t> source,
               FieldNumbering numbering);
  void TruncateBlob(int16_t field, std::span<uint8_t> record, int32_t size, FieldNumbering numbering);
  int32_t GetBlobSize(int16_t field, std::span<const uint8_t> record, FieldNumbering numbering);
  void FreeAllBlobs(BlobsToFree which);
  void FreeRecordBlobs(std::span<uint8_t> record);
  // The BLOB calls as the cursor gives them out.
  class BlobCalls final : public CursorBlobs {
   public:
    explicit BlobCalls(LocalCursor& cursor) : cursor_(cursor) {}
    int32_t Open(int16_t field, std::span<uint8_t> record, const BlobOpenOptions& options) override {
      return cursor_.OpenBlob(field, record, options);
    }
    void Free(int16_t field, std::span<uint8_t> record, FieldNumbering numbering) override {
      cursor_.FreeBlob(field, record, numbering);
    }
    int32_t Get(int16_t field, std::span<const uint8_t> record, int32_t offset, std::span<uint8_t> destination,
                FieldNumbering numbering) override {
      return cursor_.GetBlob(field, record, offset, destination, numbering);
    }
    void Put(int16_t field, std::span<uint8_t> record, int32_t offset, std::span<const uint8_t> source,
             FieldNumbering numbering) override {
      cursor_.PutBlob(field, record, offset, source, numbering);
    }
    void Truncate(int16_t field, std::span<uint8_t> record, int32_t size, FieldNumbering numbering) override {
      cursor_.TruncateBlob(field, record, size, numbering);
    }
    int32_t Size(int16_t field, std::span<const uint8_t> record, FieldNumbering numbering) override {
      return cursor_.GetBlobSize(field, record, numbering);
    }
    void FreeAll(BlobsToFree which) override { cursor_.FreeAllBlobs(which); }
    void FreeRecord(std::span<uint8_t> record) override { cursor_.FreeRecordBlobs(record); }

   private:
    LocalCursor& cursor_;
  };
  struct OpenBlobEntry {
    int32_t handle = 0;  // negative: what a record buffer's first-block slot holds while open
    TBlobBuffer blob;
  };
  // The field descriptor of a BLOB field by cursor or table number (9985 for another field).
  const FieldDescriptor& BlobField(int16_t field) const;
  // The open BLOB a record's field refers to (10030 when none).
  OpenBlobEntry& OpenBlobOf(int16_t field, std::span<const uint8_t> record);
  OpenBlobEntry* FindBlob(int32_t handle);
  void ReleaseBlob(int32_t handle);
  bool HasBlobFields() const { return open_->table->HasBlobFields(); }
  void CopyBlobReferences(std::span<const uint8_t> from, std::span<uint8_t> to) const;
  // The open BLOBs a record refers to (not those opened for triggers): field slot offset and handle.
  using RecordBlobs = std::vector<std::pair<size_t, int32_t>>;
  RecordBlobs RecordBlobHandles(std::span<const uint8_t> record);
  // Each of the record's BLOBs puts its first block into the record; with keep_own a BLOB without
  // a chain takes the one the record holds instead.
  void TransferBlobHandles(std::span<uint8_t> record, const RecordBlobs& blobs, bool keep_own);
  // Each modified BLOB of the record gets the table's next BLOB id, in the record too.
  void AssignBlobIDs(std::span<uint8_t> record, const RecordBlobs& blobs);
  // Writes the modified BLOBs of the record; true when any was written.
  bool WriteBlobs(const RecordBlobs& blobs);
  // The record's modified BLOBs (blobs: its handles) under new ids, written, their chains in the
  // record, and closed; true when any was written.
  bool PostRecordBlobs(std::span<uint8_t> record, const RecordBlobs& blobs);
  void EmptyRecordBlobs(std::span<uint8_t> record);
  // ---- RecordWriter::OpenValues (BLOBs).
  void EmptyBlobs(std::span<uint8_t> record) override { EmptyRecordBlobs(record); }
  bool PostBlobs(std::span<uint8_t> record) override { return PostRecordBlobs(record, RecordBlobHandles(record)); }
  void CloseRecordBlobs(std::span<uint8_t> record);

  // ---- Full text (cursor_text_index.cpp); the words' keys are the writer's.
  bool HasTextIndex() { return open_->writer->HasTextIndex(); }
  const std::vector<int16_t>& TextIndexFields() { return open_->writer->TextIndexFields(); }
  // The words of a text, filtered by the hook and split with the table's sets.
  void SplitWords(std::string_view text, int16_t field, TextIndexWordList& words, WordText kind);
  // ---- RecordWriter::OpenValues (texts).
  void SplitFieldWords(std::string_view text, int16_t field, TextIndexWordList& words) override {
    SplitWords(text, field, words, WordText::kFieldText);
  }
  bool IsStopWord(const std::string& word) override;

  // ---- Searches (cursor_search.cpp).
  // FindKey's search on the current tree with a built key: positions, settles, and confirms.
  bool SearchKey(IndexOrder& index, std::span<uint8_t> key, int32_t field_count, int16_t partial_length, bool nearest);
  bool LocateByIndex(uint8_t index, const LocateRequest& request);
  bool LocateByFilter(const LocateRequest& request);
  std::vector<uint8_t> BoundKey(const IndexKey& definition, const RangeBound& bound, bool end) const;

  // ---- Filters (cursor_filters.cpp, filter_bitmaps.cpp).
  // What rating asks of the table (FilterIndexes), and SelectIndexForField behind it.
  struct PlannerIndexes;
  int32_t SelectIndexForField(int16_t field, bool case_insensitive, bool any_case) const;
  FilterHandle FinishFilter(std::unique_ptr<TFilter> filter);
  // A handle for a filter the view took; the filter a handle names (nullptr for kAllFilters), 10050
  // for one that names none; OneFilter refuses kAllFilters too.
  FilterHandle HandOut(TFilter& filter);
  TFilter* FilterOf(FilterHandle handle) const;
  TFilter& OneFilter(FilterHandle handle) const;
  // The whole-table operations of local databases.
  TableOperations& Operations() override;
  // Rates the filter's tree and reorders its AND chains (with estimates when it asks for them).
  void PlanFilter(TFilter& filter);
  // After the filters or their bitmaps changed: the count, the key list, the tree's view and the
  // position.
  void FiltersChanged();
  // The order of an index takes a filtered-key list when the view asks for one, and leaves it
  // when not.
  void BuildFilterKeyList();
  // The list's keys, or none when the list is not worth keeping.
  std::optional<std::vector<FilteredKey>> VisibleKeys(const IndexOrder& index);
  bool BuildFilterBitmap(TFilter& filter, TRecordsBitmap& bitmap, bool candidates) override;
  void BuildNodeBitmap(TFilter& filter, const TExpToken& node, TRecordsBitmap& bitmap, bool candidates);
  struct KeyTarget;
  KeyTarget TargetIndex(const TExpToken& column, bool case_insensitive);
  void ComparisonBitmap(TRecordsBitmap& bitmap, uint8_t op, int32_t partial_length, const TExpToken* constant,
                        const KeyTarget& target);
  void BetweenBitmap(TRecordsBitmap& bitmap, const TExpToken& node, const KeyTarget& target);
  // False when the search cannot be answered from the full-text index as it would be per record.
  bool TextSearchBitmap(TRecordsBitmap& bitmap, int16_t field, std::string_view search);
  void CollectKeys(const KeyTarget& target, const uint8_t* start, const uint8_t* end, TRecordsBitmap& bitmap);

  // ---- RecordSource (for the view).
  int32_t RecordSlots() override;
  int32_t TotalRecords() override { return GetTotalRecordCount(); }
  int32_t FirstDeletedRecord() override;
  std::span<const uint8_t> ScanRecord(int32_t n) override;
  std::span<const uint8_t> ReadRecordAhead(int32_t n, const ReadAhead& ahead);
  // Record n pinned in the cache, read with the read-ahead on a miss (read again once when the
  // read found the table changed); a number outside the table raises the corruption error.
  // Copies record n into destination through the pages readers use (TDataFile::ReadRecordImage),
  // once more after a read that found the table changed.
  void LoadRecordImage(int32_t n, const ReadAhead& ahead, std::span<uint8_t> destination);
  void CheckRecordNumber(int32_t n);
  void CollectRangeRecords(TRecordsBitmap& bitmap) override;
  bool KeyInRange(std::span<const uint8_t> record) override;
  void PauseReadLock() override;
  int32_t ReadLockBatches() const override;
  bool OrderWalksVisibleRecords() const override;
  ExpEvalContext EvalContext() override;
  ExpObject* Owner() override { return this; }
  const FieldDescriptor* TableField(int16_t number) override { return FieldDescriptorAt(number); }
  [[noreturn]] void RaiseFilterError(uint16_t code, std::string_view message) const override;
  BlobValueReader* BlobReader() override { return this; }
  // ---- BlobValueReader (filters on BLOB columns, cursor_blobs.cpp).
  void ReadBlobValue(int16_t field, int32_t first_block, int32_t blob_id, std::vector<uint8_t>& value) override;

  // What exists only while the cursor is open: Open makes it whole, Close drops it whole, so no
  // part of one opening outlives it or reaches the next.
  struct OpenState {
    OpenState(LocalCursor& cursor, LocalTableHandle handle);

    LocalTableHandle table;
    bool read_only = false;  // the ReadOnly option, or forced by the table or its files
    int32_t record_size = 0;
    int32_t locale_id = 0;
    const CharOrder* collation = nullptr;  // the locale's character order
    std::array<uint32_t, 3> saved_change_counts{};
    // The cursor's copies of the table's field descriptors, and what they hold.
    std::vector<FieldDescriptor> fields;
    std::vector<FieldSlot> field_slots;  // where each of those fields lies in a record
    bool has_constraints = false;
    bool has_defaults = false;
    bool has_auto_inc = false;
    // The image of the record the cursor stands on, as it was read; used through CurrentRecord()
    // only, but by the reads that fill it and the writes that replace it. After a delete the cursor
    // may stand on a record not read yet (current_unread): the image is then still that of the
    // deleted record, and unread_key is the key in the order of the record stood on, by which a
    // change of another process finds the place again (Resync) as it would with the image.
    std::vector<uint8_t> current_image;
    bool current_unread = false;
    std::vector<uint8_t> unread_key;
    // Told by the table when its transaction ends (TransactionEnding).
    bool watching_transaction_end = false;
    std::vector<uint8_t> edit_record;  // empty: no edit
    int32_t edit_lock = 0;             // the record a pessimistic edit holds locked (0: none)
    std::vector<uint8_t> new_record;
    WriteState write_state;  // saved by the write in progress (Undoable)
    // Keys, slots, BLOB chains, words, the hash, the undo and the locks of the writes.
    std::unique_ptr<RecordWriter> writer;
    std::vector<OpenBlobEntry> blobs;
    int32_t last_blob_handle = 0;
    int32_t blob_read_ahead = 0;       // blocks the BLOB being loaded still needs
    std::vector<uint8_t> read_buffer;  // a record read for the view
    std::vector<int32_t> upcoming;     // the records a walk reaches next, read with a miss
    std::vector<int32_t> run;          // the records of ReadCachedRun
    int32_t read_runs = 0;             // the runs of reads this opening holds (ended at Close)
    std::optional<TextIndexParams> text_params;
    bool text_params_modified = false;
    // The records the cursor shows, and where it stands in the order it walks (none until Open
    // chooses one); the order refers to the view.
    CursorView view;
    std::unique_ptr<RecordOrder> order;
    // The filters handed out, by handle.
    std::vector<std::pair<FilterHandle, TFilter*>> filter_handles;
  };

  LocalDatabase& database_;
  std::unique_ptr<OpenState> open_;
  BlobCalls blob_calls_{*this};
  // The engine's custom functions, for the filters' expressions.
  EngineCustomFunctions custom_functions_{database_.Engine().Services()};
  double filter_statistics_ = 0;
  // Handles are never reused, also across openings, so a stale one names no filter.
  int32_t last_filter_handle_ = 0;
};

// A read bracket of a cursor, open from construction to End (or, when an error travels, to
// destruction, which swallows the failure of giving the lock back). Entering checks for changes as
// its entry asks; ending the outermost bracket of the table gives the read lock back. Brackets nest,
// across the cursors of one table object, and an inner one never gives back a lock an outer one
// holds.
//
// A run of reads holds one bracket across its records: every read inside it sees one state of the
// table (under StrictChangeDetection), and the records cost no check of their own. A long run gives
// the read lock back between its batches with Pause, so writers are not held up: the reads after a
// pause may see another state, which the next bracket's check brings the cursor up to.
class LocalCursor::ReadBracket {
 public:
  using Entry = ReadBracketEntry;
  explicit ReadBracket(LocalCursor& cursor, Entry entry = Entry::kDetect);
  ~ReadBracket();
  ReadBracket(const ReadBracket&) = delete;
  ReadBracket& operator=(const ReadBracket&) = delete;

  // Closes the bracket; the outermost gives the read lock back (a failure to do so raises).
  void End();
  // Between batches of a long run: the read lock goes back, and under StrictChangeDetection is
  // taken again at once.
  void Pause();

 private:
  void Abandon() noexcept;

  LocalCursor& cursor_;
  bool open_ = false;
};

template <class Body>
auto LocalCursor::Reading(Body body, ReadBracketEntry entry) -> decltype(body()) {
  ReadBracket bracket(*this, entry);
  if constexpr (std::is_void_v<decltype(body())>) {
    body();
    bracket.End();
  } else {
    auto result = body();
    bracket.End();
    return result;
  }
}

template <class Visit>
void LocalCursor::ForEachBlobField(Visit visit) const {
  for (const FieldDescriptor& field : FieldCopies()) {
    if (field.Type() == kFieldTypeBlob) visit(field, static_cast<size_t>(field.Offset()) + 1);
  }
}

}  // namespace cairn
