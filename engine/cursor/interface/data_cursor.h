// A table cursor: a position in one table of one database, with the table's current index, a
// range, the filters and the records they show. Every table access of the dataset components, the
// SQL engine and the database server goes through one, and through this interface alone: it is the
// whole contract that a local and a remote cursor both serve.
//
// The boundary is one interface with a local and a remote implementation, as for sessions,
// databases and tables:
//   TDataCursor -> LocalCursor (engine/cursor/local): works on the table files through its
//                  LocalDatabase and the LocalTable handle it holds while open;
//               -> a remote cursor (not built yet): the seam is this interface. It keeps the server's
//                  handle of its twin and the RemoteCursorState of the last reply, and turns each
//                  virtual operation below into its request (140 create, 150 open, 160 close,
//                  170 free, 180 index, 190/200 ends, 210 record number, 220 set to cursor,
//                  230 read current, 240 clone, 250/260 next and prior, 270/280/290 append, modify
//                  and delete, 300 cancel, 330 refresh, 340 bookmark, 350 find, 360 locate,
//                  370/380 ranges, 640/650/660 BLOBs, 710 full-text parameters, 740 filters); the
//                  table requests (470/510/520/530/540/550) are its database kind's operations
//                  (table_operations.h). The database server serves those requests by calling a
//                  LocalCursor.
// What both kinds share stays here: the names, the open options, the SQL engine's flags and the
// hooks with their firing; what exists only while the cursor is open (whether it is, read-only or
// not, its record size) the implementation answers. The whole-table operations among the calls
// (creating a table through upgrading one) are the database kind's (TableOperations,
// table_operations.h), which each cursor kind hands out (Operations); the cursor's methods of those
// names hand the call over in one line and are no part of the virtual contract. A caller that works
// on a table by name rather than on a cursor it holds reaches them from the database
// (DatabaseTables, database_tables.h).
//
// Filters: a cursor gives out a FilterHandle for each filter it makes and keeps the filter itself;
// the caller names the filter by that handle and asks its state (FilterState) and the tree it was
// made from (FilterSource) the same way. The filter's expression reads the cursor's columns through
// the expression layer's seams, which the implementation offers; the interface is none of them.
//
// Opening: a database opens cursors of its own kind (TDataDirectory::OpenCursor,
// engine/core/database/cursor_handle.h) and hands them out in a CursorHandle that holds a use of
// the database, so the database outlives the cursor. The database layer sits below this one and
// knows the cursor by name only; the program's composition root (and every test fixture that works
// on files) installs the makers of the kinds it runs into their database kinds (the local ones
// through RegisterLocalKinds, engine/cursor/local/local_kinds.h), and MakeCursor below does what
// every maker does with a new cursor. The components, the SQL engine and the server link this
// library only; the program that runs them links the implementations and installs them.
//
// Field numbers: a cursor numbers its fields from 1 in its own layout (a statement's result may
// have computed and hidden columns), and the table numbers its stored fields; FieldNumbering says
// which of the two a call means. -1 is the RecordID and -2 the RecordHash in both.
//
// Lifecycle: open the cursor (or make it closed, set the name and the open options, Open), work,
// Close; a closed cursor may be opened again. What exists only while the cursor is open (its table,
// position, filters, record buffers and open BLOBs) comes with Open and goes with Close; a closed
// cursor answers as one never opened. Hooks may be set at any time, before Open as well: Open keeps
// them, also when it fails. Close ends the caller's use of them: it clears the stepped-progress,
// log, progress and data-lost hooks and frees the attachment (the record-error hook stays). A cursor
// is used by one thread at a time and holds no lock of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/database/cursor_handle.h"
#include "engine/core/database/data_directory.h"
#include "engine/core/database/table_definition.h"
#include "engine/core/formats/table_header.h"
#include "engine/core/values/locale_string_list.h"
#include "engine/core/values/text_index_words.h"
#include "engine/cursor/interface/cursor_blobs.h"
#include "engine/cursor/interface/cursor_flags.h"
#include "engine/cursor/interface/cursor_hooks.h"
#include "engine/cursor/interface/cursor_transfer.h"
#include "engine/cursor/interface/field_list.h"
#include "engine/expr/exp_token.h"

