// Rebuilding a table (optimise) and copying one: a complete new table is built through the
// ordinary record path, and only when it is whole does it take the old table's place, through the
// database layer's redo journal (table_replace.h), so a failure or a kill at any moment leaves
// either the old table or the new one, whole, under the name.
#include <algorithm>

#include "engine/core/database/local_session.h"
#include "engine/core/database/table_replace.h"
#include "engine/core/formats/data_file_record.h"
#include "engine/core/values/buffer_bytes.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/core/values/engine_utils_path.h"
#include "engine/cursor/local/local_cursor.h"

namespace cairn {

// Gathers what CreateTable needs to make an equal table: header settings, the fields in their
// order and, if asked, the indexes. Without indexes the definition names no primary, secondary or
// text index settings.
TableDefinition LocalCursor::OpenTableDefinition(bool indexes) const {
  const TDataFile& data = table_->DataFile();
  const TIndexFile& index_file = table_->IndexFile();
  TableDefinition definition;
  definition.Header.locale_id = data.GetLocaleID();
  definition.Header.user_major = data.GetUserMajorVersion();
  definition.Header.user_minor = data.GetUserMinorVersion();
  definition.Header.last_auto_inc = data.GetLastAutoInc();
  definition.Header.blob_block_size = data.GetBlobBlockSize();
  definition.Header.index_page_size = data.GetIndexPageSize();
  definition.Header.description = data.GetDescription();
  for (const FieldDescriptor& field : fields_) definition.Fields.push_back(field);
  if (!indexes) return definition;
  // A default primary index is left unset in the definition; only a declared one is copied. Number
  // 0 is the primary, and the secondaries run from 1 up to and including the count.
  if (!index_file.IsDefaultPrimaryIndex()) definition.Primary = index_file.GetIndexDescriptor(0);
  for (int32_t n = 1; n <= index_file.GetIndexCount(); ++n) {
    definition.Secondaries.push_back(index_file.GetIndexDescriptor(n));
  }
  definition.TextIndexParams = index_file.GetIndexDescriptor(kFullTextIndex);
  return definition;
}

// Creates the empty table under the given name and returns a cursor open on it exclusively, ready
// for AppendCopy. A table that already has the name is overwritten. The display name is this
// table's, not the possibly temporary real one.
std::unique_ptr<LocalCursor> LocalCursor::CreateCopyTarget(LocalDatabase& target, std::string_view name,
                                                           const TableDefinition& definition,
                                                           const TextIndexOptions* text) {
  auto copy = std::make_unique<LocalCursor>(target);
  copy->SetTableName(name);
  copy->SetDisplayName(GetTableName());
  copy->SetOpenOptions({.exclusive = true});
  TextIndexParams& params = LoadTextIndexParams();
  // The stop words are passed by pointer into this cursor's parameters, so those must stay in
  // place until CreateTable returns. A caller's text options replace only what they set: a null
  // list or an empty character set keeps this table's own.
  TextIndexOptions options{
      .stop_words = &params.stop_words, .space_chars = params.space_chars, .include_chars = params.include_chars};
  if (text != nullptr) {
    if (text->stop_words != nullptr) options.stop_words = text->stop_words;
    if (text->space_chars.any()) options.space_chars = text->space_chars;
    if (text->include_chars.any()) options.include_chars = text->include_chars;
  }
  copy->CreateTable({.definition = definition, .text = options, .overwrite = true, .open_after = true});
  // With KeepRecordIDs, ApplyRecordIDBefore leaves the ID alone, so the one AppendCopy writes into
  // the record survives the append.
  copy->SetFlags({.NoTriggers = true, .KeepRecordIDs = true});
  copy->SetIndexByNumber(kPhysicalOrder);
  return copy;
}

// Appends one record of this table to the target. Field bytes go over as a block, the RecordID by
// itself, and BLOB values are read and written again because their stored references hold only
// within one table's BLOB file.
void LocalCursor::AppendCopy(LocalCursor& target, std::span<uint8_t> record, bool keep_hash) {
  std::vector<uint8_t> copy(static_cast<size_t>(target.GetRecordSize()));
  target.InitRecordBuffer(copy);
  // The same fields in the same order: the stored part is one block of bytes.
  constexpr size_t kFieldsStart = record_layout::kRecordHash + record_layout::kRecordHashSize;
  const size_t stored = std::min(copy.size(), record.size());
  std::copy(record.begin() + kFieldsStart, record.begin() + static_cast<std::ptrdiff_t>(stored),
            copy.begin() + kFieldsStart);
  bytes::PutI32(copy, record_layout::kRecordID, bytes::GetI32(record, record_layout::kRecordID));
  // The hash covers the BLOB ids, which the copied BLOBs get anew: with BLOB fields it is made anew.
  keep_hash = keep_hash && !HasBlobFields();
  if (keep_hash) {
    std::copy(record.begin() + record_layout::kRecordHash,
              record.begin() + record_layout::kRecordHash + record_layout::kRecordHashSize,
              copy.begin() + record_layout::kRecordHash);
  }
  for (const FieldDescriptor& field : fields_) {
    if (field.Type() != kFieldTypeBlob) continue;
    const int16_t number = field.Number();
    // The first block and BLOB id the bytes carried belong to this table's BLOB file.
    std::fill_n(copy.begin() + field.Offset(), field.FieldSize() + 1, 0);
    // A null BLOB needs no more work: the zeroed bytes, null flag included, already read as null
    // in the copy.
    if (GetFieldData(number, record)) continue;
    const int32_t size = OpenBlob(number, record, {.mode = BlobOpenMode::kRead});
    std::vector<uint8_t> value(static_cast<size_t>(size));
    WithRelease([&] { GetBlob(number, record, 0, value); }, [&] { FreeBlob(number, record); });
    target.OpenBlob(number, copy, {.mode = BlobOpenMode::kReadWrite});
    target.PutBlob(number, copy, 0, value);
  }
  // The hash is either carried over above or computed here, never both. Auto-increment values stay
  // as they were in the source.
  target.AppendRecord(copy, {.resync = false, .keep_auto_inc = true, .compute_hash = !keep_hash});
  // The target's BLOB buffers are let go only after the append has used them, so they don't pile
  // up from record to record.
  target.FreeAllBlobs(BlobsToFree::kAll);
}

// Reports when the percentage has grown by at least the progress step since the last report, kept
// in the caller's variable. With a step of 5 and a last report of 10, 14 is silent and 15 is
// reported. The count is 64-bit because times 100 it can pass the 32-bit range.
void LocalCursor::ReportProgress(int64_t i, int64_t n, int32_t& last) {
  const int32_t percent = n > 0 ? static_cast<int32_t>(i * 100 / n) : 100;
  if (percent >= last + std::max(1, GetProgressStep())) {
    DoProgress(percent);
    last = percent;
  }
}

void LocalCursor::CopyHeaderCounters(LocalCursor& target, int32_t last_auto_inc) {
  TDataFile& from = table_->DataFile();
  TDataFile& to = target.Table().DataFile();
  // Counters only go up. If the source's last RecordID is 50 but its highest remaining record has
  // 42, the target takes 50 and its next record gets 51, so IDs of deleted records are not given
  // out again.
  to.SetLastAutoInc(std::max({to.GetLastAutoInc(), from.GetLastAutoInc(), last_auto_inc}));
  to.SetLastRecordID(std::max(to.GetLastRecordID(), from.GetLastRecordID()));
  target.Table().FlushBuffers({.headers = {.data = true}});
}

// Rebuilds the closed table in the order of the named index and returns the number of records
// copied. The cursor must be set to exclusive and not read-only; the method opens it itself and
// leaves it closed, on success as on failure.
int32_t LocalCursor::OptimizeTable(const OptimizeOptions& options) {
  const std::string_view index_name = options.index_name;
  const bool no_backup = options.no_backup;
  CommitFirst();
  if (active_) RaiseError(CAIRN_TABLEOPEN);
  if (!options_.exclusive) RaiseError(CAIRN_NEEDEXCLACCESS);
  if (options_.read_only) RaiseError(CAIRN_OSEACCES);
  Open();
  std::string temporary;
  int32_t copied = 0;
  try {
    SetIndexName(index_name);
    if (table_->DataFile().IsEncrypted()) RaiseError(CAIRN_NOTSUFFTABLERIGHTS);
    const TableDefinition definition = OpenTableDefinition(true);
    // The name is stored before the table is created, so that the handler can also drop a table
    // left half built.
    temporary = database_.TableNameOf(database_.CreateTempTableName(), true);
    std::unique_ptr<LocalCursor> rebuilt = CreateCopyTarget(database_, temporary, definition);
    const int32_t total = table_->DataFile().GetRecordCount();
    int32_t last = 0;
    std::vector<uint8_t> record(static_cast<size_t>(record_size_));
    // The records are read in the order of the index set above and appended in that order.
    First();
    while (GetNextRecord(record) == 0) {
      AppendCopy(*rebuilt, record, true);
      ReportProgress(++copied, total, last);
    }
    CopyHeaderCounters(*rebuilt);
    FinishRebuild(*rebuilt, temporary, no_backup, last);
  } catch (...) {
    Close();
    DropRebuilt(temporary);
    throw;
  }
  return copied;
}

// Closes both cursors before the swap, since each holds its table open exclusively.
void LocalCursor::FinishRebuild(LocalCursor& rebuilt, std::string& temporary, bool no_backup, int32_t last_progress) {
  rebuilt.Close();
  Close();
  PutRebuiltInPlace(temporary, no_backup);
  // The name now belongs to no table. If the progress call below throws, the handler finds it
  // empty and drops nothing.
  temporary.clear();
  // A step that doesn't divide 100 leaves the end unreported: with 30 the last report is 90. An
  // empty table has had none at all.
  if (last_progress < 100) DoProgress(100);
}

void LocalCursor::PutRebuiltInPlace(const std::string& temporary, bool no_backup) {
  if (database_.IsMemory()) {
    // Nothing of the in-memory database outlives the process: no journal to keep it whole.
    database_.DeleteTable(RealTableName());
    database_.RenameTable(temporary, RealTableName());
  } else {
    ReplaceTableFiles(database_, RealTableName(), temporary, !no_backup);
  }
}

// Runs while another error is being handled, so it lets none of its own out. The table may not
// exist yet if creating it failed.
void LocalCursor::DropRebuilt(const std::string& temporary) {
  if (temporary.empty()) return;
  try {
    if (database_.TableExists(temporary)) database_.DeleteTable(temporary);
  } catch (...) {
    // The error that ended the rebuild is the one to pass on.
  }
}

// Copies the table under a new name into this database, the in-memory one or a folder, with or
// without its indexes. An empty target means this database.
void LocalCursor::CopyTable(const CopyTableRequest& request) {
  const std::string_view target = request.target;
  const std::string_view new_name = request.new_name;
  const bool copy_indexes = request.copy_indexes;
  CommitFirst();
  CheckPositioned();
  // Declared outside the read so that the other database stays open for as long as the copy's
  // cursor uses it.
  LocalDatabaseHandle other;
  // "Memory", with any backslashes around it (\Memory\) and in any case, names the in-memory
  // database; any other text a folder.
  std::string bare(target);
  std::erase(bare, '\\');
  if (IsMemoryDatabase(bare)) {
    other = database_.OwnerSession().OpenLocalDatabase(kMemoryDatabaseName, "");
  } else if (!target.empty()) {
    other = database_.OwnerSession().OpenLocalDatabase("", target);
  }
  LocalDatabase& into = target.empty() ? database_ : *other;
  Reading([&] {
    ReadLockTable();
    const TableDefinition definition = OpenTableDefinition(copy_indexes);
    std::unique_ptr<LocalCursor> copy = CreateCopyTarget(into, new_name, definition);
    const int32_t total = GetRecordCount();
    int32_t last = 0;
    int32_t copied = 0;
    std::vector<uint8_t> record(static_cast<size_t>(record_size_));
    // The copy loop moves this cursor through the whole table; the bookmark takes it back to its
    // place afterwards.
    const std::vector<uint8_t> bookmark = CurrentBookmark();
    First();
    while (GetNextRecord(record) == 0) {
      AppendCopy(*copy, record, true);
      ReportProgress(++copied, total, last);
    }
    if (last < 100) DoProgress(100);
    CopyHeaderCounters(*copy);
    copy->Close();
    SeekBookmark(bookmark);
  });
}

}  // namespace cairn
