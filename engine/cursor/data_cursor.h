// A table cursor: a position in one table of one database, with the table's current index, a
// range and the records it shows. Every table access of the dataset components, the SQL engine and
// the database server goes through one.
//
// The boundary is one interface with a local and a remote implementation, as for sessions,
// databases and tables:
//   TDataCursor -> LocalCursor (local_cursor.h): works on the table files through its
//                  LocalDatabase and the LocalTable handle it holds while open;
//               -> a remote cursor (not built yet): the seam is this interface. It keeps the server's
//                  handle of its twin and the RemoteCursorState of the last reply, and turns each
//                  virtual operation below into its request (140 create, 150 open, 160 close,
//                  170 free, 180 index, 190/200 ends, 210 record number, 220 set to cursor,
//                  230 read current, 240 clone, 250/260 next and prior, 270/280/290 append, modify
//                  and delete, 300 cancel, 340 bookmark, 350 find, 360 locate, 370/380 ranges,
//                  470/510/520/530 tables, 640/650/660 BLOBs, 710 full-text parameters). The
//                  database server serves those requests by calling a LocalCursor.
// What both kinds share stays here: the names, the open options, the SQL engine's flags and the
// hooks with their firing.
//
// Lifecycle: make the cursor, set the name and the open options, Open, work, Close; a closed
// cursor may be opened again. Close clears the stepped-progress, log, progress and data-lost hooks,
// so callers set them after Open. A cursor is used by one thread at a time and holds no lock of
// its own; the database it was made for must outlive it.
#pragma once

#include <cstdint>
#include <exception>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/database/data_directory.h"
#include "engine/core/database/local_table.h"
#include "engine/core/engine/component_interface.h"
#include "engine/core/engine/engine_hooks.h"
#include "engine/core/values/cursor_flags.h"
#include "engine/core/values/locale_string_list.h"
#include "engine/core/values/text_index_words.h"
#include "engine/cursor/cursor_transfer.h"
#include "engine/expr/exp_token.h"

namespace cairn {

// The longest table name a cursor keeps.
constexpr size_t kMaxCursorTableName = 60;
// Physical record order: no index.
constexpr uint8_t kPhysicalOrder = 255;

// How Open opens the table; set while the cursor is closed.
struct CursorOpenOptions {
  bool exclusive = false;
  bool read_only = false;  // no writes; Open also forces it on for read-only tables and files
  // Verify and repair: index headers are not read and Open stops before choosing an index.
  bool repair_mode = false;
  // Alter: index headers are not read.
  bool alter_mode = false;
};

// Why a change would lose records (the data-lost hook).
enum class TDataLossCause : uint8_t {
  dlUnknown = 0,
  dlKeyViolation = 1,
  dlValidityCheckFail = 2,
  dlFieldDeletion = 3,
  dlFieldConversion = 4,
};

// The kind of write a record error of a stream load was raised by (its own numbering: 0 insert,
// 1 update, 2 delete, unlike the engine's RecordErrorKind).
enum class CursorRecordErrorKind : uint8_t { kInsert = 0, kUpdate = 1, kDelete = 2 };

using ProgressHook = Hook<void(int32_t percent)>;
// cause, context (an index or field name, or empty), stop asking (in/out), continue (in/out).
using DataLostHook = Hook<void(TDataLossCause cause, std::string_view context, bool& stop_asking, bool& go_on)>;
// record number, record size, action (in/out), retry, kind, the error, the second record image
// (the table's current record, or a copy of the record to write), the record to write.
using CursorRecordErrorHook = Hook<void(int32_t record_number, int32_t record_size, RecordErrorAction& action,
                                        bool retry, CursorRecordErrorKind kind, const std::exception_ptr& error,
                                        const uint8_t* second_image, const uint8_t* record)>;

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

// How a BLOB is opened: 1 read, 2 read and write, 3 for trigger handlers (never written back and
// never transferred to a record).
enum class BlobOpenMode : uint8_t { kRead = 1, kReadWrite = 2, kTrigger = 3 };

struct BlobOpenOptions {
  BlobOpenMode mode = BlobOpenMode::kRead;
  bool table_fields = false;     // the field number is the table's, not the cursor's
  bool free_on_release = false;  // FreeAllBlobs(false) and FreeRecordBlobs free it
};

struct CreateTableRequest {
  TableDefinition definition;  // fields, index definitions and header options
  TextIndexOptions text{};
  bool overwrite = false;   // an existing table of the name is replaced
  bool open_after = false;  // the cursor opens the new table; otherwise it stays closed
};

class TDataCursor : public ExpObject {
 public:
  ~TDataCursor() override = default;
  TDataCursor(const TDataCursor&) = delete;
  TDataCursor& operator=(const TDataCursor&) = delete;

