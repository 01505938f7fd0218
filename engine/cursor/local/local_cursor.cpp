// The local cursor: open and close, change detection and read brackets, full-text parameters and
// the record reads of its view.
#include "engine/cursor/local/local_cursor.h"

#include <algorithm>
#include <cstring>

#include "engine/core/values/buffer_bytes.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/core/values/finally.h"

namespace cairn {

namespace {

constexpr size_t kOriginLength = field_descriptor::kTextLength;

}  // namespace

LocalCursor::LocalCursor(LocalDatabase& database) : TDataCursor(database), database_(database) {}

void LocalCursor::RegisterWithDatabases() {
  LocalDatabase::LocalCursors().Install([](TDataDirectory& database, const CursorOptions& options) {
    // Only local databases consult this kind.
    return MakeCursor(std::make_unique<LocalCursor>(static_cast<LocalDatabase&>(database)), options);
  });
}

LocalCursor::~LocalCursor() {
  try {
    Close({.discard_temporary = true});
  } catch (...) {
  }
}

// ---------------------------------------------------------------------------------------------
// Open and close

void LocalCursor::Open() {
  if (active_) return;
  index_ = CurrentIndex();
  LocalTableHandle table = database_.OpenTable(RealTableName(), {.display_name = DisplayName(),
                                                                 .validate = !options_.repair_mode,
                                                                 .temporary_files = flags_.TemporaryFiles,
                                                                 .exclusive = options_.exclusive,
                                                                 .use = {.no_use_count = flags_.NoUseCount,
                                                                         .source_cursor = flags_.SourceCursor,
                                                                         .statement_result = flags_.StatementResult}});
  Attach(std::move(table));
}

void LocalCursor::Attach(LocalTableHandle table) {
  table_ = std::move(table);
  active_ = true;
  try {
    LocalTable& open = *table_;
    files_read_only_ = open.AttributeReadOnly();
    read_only_ = options_.read_only || open.IsReadOnly() || files_read_only_;
    locale_id_ = open.DataFile().GetLocaleID();
    order_ = &Engine().Locales().GetLocaleCharOrder(locale_id_);
    record_size_ = open.DataFile().GetRecordSize();
    SaveChangeCounters();
    CopyFieldDescriptors();
    current_record_.assign(static_cast<size_t>(record_size_), 0);
    physical_record_ = 0;
    physical_bof_ = physical_eof_ = true;
    view_.Reset();
    if (open.IndexRecreated()) RebuildDefaultIndexes();
    if (options_.repair_mode) return;
    Reading([&] {
      SetCurrentIndex(flags_.SourceCursor ? kPhysicalOrder : 0);
      RecalcRange();
      MoveToEnd(false);
    });
  } catch (...) {
    try {
      Close({.discard_temporary = true});
    } catch (...) {
    }
    throw;
  }
}

void LocalCursor::RebuildDefaultIndexes() {
  LocalTable& table = *table_;
  TIndexFile& index_file = table.IndexFile();
  const bool locked = !options_.exclusive && !files_read_only_;
  if (locked) table.WriteLock();
  WithRelease(
      [&] {
        index_file.SetIndexCount(0);
        index_file.SetIndexDescriptor(0, MakeDefaultPrimaryDescriptor());
        index_file.SetIndexDescriptor(kFullTextIndex, MakeFullTextDescriptor());
        BuildDefaultPrimary();
        table.FlushBuffers({.headers = {.data = true, .index = true}});
        table.MarkIndexesRebuilt();
        SaveChangeCounters();
      },
      [&] {
        if (locked) table.WriteUnlock();
      });
}

void LocalCursor::BuildDefaultPrimary() {
  TIndexFile& index_file = table_->IndexFile();
  TDataFile& data_file = table_->DataFile();
  const IndexKey key = IndexKeyForTable(0, index_file.GetIndexDescriptor(0), data_file, *order_);
  IndexTree tree(index_file, data_file);
  tree.SetIndex(key);
  KeyBuffer built{};
  int32_t count = 0;
  for (int32_t n = 1; n <= data_file.GetBufferCount(); ++n) {
    const std::span<const uint8_t> record = ReadRecord(n);
    if (record[record_layout::kStatus] == record_layout::kDeleted) continue;
    key.BuildKey(record, built.data());
    // Two records of one RecordID are damage that repair deals with; the index stays sound.
    if (tree.KeyExists(built.data())) tree.RaiseKeyViolation();
    tree.InsertKey(built.data(), n);
    ++count;
  }
  data_file.SetRecordCount(count);
}

void LocalCursor::CopyFieldDescriptors() {
  LocalTable& table = *table_;
  const int32_t count = table.DataFile().GetFieldCount();
  fields_.clear();
  has_constraints_ = has_defaults_ = has_auto_inc_ = false;
  const std::string database = GetDatabaseName();
  for (int32_t n = 1; n <= count; ++n) {
    FieldDescriptor field = *table.DataFile().GetFieldDescriptor(n);
    if (field.Type() == kFieldTypeInteger && field.Subtype() == kSubtypeAutoInc) has_auto_inc_ = true;
    if (field.Required() || !field.Minimum().empty() || !field.Maximum().empty()) has_constraints_ = true;
    if (!field.Default().empty()) has_defaults_ = true;
    auto& bytes = field.Bytes();
    if (!flags_.StatementResult) {
      bytes::PutShortText(bytes, field_descriptor::kOrigin, kOriginLength, RealTableName() + "." + field.Name());
      bytes::PutShortText(bytes, field_descriptor::kOriginDatabase, kOriginLength, database);
    }
    if (!flags_.StatementResult || !flags_.SourceCursor) {
      bytes::PutU16(bytes, field_descriptor::kBaseFieldNumber, static_cast<uint16_t>(n));
    }
    fields_.push_back(field);
  }
}

void LocalCursor::Close(const CloseOptions& options) {
  if (!active_) return;
  WithRelease(
      [&] {
        if (text_params_modified_ && table_) WriteTextIndexParams();
      },
      [&] {
        view_.Reset();
        filtered_keys_.clear();
        filtered_key_index_ = -1;
        index_ = CurrentIndex();
        for (auto& tree : write_trees_) tree.reset();
        blobs_.clear();
        edit_record_.clear();
        new_record_.clear();
        edit_lock_ = 0;
        text_fields_.reset();
        current_record_.clear();
        read_buffer_.clear();
        physical_record_ = 0;
        physical_bof_ = physical_eof_ = false;
        text_params_.reset();
        text_params_modified_ = false;
        locale_id_ = 0;
        order_ = nullptr;
        fields_.clear();
        has_constraints_ = has_defaults_ = has_auto_inc_ = false;
        record_size_ = 0;
        ClearHooks();
        active_ = false;
        table_.Release({.discard_temporary = options.discard_temporary});
      });
}

// ---------------------------------------------------------------------------------------------
// Change detection and brackets

void LocalCursor::SaveChangeCounters() {
  LocalTable& table = *table_;
  saved_change_counts_[0] = table.DataFile().GetChangeCount();
  saved_change_counts_[1] = table.IndexFile().IsOpen() ? table.IndexFile().GetChangeCount() : 0;
  saved_change_counts_[2] = table.HasBlobFields() && table.BlobFile().IsOpen() ? table.BlobFile().GetChangeCount() : 0;
}

bool LocalCursor::TableChanged() const {
  if (options_.exclusive || files_read_only_ || !table_) return false;
  // Inside a write's changes the counts move with the write's own headers (it holds the write lock
  // or the transaction, so nobody else can move them). A read bracket of the write (a BLOB it
  // opens) must not take them for a change: the reload would find the position again from the
  // record whose keys the write has just taken out, and stand on the record after it.
  if (undo_.Active()) return false;
  LocalTable& table = *table_;
  const uint32_t blob = table.HasBlobFields() && table.BlobFile().IsOpen() ? table.BlobFile().GetChangeCount() : 0;
  const uint32_t index = table.IndexFile().IsOpen() ? table.IndexFile().GetChangeCount() : 0;
  return table.DataFile().GetChangeCount() != saved_change_counts_[0] || index != saved_change_counts_[1] ||
         blob != saved_change_counts_[2];
}

void LocalCursor::Reload() {
  SaveChangeCounters();
  // An open that has not chosen its order yet (the first read bracket of Attach finds another
  // process's change) has no range or position to recompute: it takes them from the table as it
  // now is.
  if (options_.repair_mode || (!PhysicalOrder() && !index_.tree)) return;
  RecalcRange();
  Resync();
}

void LocalCursor::CheckForChanges() {
  if (flags_.SuspendChangeDetection) return;
  if (TableChanged()) Reload();
}

void LocalCursor::ReadLockTable() {
  if (options_.exclusive || files_read_only_) return;
  const bool changed = table_->ReadLock();
  if (changed || TableChanged()) Reload();
}

void LocalCursor::BeginRead() {
  table_->BeginReadBracket();
  try {
    if (GetSession().StrictChangeDetection) {
      ReadLockTable();
    } else {
      CheckForChanges();
    }
  } catch (...) {
    try {
      EndRead();
    } catch (...) {
    }
    throw;
  }
}

void LocalCursor::EndRead() {
  if (table_->EndReadBracket() && !options_.exclusive && !files_read_only_) table_->ReadUnlock();
}

void LocalCursor::Refresh() {
  table_->BeginReadBracket();
  WithRelease([&] { ReadLockTable(); }, [&] { EndRead(); });
}

void LocalCursor::SyncWithTable() {
  Reading([&] { Reload(); });
}

int32_t LocalCursor::GetTotalRecordCount() const { return table_ ? table_->DataFile().GetRecordCount() : 0; }

const FieldDescriptor* LocalCursor::FieldDescriptorAt(int32_t n) const {
  if (n < 1 || n > static_cast<int32_t>(fields_.size())) return nullptr;
  return &fields_[static_cast<size_t>(n - 1)];
}

// ---------------------------------------------------------------------------------------------
// Full-text parameters

TextIndexParams& LocalCursor::LoadTextIndexParams() {
  if (!active_) RaiseError(CAIRN_NEEDEXCLACCESS);
  if (text_params_) return *text_params_;
  // A bracket of its own inside the caller's: loading never gives back a read lock the caller
  // holds.
  table_->BeginReadBracket();
  WithRelease(
      [&] {
        if (GetSession().StrictChangeDetection && !options_.exclusive && !files_read_only_) table_->ReadLock();
        text_params_ = ReadTextIndexParams(table_->IndexFile(), locale_id_);
      },
      [&] { EndRead(); });
  text_params_modified_ = false;
  return *text_params_;
}

const TLocaleStringList& LocalCursor::GetTextIndexStopWords() { return LoadTextIndexParams().stop_words; }
const TextIndexCharSet& LocalCursor::GetTextIndexSpaceChars() { return LoadTextIndexParams().space_chars; }
const TextIndexCharSet& LocalCursor::GetTextIndexIncludeChars() { return LoadTextIndexParams().include_chars; }

void LocalCursor::SetTextIndexParams(const TLocaleStringList* stop_words, const TextIndexCharSet& space_chars,
                                     const TextIndexCharSet& include_chars) {
  // They would be dropped unwritten at Close.
  if (active_ && read_only_) RaiseError(CAIRN_OSEACCES);
  TextIndexParams& params = LoadTextIndexParams();
  params.stop_words.Clear();
  if (stop_words != nullptr) {
    for (const std::string& word : stop_words->Items()) params.stop_words.Add(word);
  }
  params.space_chars = space_chars;
  params.include_chars = include_chars;
  text_params_modified_ = true;
}

void LocalCursor::WriteTextIndexParams() {
  LocalTable& table = *table_;
  if (read_only_) return;
  const bool locked = !options_.exclusive && !files_read_only_;
  if (locked) table.WriteLock();
  WithRelease(
      [&] {
        cairn::WriteTextIndexParams(table.IndexFile(), *text_params_);
        table.FlushBuffers();
        SaveChangeCounters();
      },
      [&] {
        if (locked) table.WriteUnlock();
      });
  text_params_modified_ = false;
}

// ---------------------------------------------------------------------------------------------
// The view's record source

int32_t LocalCursor::RecordSlots() { return table_->DataFile().GetBufferCount(); }

std::span<const uint8_t> LocalCursor::ReadRecordAhead(int32_t n, const ReadAhead& ahead) {
  TDataFile& data = table_->DataFile();
  // The number one past the last record would make a new record: a reader never asks for it.
  const auto check = [&] {
    if (n < 1 || n > data.GetBufferCount()) table_->IndexFile().RaiseBuffersCorrupt();
  };
  check();
  Pinned<TRecord> record = data.GetRecord(n, ahead);
  if (!record) {
    // The read found the table changed: the headers were read again and the read lock is held
    // now, so the second read sees the current data.
    check();
    record = data.GetRecord(n);
  }
  if (!record) RaiseTableError(CAIRN_READERR);
  read_buffer_.assign(record->Data(), record->Data() + record->Size());
  return read_buffer_;
}

void LocalCursor::CollectRangeRecords(TRecordsBitmap& bitmap) {
  if (PhysicalOrder()) return;
  Tree().CollectKeyRange(Tree().RangeStartKey(), Tree().RangeEndKey(), bitmap);
}

bool LocalCursor::KeyInRange(std::span<const uint8_t> record) {
  if (!RangeActive()) return true;
  const IndexKey& key = *index_.key;
  std::vector<uint8_t> built(key.KeyLength());
  key.BuildKey(record, built.data());
  return key.CompareKeys(built.data(), Tree().RangeStartKey()) >= 0 &&
         key.CompareKeys(built.data(), Tree().RangeEndKey()) <= 0;
}

void LocalCursor::PauseReadLock() {
  if (options_.exclusive || files_read_only_) return;
  table_->ReadUnlock();
  // Under strict detection nothing takes it again on the next read; the scan takes it itself.
  if (GetSession().StrictChangeDetection) table_->ReadLock();
}

int32_t LocalCursor::ReadLockBatches() const { return Engine().Settings().Values().TableMaxReadLockCount; }

void LocalCursor::RaiseFilterError(uint16_t code, std::string_view message) const {
  Engine().Errors().RaiseError(code, {.database = GetDatabaseName(), .table = GetTableName(), .message = message});
}

// ---------------------------------------------------------------------------------------------
// Table locks, flushing and the table's settings

void LocalCursor::LockTable() {
  if (options_.exclusive || files_read_only_) return;
  // A change another process made before the lock was taken: the cursor catches up with it.
  if (table_->LockTable()) SyncWithTable();
}

void LocalCursor::UnlockTable() {
  if (options_.exclusive || files_read_only_) return;
  if (table_->TableLocked()) table_->UnlockTable();
}

void LocalCursor::FlushBuffers() {
  if (options_.exclusive && !InTransaction()) {
    table_->FlushBuffers();
    SaveChangeCounters();
  }
  table_->FlushOSBuffers();
}

TableSettings LocalCursor::GetTableSettings() const {
  const TDataFile& data = table_->DataFile();
  return {.locale_id = data.GetLocaleID(),
          .user_major_version = data.GetUserMajorVersion(),
          .user_minor_version = data.GetUserMinorVersion(),
          .description = data.GetDescription(),
          .encrypted = data.IsEncrypted(),
          .password = table_->GetPassword(),
          .index_page_size = data.GetIndexPageSize(),
          .blob_block_size = data.GetBlobBlockSize(),
          .last_auto_inc = data.GetLastAutoInc(),
          .last_updated = data.GetLastUpdate()};
}

}  // namespace cairn