namespace cairn {

// The longest table name a cursor keeps.
constexpr size_t kMaxCursorTableName = 60;
// Physical record order: no index.
constexpr uint8_t kPhysicalOrder = 255;

// A key search (FindKey). The key comes from key, or when key is empty is built from record in
// the current index.
struct KeySearch {
  std::span<const uint8_t> key{};
  std::span<const uint8_t> record{};
  // 0, or 0 < n < the key's field count: only the first n fields are compared. A non-unique index
  // always compares such a prefix (all its fields when 0), so it finds the first record whose fields
  // match whatever its RecordID.
  int32_t field_count = 0;
  // Leading bytes of the field after the complete ones that must match as well (0 = none).
  int16_t partial_length = 0;
  // Not found: stand on the first record after the key instead of where the cursor stood.
  bool nearest = false;
};

// A search by field values (Locate): the values stand in a record of the table's layout.
struct LocateRequest {
  std::vector<int16_t> fields;  // table field numbers, at most 128
  std::span<const uint8_t> values{};
  bool case_insensitive = false;
  // Leading characters of the last field that must match (0 = the whole value).
  int16_t partial_length = 0;
};

// One bound of a range: a key, or a record whose key is built; empty means no bound.
struct RangeBound {
  std::span<const uint8_t> key{};
  std::span<const uint8_t> record{};
  // 0 < n < the key's field count: the bound covers only the first n fields (the rest filled
  // lowest for the start, highest for the end). A non-unique index always fills the RecordID.
  int32_t field_count = 0;
};

// The table options CreateTable takes besides the definition: the full-text parameters.
struct TextIndexOptions {
  const TLocaleStringList* stop_words = nullptr;  // nullptr: the engine's default stop words
  TextIndexCharSet space_chars{};                 // empty: the default
  TextIndexCharSet include_chars{};               // empty: the default
};

// A table's full-text parameters as a cursor keeps them: the stop words (sorted under the table's
// locale) and the two character sets.
struct TextIndexParams {
  TLocaleStringList stop_words{};
  TextIndexCharSet space_chars{};
  TextIndexCharSet include_chars{};
};

// What an open cursor's table holds that keeps other users out of it (Holds).
struct CursorHolds {
  bool record_locks = false;  // records locked (an edit's lock among them)
  bool table_lock = false;
  bool semaphores = false;
  bool exclusive = false;  // the table is open exclusively
  bool Any() const { return record_locks || table_lock || semaphores || exclusive; }
};

// How Close closes: an exclusively held temporary table drops its buffers instead of writing them.
struct CloseOptions {
  bool discard_temporary = false;
};

// Whether reading the current record begins an edit (and, in the pessimistic protocol, locks the
// record until ModifyRecord or CancelRecord).
enum class RecordLock : uint8_t { kNone, kForEdit };

// Whether a search settles on the nearest qualifying record when the wanted one is gone.
enum class SeekMatch : uint8_t { kExact, kNearest };

// Whether text fields compare with or without letter case.
enum class TextCase : uint8_t { kSensitive, kInsensitive };

// How AppendRecord writes a record.
struct AppendOptions {
  bool resync = true;           // the cursor stands on the new record afterwards
  bool keep_link = false;       // the record's link bytes are written as given (else 0)
  bool keep_auto_inc = false;   // auto-increment fields keep the values given, null or not
  bool skip_key_check = false;  // the caller vouches that no unique key is taken
  bool compute_hash = true;     // the RecordHash is computed (else written as given)
};

// How ModifyRecord writes a record.
struct ModifyOptions {
  bool unlock = true;  // the pessimistic record lock of the edit is given back
  bool skip_key_check = false;
  bool resync = true;
};

// How DeleteRecord deletes.
struct DeleteOptions {
  bool resync = true;  // the cursor finds its place again afterwards
};

// How a table stream is saved or loaded.
struct StreamOptions {
  TableStreamMode mode = TableStreamMode::kRecords;
  bool progress = false;  // a remote cursor forwards the server's progress
};

// How OptimizeTable writes the table anew.
struct OptimizeOptions {
  std::string_view index_name{};  // the order ("" the primary index)
  bool no_backup = false;         // the old files are not kept
};

// What CopyTable makes.
struct CopyTableRequest {
  std::string_view target{};  // empty: this database; "Memory": the in-memory one; else a folder
  std::string_view new_name{};
  bool copy_indexes = false;
};

struct CreateTableRequest {
  TableDefinition definition;  // fields, index definitions and header options
  TextIndexOptions text{};
  bool overwrite = false;   // an existing table of the name is replaced
  bool open_after = false;  // the cursor opens the new table; otherwise it stays closed
};

// How a filter is made.
struct FilterOptions {
  bool no_partial_compare = false;  // "=" against 'abc*' compares the text as written
  bool case_insensitive = false;    // text "=" and "<>" ignore letter case
  bool after_others = false;        // evaluated only on the records the other filters keep
  // The AND chains are ordered by estimates of what each condition reads (counted from its index
  // when the filter is made), and a condition that would read more than the records the others
  // keep is evaluated on those records instead.
  bool estimate = true;
};

// A filter a cursor made, as it gives it out: valid on that cursor until DropFilter or Close.
// kAllFilters names every filter of the cursor where a call allows it.
enum class FilterHandle : int32_t { kAllFilters = 0 };

// What a caller may ask of a filter it made.
struct FilterState {
  bool active = false;
  uint8_t optimisation_level = 0;  // 0 none, 1 partial, 2 full use of the table's indexes
  bool reordered = false;          // the AND chains were reordered when it was made
};

// A callback filter's test of one record (the table's layout) and its record number: true keeps it.
using FilterCallback = std::function<bool(std::span<const uint8_t> record, int32_t number)>;

class TableOperations;

// How an index is added.
struct AddIndexOptions {
  bool drop_duplicates = false;  // records whose key a unique index already holds are deleted
};

// A table's new structure (AlterTable).
struct AlterTableRequest {
  TableDefinition definition;
  TextIndexOptions text{};  // empty parts keep the table's
  bool no_backup = false;
};

// The settings of the open table: its data header's options (the check value left out), the
// password the session opened an encrypted table with, and the time of its last update.
struct TableSettings {
  TableHeaderInfo header;
  std::string password;
  double last_updated = 0;  // days since 1899-12-30
};

// The file headers of the open table as its files hold them (deciphered), as a server sends them to
// its client's twin of the table, with what else the twin needs to know of the files.
struct TableFileImages {
  TableHeader::Image data{};
  TableHeader::Image index{};
  TableHeader::Image blob{};         // zeros for a table without BLOB fields
  bool attribute_read_only = false;  // a file carries the read-only attribute
  int16_t session_uses = 1;          // the open uses of the table in its database, this cursor's included
};

class TDataCursor {
 public:
  virtual ~TDataCursor() = default;
  TDataCursor(const TDataCursor&) = delete;
  TDataCursor& operator=(const TDataCursor&) = delete;