  TDataDirectory& Directory() const { return directory_; }
  TDataSession& GetSession() const { return directory_.Session(); }
  TDataEngine& Engine() const { return directory_.Engine(); }
  std::string GetDatabaseName() const { return directory_.GetName(); }

  // ---- Names. The table name is the file-name part of what is given, without the data extension,
  // cut to 60 characters, in the letter case given. 10031 while the cursor is open.
  void SetTableName(std::string_view name);
  // The name messages give the table (temporary tables of restructuring and SQL results carry the
  // user's name); the same rule, allowed while open.
  void SetDisplayName(std::string_view name);
  const std::string& TableName() const { return table_name_; }
  const std::string& DisplayName() const { return display_name_; }
  // The display name when set, else the table name.
  const std::string& GetTableName() const { return display_name_.empty() ? table_name_ : display_name_; }

  // ---- Options. 10031 while the cursor is open.
  void SetOpenOptions(const CursorOpenOptions& options);
  const CursorOpenOptions& OpenOptions() const { return options_; }
  // The SQL engine's flags: each takes effect for the operations after it is set (the open flags
  // SourceCursor, StatementResult, NoUseCount and TemporaryFiles at the next Open).
  void SetFlags(const CursorFlags& flags) { flags_ = flags; }
  const CursorFlags& Flags() const { return flags_; }
  bool Active() const { return active_; }
  bool Exclusive() const { return options_.exclusive; }
  // The read-only option, or forced by the table.
  bool ReadOnly() const { return read_only_; }
  // The table's files are read-only media: no locks, no change detection.
  bool FilesReadOnly() const { return files_read_only_; }

  // ---- Lifecycle. Open on an open cursor and Close on a closed one do nothing. A failure after
  // the table was opened closes the cursor again and passes on.
  virtual void Open() = 0;
  // discard_temporary: an exclusively held temporary table drops its buffers instead of writing.
  virtual void Close(bool discard_temporary = false) = 0;

  // ---- Index, keys, searches and ranges (the current index, or physical order).
  // The index of that name (the primary index is ""), ignoring case; 10022 when none has it.
  virtual void SetIndexName(std::string_view name) = 0;
  virtual uint8_t IndexNumber() const = 0;
  // 4 in physical order, else the current index's key length.
  virtual int32_t GetKeySize() const = 0;
  // Positions on the first record found (true), or where the search says (false).
  virtual bool FindKey(const KeySearch& search) = 0;
  virtual bool Locate(const LocateRequest& request) = 0;
  virtual void SetRange(const RangeBound& start, const RangeBound& end) = 0;
  virtual void ResetRange() = 0;
  // Before the first (after the last) record that qualifies.
  virtual void First() = 0;
  virtual void Last() = 0;
  // The current record as last read (the table's record layout); zeros without one.
  virtual std::span<const uint8_t> CurrentRecord() const = 0;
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
  // On logical record n of the range (from 1); true when the cursor then stands on it.
  virtual bool SetRecordNumber(int32_t n) = 0;
  // Index order: the current entry's key (zeros without one); physical order: the record number.
  virtual std::vector<uint8_t> GetBookmark() = 0;
  // On the bookmark's record, or with nearest on the nearest qualifying one; true when found.
  virtual bool SetToBookmark(std::span<const uint8_t> bookmark, bool nearest) = 0;
  // -1, 0 or 1: the order of two bookmarks in the current order.
  virtual int CompareBookmarks(std::span<const uint8_t> a, std::span<const uint8_t> b) const = 0;
  // On the first record of this cursor's current index whose key is that of the other cursor's
  // current record; 8710 when no qualifying record has it.
  virtual void SetToCursor(TDataCursor& other) = 0;
  // The record the cursor stands on, as last read (status byte first).
  virtual std::span<const uint8_t> GetCurrentRecordBuffer() const = 0;
  // Bytes of the table's BLOB file (0 without BLOB fields).
  virtual int64_t GetBlobFileSize() = 0;