  // The database the cursor belongs to (a local cursor gives it as its LocalDatabase); its session,
  // engine and name are the cursor's.
  TDataDirectory& Database() const { return directory_; }

  // ---- Names. The table name is the file-name part of what is given, without the data extension,
  // cut to 60 characters, in the letter case given. 10031 while the cursor is open.
  void SetTableName(std::string_view name);
  // The name messages give the table (temporary tables of restructuring and SQL results carry the
  // user's name); the same rule, allowed while open.
  void SetDisplayName(std::string_view name);
  // The table the cursor opens, as SetTableName stored it.
  const std::string& RealTableName() const { return table_name_; }
  const std::string& DisplayName() const { return display_name_; }
  // The name messages give the table: the display name when set, else the real table name.
  const std::string& GetTableName() const { return display_name_.empty() ? table_name_ : display_name_; }

  // ---- Options. 10031 while the cursor is open.
  void SetOpenOptions(const CursorOpenOptions& options);
  const CursorOpenOptions& OpenOptions() const { return options_; }
  // The SQL engine's flags: each takes effect for the operations after it is set (the open flags
  // SourceCursor, StatementResult, NoUseCount and TemporaryFiles at the next Open).
  void SetFlags(const CursorFlags& flags) { flags_ = flags; }
  const CursorFlags& Flags() const { return flags_; }
  // Records a remote cursor fetches per request (at least 1); a local cursor reads one at a time
  // and only keeps the value.
  int32_t BlockReadSize() const { return block_read_size_; }
  void SetBlockReadSize(int32_t records) { block_read_size_ = records > 0 ? records : 1; }