  // ---- Records. A record the caller read carries the RecordHash of what it read: the writes and
  // a read with lock compare it with the table's record and refuse (8708) one changed since.
  // 0, 8705, 8706, or 8709 without a current record; with lock an edit begins (and, in the
  // pessimistic protocol, the record is locked until ModifyRecord or CancelRecord).
  virtual int32_t GetCurrentRecord(std::span<uint8_t> record, bool lock) = 0;
  // The current record's values as a new record to append (BLOBs copied, auto-increment values
  // left null); 0 or 8709.
  virtual int32_t CloneCurrentRecord(std::span<uint8_t> record) = 0;
  // A failed write raises and leaves the table as it was before the call.
  virtual void AppendRecord(std::span<uint8_t> record, const AppendOptions& options = {}) = 0;
  virtual void ModifyRecord(std::span<uint8_t> record, const ModifyOptions& options = {}) = 0;
  virtual void DeleteRecord(std::span<uint8_t> record, bool resync = true) = 0;
  // Ends an edit without writing.
  virtual void CancelRecord() = 0;

  // ---- BLOBs of a record buffer. Opening puts a handle into the buffer's field; the others take
  // the field of a buffer that holds one (10030 otherwise).
  // Returns the BLOB's size.
  virtual int32_t OpenBlob(int16_t field, std::span<uint8_t> record, const BlobOpenOptions& options) = 0;
  virtual void FreeBlob(int16_t field, std::span<uint8_t> record, bool table_fields = false) = 0;
  // Copies bytes from the offset into destination; returns how many (0 at or past the end).
  virtual int32_t GetBlob(int16_t field, std::span<const uint8_t> record, int32_t offset,
                          std::span<uint8_t> destination, bool table_fields = false) = 0;
  // Read-write BLOBs only (others are left alone without an error).
  virtual void PutBlob(int16_t field, std::span<uint8_t> record, int32_t offset, std::span<const uint8_t> source,
                       bool table_fields = false) = 0;
  virtual void TruncateBlob(int16_t field, std::span<uint8_t> record, int32_t size, bool table_fields = false) = 0;
  virtual int32_t GetBlobSize(int16_t field, std::span<const uint8_t> record, bool table_fields = false) = 0;
  // Every open BLOB (all), or those opened with free_on_release.
  virtual void FreeAllBlobs(bool all) = 0;

  // ---- Full-text parameters: loaded once; SetTextIndexParams replaces all three and they are
  // written when the cursor closes.
  virtual const TLocaleStringList& GetTextIndexStopWords() = 0;
  virtual const TextIndexCharSet& GetTextIndexSpaceChars() = 0;
  virtual const TextIndexCharSet& GetTextIndexIncludeChars() = 0;
  virtual void SetTextIndexParams(const TLocaleStringList* stop_words, const TextIndexCharSet& space_chars,
                                  const TextIndexCharSet& include_chars) = 0;

  // ---- Import, export and table streams (cursor_import_export.cpp, cursor_streams.cpp), on an
  // open cursor. Records written before an error stay in the table.
  // Returns the number of records appended; with headers, the fields the header line names are
  // added to the options' fields.
  virtual int32_t ImportTable(DelimitedTextOptions& options) = 0;
  // Returns the number of records written.
  virtual int32_t ExportTable(const DelimitedTextOptions& options) = 0;
  virtual std::vector<uint8_t> SaveToStream(TableStreamMode mode, bool progress = false) = 0;
  // 11312 for a damaged or foreign stream (table_stream.h).
  virtual void LoadFromStream(std::span<const uint8_t> stream, TableStreamMode mode, bool progress = false) = 0;

  // ---- Verification and repair (table_repair.cpp), on a closed cursor with the Exclusive option
  // (10031, 10253; a repair also refuses the ReadOnly option, 11013). Findings go to the log hook;
  // true when none was found.
  virtual bool VerifyOrRepairTable(const VerifyOptions& options) = 0;

  // Converts a table of an older format to the current one and repairs it with a forced index
  // rebuild (table_upgrade.cpp); the same checks. A table already current is only logged. The old
  // files stay under the upgrade extensions.
  virtual void UpgradeTable(const UpgradeOptions& options = {}) = 0;

  // ---- Tables (the cursor's TableName). Each commits a running transaction of the database
  // first, except on an SQL result cursor that is no source cursor.
  // Needs the Exclusive option and no ReadOnly option (10253, 11013); 13060 when the table exists
  // and overwrite is off; the definition checks of table_definition_check.h.
  virtual void CreateTable(CreateTableRequest request) = 0;
  // On a closed cursor (10031); the files must be a valid table whose password the session holds.
  virtual void DeleteTable() = 0;
  virtual void RenameTable(std::string_view new_name) = 0;
  // On a cursor open exclusively and writable (10253, 11013): every record goes.
  virtual void EmptyTable() = 0;

  // ---- Hooks: a function and its user data each. Close clears all but the record-error hook.
  void SetSteppedProgressHook(SteppedProgressHook hook) { stepped_progress_hook_ = hook; }
  void SetLogHook(LogHook hook) { log_hook_ = hook; }
  void SetProgressHook(ProgressHook hook) { progress_hook_ = hook; }
  void SetDataLostHook(DataLostHook hook) { data_lost_hook_ = hook; }
  void SetRecordErrorHook(CursorRecordErrorHook hook) { record_error_hook_ = hook; }
  // Each calls its hook when one is set and does nothing otherwise.
  void DoSteppedProgress(std::string_view text, int32_t percent);
  void DoLog(std::string_view text);
  void DoProgress(int32_t percent);
  void DoDataLost(TDataLossCause cause, std::string_view context, bool& stop_asking, bool& go_on);
  bool HasDataLostHook() const { return data_lost_hook_.Installed(); }
  // The action starts at kFail and stays there without a hook.
  RecordErrorAction DoRecordError(int32_t record_number, const uint8_t* record, bool retry, CursorRecordErrorKind kind,
                                  const std::exception_ptr& error, const uint8_t* second_image);
  // The session's progress step (100 / ProgressSteps).
  int32_t GetProgressStep() const { return directory_.GetProgressStep(); }

 protected:
  explicit TDataCursor(TDataDirectory& directory) : directory_(directory) {}

  // Raises the engine error with the database name and the table name messages give.
  [[noreturn]] void RaiseError(uint16_t code, std::string_view field = {}, std::string_view index = {}) const;
  // The same with the table name itself (record-level errors).
  [[noreturn]] void RaiseTableError(uint16_t code) const;
  // The name rule of SetTableName.
  std::string CursorTableName(std::string_view name) const;
  // Clears the four hooks Close clears.
  void ClearHooks();
  const LogHook& CurrentLogHook() const { return log_hook_; }
  const SteppedProgressHook& CurrentSteppedProgressHook() const { return stepped_progress_hook_; }

  CursorOpenOptions options_;
  CursorFlags flags_;
  bool active_ = false;
  bool read_only_ = false;
  bool files_read_only_ = false;
  int32_t record_size_ = 0;

 private:
  TDataDirectory& directory_;
  std::string table_name_;
  std::string display_name_;
  SteppedProgressHook stepped_progress_hook_;
  LogHook log_hook_;
  ProgressHook progress_hook_;
  DataLostHook data_lost_hook_;
  CursorRecordErrorHook record_error_hook_;
};

}  // namespace cairn