  // ---- What a component keeps with the cursor (the dataset components' trigger record): it
  // belongs to the cursor from SetAttachment on and goes when the cursor closes or is freed.
  class Attachment {
   public:
    virtual ~Attachment() = default;
  };
  Attachment* GetAttachment() const { return attachment_.get(); }
  void SetAttachment(std::unique_ptr<Attachment> attachment) { attachment_ = std::move(attachment); }
  virtual bool Active() const = 0;
  bool Exclusive() const { return options_.exclusive; }
  // The read-only option, or forced by the table (false while closed).
  virtual bool ReadOnly() const = 0;

  // ---- Lifecycle. Open on an open cursor and Close on a closed one do nothing. A failure after
  // the table was opened closes the cursor again and passes on.
  virtual void Open() = 0;
  // discard_temporary: an exclusively held temporary table drops its buffers instead of writing.
  virtual void Close(const CloseOptions& options = {}) = 0;

  // ---- Index, keys, searches and ranges (the current index, or physical order).
  // The index of that name (the primary index is ""), ignoring case; 10022 when none has it.
  virtual void SetIndexName(std::string_view name) = 0;
  // The index of that number as SetIndexName (kPhysicalOrder: no index).
  virtual void SetIndexByNumber(uint8_t number) = 0;
  virtual uint8_t IndexNumber() const = 0;
  // The current index's name (empty in physical order and for the default primary index).
  virtual const std::string& IndexName() const = 0;
  // 8709 unless the cursor is open in an order: on an index or in physical order (a repair opens
  // its cursor in neither).
  virtual void CheckPositioned() const = 0;
  // 4 in physical order, else the current index's key length.
  virtual int32_t GetKeySize() const = 0;
  // The table's indexes: the number of secondary ones, the descriptor of slot n (0 the primary,
  // 1..30 secondary, 31 the full-text slot), whether one has the name (ignoring case), whether the
  // primary is the default one on RecordID.
  virtual int32_t GetIndexCount() const = 0;
  virtual IndexDescriptor GetIndexDescriptor(int32_t n) const = 0;
  virtual bool IndexExists(std::string_view name) const = 0;
  virtual bool IsDefaultPrimaryIndex() const = 0;
  // The key of a record (the table's layout) in the current index, into key (GetKeySize bytes).
  virtual void BuildKey(std::span<const uint8_t> record, uint8_t* key) const = 0;
  // The first index, primary first, whose leading fields are these in this order (and, when one of
  // them is a text field, whose case-insensitive flag is the one wanted); -1 when none.
  virtual int32_t FindIndexForFields(std::span<const int16_t> fields, TextCase text_case) const = 0;
  // Positions on the first record found (true), or where the search says (false).
  virtual bool FindKey(const KeySearch& search) = 0;
  virtual bool Locate(const LocateRequest& request) = 0;
  virtual void SetRange(const RangeBound& start, const RangeBound& end) = 0;
  virtual void ResetRange() = 0;
  // Before the first (after the last) record that qualifies.
  virtual void First() = 0;
  virtual void Last() = 0;
  virtual bool Bof() const = 0;
  virtual bool Eof() const = 0;
  // Records the cursor shows (range- and filter-aware); the position among them (0: none); the
  // current record's slot in the data file (0: none).
  virtual int32_t GetRecordCount() = 0;
  virtual int32_t GetRecordNumber() = 0;
  virtual int32_t GetPhysicalRecordNumber() = 0;

  // ---- Moving and reading. A record buffer is RecordSize bytes of the table's layout; an empty
  // span reads nothing. Results are returned, not raised: 0, 8705 (before the first) or 8706
  // (after the last); the buffer is zero-filled with a result other than 0.
  virtual int32_t GetNextRecord(std::span<uint8_t> record) = 0;
  virtual int32_t GetPriorRecord(std::span<uint8_t> record) = 0;
  // Reads on as GetNextRecord calls with nothing between them would, into records one after
  // another (as many as whole record buffers fit), and stops at the first that finds none (8705 or
  // 8706: the cursor then stands where that call leaves it). Returns how many were read. Local
  // cursors hold one read bracket over the records instead of one each.
  virtual int32_t GetNextRecords(std::span<uint8_t> records);
  // On logical record n of the range (from 1); true when the cursor then stands on it.
  virtual bool SetRecordNumber(int32_t n) = 0;
  // Index order: the current entry's key (zeros without one); physical order: the record number.
  virtual std::vector<uint8_t> GetBookmark() = 0;
  // The same into destination without a new allocation (a destination shorter than GetKeySize
  // takes the leading bytes): what a dataset asks for every record it fetches.
  virtual void GetBookmark(std::span<uint8_t> destination);
  // On the bookmark's record, or with nearest on the nearest qualifying one; true when found.
  virtual bool SetToBookmark(std::span<const uint8_t> bookmark, SeekMatch match = SeekMatch::kExact) = 0;
  // -1, 0 or 1: the order of two bookmarks in the current order.
  virtual int CompareBookmarks(std::span<const uint8_t> a, std::span<const uint8_t> b) const = 0;
  // True when CompareBookmarks is the unsigned byte order of the whole bookmarks (memcmp), so a
  // caller that sorts many may compare them itself; false where the cursor does not know it.
  virtual bool BookmarksCompareAsBytes() const { return false; }
  // On the first record of this cursor's current index whose key is that of the other cursor's
  // current record; 8710 when no qualifying record has it.
  virtual void SetToCursor(TDataCursor& other) = 0;
  // The record the cursor stands on, as last read (the table's record layout, status byte first);
  // zeros without one.
  virtual std::span<const uint8_t> GetCurrentRecordBuffer() const = 0;
  // The records of the table, whatever the range and filters show.
  virtual int32_t GetTotalRecordCount() const = 0;
  // The record slots of the table's data file, deleted ones included, and the table's last
  // auto-increment value, as a server reports them to its client; a cursor over no table's files
  // answers its total record count and 0.
  virtual int32_t GetPhysicalRecordCount() { return GetTotalRecordCount(); }
  virtual int32_t GetLastAutoIncValue() { return 0; }
  // A cursor over no table's files answers zeros.
  virtual TableFileImages GetTableFileImages() const { return {}; }
  // The bytes the open table's data, index and BLOB files take; 0 for a cursor over no table's files.
  virtual int64_t GetTableSize() { return 0; }
  virtual bool RangeActive() const = 0;
  // An active filter limits the records shown.
  virtual bool Filtered() const = 0;

  // ---- Records. A record the caller read carries the RecordHash of what it read: the writes and
  // a read with lock compare it with the table's record and refuse (8708) one changed since.
  // 0, 8705, 8706, or 8709 without a current record; with lock an edit begins (and, in the
  // pessimistic protocol, the record is locked until ModifyRecord or CancelRecord).
  virtual int32_t GetCurrentRecord(std::span<uint8_t> record, RecordLock lock = RecordLock::kNone) = 0;
  // The current record's values as a new record to append (BLOBs copied, auto-increment values
  // left null); 0 or 8709.
  virtual int32_t CloneCurrentRecord(std::span<uint8_t> record) = 0;
  // A failed write raises and leaves the table as it was before the call.
  virtual void AppendRecord(std::span<uint8_t> record, const AppendOptions& options = {}) = 0;
  virtual void ModifyRecord(std::span<uint8_t> record, const ModifyOptions& options = {}) = 0;
  virtual void DeleteRecord(std::span<uint8_t> record, const DeleteOptions& options = {}) = 0;
  // Ends an edit without writing.
  virtual void CancelRecord() = 0;

  // ---- Record buffers and field data. A record buffer holds GetRecordSize bytes of the cursor's
  // layout. A field's value is its stored bytes (a BLOB field's 4-byte first block or open-BLOB
  // handle); -1 is the RecordID and -2 the RecordHash (never null, never written).
  // All fields null.
  virtual void InitRecordBuffer(std::span<uint8_t> record) const = 0;
  // All fields null, then every default value of the table (text keywords CURRENT_DATE,
  // CURRENT_TIME, CURRENT_TIMESTAMP and CURRENT_GUID give the moment's values).
  virtual void InitRecord(std::span<uint8_t> record) = 0;
  // True when the field is null; the value (when wanted) is copied into value. With the table's
  // numbering the field is the table's, in a record of the table's layout.
  virtual bool GetFieldData(int16_t field, std::span<const uint8_t> record, std::span<uint8_t> value = {},
                            FieldNumbering numbering = FieldNumbering::kCursor) const = 0;
  // nullptr sets the field null. Text takes at most size - 1 characters, loses its trailing blanks
  // (unless fixed-length), takes the field's letter case and is null when empty; booleans become
  // 0 or 1. A BLOB field takes a 4-byte reference: an open-BLOB handle makes the field not null.
  virtual void SetFieldData(int16_t field, std::span<uint8_t> record, const uint8_t* value,
                            FieldNumbering numbering = FieldNumbering::kCursor) = 0;

  // ---- Field descriptors (field_list.h; empty while closed). The cursor's are copies of the
  // table's with their origin ("table.field"), base field number and database name; the table's
  // are its stored ones. A number outside 1..count or an unknown name (names ignore case) is 9985:
  // a cursor's field is named by its number and the table by the name messages give it, a table's
  // field by the table's own name.
  FieldList Fields() const { return {*this, FieldNumbering::kCursor, FieldDescriptors(FieldNumbering::kCursor)}; }
  FieldList TableFields() const { return {*this, FieldNumbering::kTable, FieldDescriptors(FieldNumbering::kTable)}; }
  // Bytes of a record buffer (0 while closed).
  virtual int32_t GetRecordSize() const = 0;
  // The table's settings (GetLocaleID and the others of the open table).
  virtual TableSettings GetTableSettings() const = 0;
  virtual int32_t GetLocaleID() const = 0;
  // Raises code (unless 0) with the text as the message, the table name itself (never the display
  // name) and the database name.
  void CheckError(uint16_t code, std::string_view text = {}) const;
  // Raises the engine error with the database name and the table name messages give.
  [[noreturn]] void RaiseError(uint16_t code, std::string_view field = {}, std::string_view index = {}) const;
  // Raises the engine error with the table name itself (record-level errors, the table's fields).
  [[noreturn]] void RaiseTableError(uint16_t code) const;

  // ---- Filters (at most 64; 9482 for one more). A new filter is inactive. Filter text is parsed,
  // type-checked (10051 with the parser's or checker's message; "filter expression must be a
  // boolean expression" for another type), its comparison turned column-first and prepared; a tree
  // is taken as it is. Each is rated for index use and its AND chains reordered. The filter
  // belongs to the cursor until DropFilter or Close; the caller holds its handle.
  virtual FilterHandle AddFilter(std::string_view text, const FilterOptions& options = {}) = 0;
  virtual FilterHandle AddFilter(std::unique_ptr<TExpToken> tree, const FilterOptions& options = {}) = 0;
  virtual FilterHandle AddCallbackFilter(FilterCallback callback,
                                         const FilterOptions& options = {.after_others = true}) = 0;
  // kAllFilters: every filter; 10050 for a handle that names no filter of the cursor. Activation
  // builds the bitmaps; a build that fails leaves the filter inactive.
  virtual void ActivateFilter(FilterHandle filter) = 0;
  virtual void DeactivateFilter(FilterHandle filter) = 0;
  virtual void DropFilter(FilterHandle filter) = 0;
  // 10050 as above (kAllFilters included).
  virtual FilterState GetFilterState(FilterHandle filter) const = 0;
  // The tree the filter was made from, as the cursor keeps it (a text's tree as checked, a copy of
  // a tree as given; nullptr for a callback filter): the caller puts new values into its parameter
  // and constant tokens and calls UpdateFilter.
  virtual TExpToken* FilterSource(FilterHandle filter) = 0;
  // Folds the filter's parameters and sub-expressions again from its source tree and rebuilds its
  // bitmap.
  virtual void UpdateFilter(FilterHandle filter) = 0;
  // Rates a prepared tree for this table's indexes (0, 1 or 2); every node gets its level.
  virtual uint8_t GetOptimizationLevel(TExpToken& tree) = 0;

  // ---- Change detection and table locks. A cursor notices other cursors' and processes' changes
  // (the local cursor's header tells how); exclusive cursors and read-only files need none of it.
  // The table's change counts as seen now (after a commit of the SQL engine).
  virtual void SaveChangeCounters() = 0;
  // Re-reads position and buffers when the table changed.
  virtual void Refresh() = 0;
  // Reloads unconditionally.
  virtual void SyncWithTable() = 0;
  // A run of reads (a statement, a dataset's fill; ReadRun in cursor_read_run.h): the operations
  // between the two calls share one read bracket, whose lock goes back between operations at the
  // rate the local table's header states. Runs nest; closing the cursor ends its runs. A remote
  // cursor has none.
  virtual void BeginReadRun() {}
  virtual void EndReadRun() {}
  // The table takes part in a transaction.
  virtual bool InTransaction() const = 0;
  // The whole table for this cursor's writes (10241 while this process holds a record or the table
  // lock); nothing on an exclusive cursor or read-only files; 8709 on a closed cursor. Unlocking a
  // closed cursor does nothing (closing gave the lock back).
  virtual void LockTable() = 0;
  virtual void UnlockTable() = 0;
  // Gives back the lock of record n when the cursor's table holds it (an edit's lock or one the
  // caller took); nothing on an exclusive cursor or read-only files.
  virtual void UnlockRecord(int32_t n) = 0;
  // Semaphores 1..1,024 of the table, held by the process until unlocked or the table closes: true
  // when taken (given back); false outside that range, when another holds it (this table does not).
  virtual bool LockSemaphore(int32_t semaphore) = 0;
  virtual bool UnlockSemaphore(int32_t semaphore) = 0;
  // What the open table holds that keeps other users out: its record locks, its table lock, its
  // semaphores and an exclusive open. They are the table's, shared by every cursor that has it open
  // in this database, whichever cursor took them. A table nobody else can reach (a temporary one,
  // or one of the in-memory database) holds none of them, and neither does a closed cursor or one
  // whose table a server holds for it (a remote cursor).
  virtual CursorHolds Holds() const { return {}; }
  // Ends the cursor's edit and gives back the table's record locks, table lock and semaphores; an
  // exclusive open goes only with Close. Nothing inside a transaction, whose end gives its locks
  // back.
  virtual void GiveBackLocks() {}
  // An exclusive cursor outside a transaction writes its buffered changes; then the operating
  // system is asked to write its caches (8709 on a closed cursor).
  virtual void FlushBuffers() = 0;
  // Only the operating system's caches of the table's files (none for read-only files).
  virtual void FlushOSBuffers() = 0;

  // ---- BLOBs of record buffers (cursor_blobs.h): the cursor's open BLOBs, as long as the cursor.
  virtual CursorBlobs& Blobs() = 0;

  // ---- Full-text parameters of the open table (10253 while closed): loaded once; what
  // GetTextIndexParams gives stays valid until SetTextIndexParams or Close. SetTextIndexParams
  // replaces all three (the words sorted under the table's locale); they are written when the cursor
  // closes (11013 on a read-only cursor, which would drop them unwritten).
  virtual const TextIndexParams& GetTextIndexParams() = 0;
  virtual void SetTextIndexParams(const TextIndexParams& params) = 0;

  // ---- Whole-table operations: each hands the call to the database kind's operation of its name
  // (Operations, table_operations.h) with this cursor, which names the table and whose options,
  // flags and hooks the operation takes.
  // Import, export and table streams, on an open cursor. Records written before an error stay in the table.
  // Returns the number of records appended; with headers, the fields the header line names are
  // added to the options' fields.
  int32_t ImportTable(DelimitedTextOptions& options);
  // Returns the number of records written.
  int32_t ExportTable(const DelimitedTextOptions& options);
  std::vector<uint8_t> SaveToStream(const StreamOptions& options);
  // 11312 for a damaged or foreign stream (table_stream.h).
  void LoadFromStream(std::span<const uint8_t> stream, const StreamOptions& options);

  // ---- Verification and repair, on a closed cursor with the Exclusive option
  // (10031, 10253; a repair also refuses the ReadOnly option, 11013). Findings go to the log hook;
  // true when none was found.
  bool VerifyOrRepairTable(const VerifyOptions& options);

  // Converts a table of an older format to the current one and repairs it with a forced index
  // rebuild; the same checks. A table already current is only logged. The old
  // files stay under the upgrade extensions.
  void UpgradeTable(const UpgradeOptions& options = {});

  // ---- Tables (the cursor's TableName). Each commits a running transaction of the database
  // first, except on an SQL result cursor that is no source cursor.
  // Needs the Exclusive option and no ReadOnly option (10253, 11013); 13060 when the table exists
  // and overwrite is off; the definition checks of a new table (engine/cursor/tables).
  void CreateTable(CreateTableRequest request);
  // On a closed cursor (10031); the files must be a valid table whose password the session holds.
  void DeleteTable();
  void RenameTable(std::string_view new_name);
  // On a cursor open exclusively and writable (10253, 11013): every record goes.
  void EmptyTable();
  // On a closed cursor (10031) with the Exclusive option (10253) and writable (11013): the table is
  // written anew in the order of the named index ("" the primary), without its deleted slots,
  // keeping every record's RecordID and every option; the old files stay as backups unless
  // no_backup. Returns the records copied; until the new table is whole the old one is untouched.
  int32_t OptimizeTable(const OptimizeOptions& options);
  // The records the cursor shows, in its order, to a new table of the cursor's fields (and its
  // indexes with copy_indexes) named new_name, replacing a table of that name, in this database
  // (target empty), the in-memory database (target "Memory") or a database on the folder target.
  void CopyTable(const CopyTableRequest& request);
  // Changes the closed table's structure (the checks of OptimizeTable, then the definition's, as a
  // new table's); fields keep their values by number. A value or record that cannot be kept asks
  // the data-lost hook; without one, or when it answers stop, nothing changes and the result is
  // false.
  [[nodiscard]] bool AlterTable(AlterTableRequest request);

  // ---- Adding and deleting indexes, on a cursor open exclusively and writable (10253, 11013). The
  // index's fields and key size are checked as a new table's are; records whose key a new unique
  // index already holds are deleted with drop_duplicates, else only when the data-lost hook says
  // continue (9729 otherwise, the table as it was).
  void AddPrimaryIndex(IndexDescriptor definition, const AddIndexOptions& options = {});
  void AddSecondaryIndex(IndexDescriptor definition, const AddIndexOptions& options = {});
  // By name (the primary is ""; 10022 when none has it). A user primary index gives way to the
  // default one on RecordID; the primary index becomes current.
  void DeleteIndex(std::string_view name);
  // Every secondary index and a user primary index; the full-text index stays.
  void DeleteAllIndexes();

  // ---- Hooks (cursor_hooks.h): installed and fired through the cursor's one set. Close clears all
  // but the record-error hook.
  CursorHooks& Hooks() { return hooks_; }
  const CursorHooks& Hooks() const { return hooks_; }

 protected:
  explicit TDataCursor(TDataDirectory& directory) : directory_(directory) {}

  // What every Close ends besides the open table: the caller's hooks (Hooks().Clear()) and the
  // attachment.
  void EndCallerUse();

  // The whole-table operations of the cursor's database kind.
  virtual TableOperations& Operations() = 0;
  // The descriptors Fields and TableFields give out (none while closed).
  virtual std::span<const FieldDescriptor> FieldDescriptors(FieldNumbering numbering) const = 0;
  // The name rule of SetTableName.
  std::string CursorTableName(std::string_view name) const;

  CursorOpenOptions options_;
  CursorFlags flags_;

 private:
  TDataDirectory& directory_;
  std::string table_name_;
  std::string display_name_;
  CursorHooks hooks_{directory_};
  int32_t block_read_size_ = 1;
  std::unique_ptr<Attachment> attachment_;
};

// What every cursor maker does with the cursor it made: names it, sets the open options and opens
// it unless the options leave it closed; the cursor comes back with the deleter of its kind. A
// failed open frees the cursor and passes the error on.
CursorPointer MakeCursor(std::unique_ptr<TDataCursor> cursor, const CursorOptions& options);

}  // namespace cairn
