// The local cursor: open and close, change detection and read brackets, full-text parameters and
// the record reads of its view.
#include "engine/cursor/local/local_cursor.h"

#include <algorithm>
#include <cstring>

#include "engine/core/values/buffer_bytes.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/core/values/finally.h"
#include "engine/cursor/interface/record_values.h"

namespace cairn {

namespace {}  // namespace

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
  if (Active()) return;
  LocalTableHandle table = database_.OpenTable(RealTableName(), {.display_name = DisplayName(),
                                                                 .validate = !options_.repair_mode,
                                                                 .temporary_files = flags_.TemporaryFiles,
                                                                 .exclusive = options_.exclusive,
                                                                 .use = {.no_use_count = flags_.NoUseCount,
                                                                         .source_cursor = flags_.SourceCursor,
                                                                         .statement_result = flags_.StatementResult}});
  Attach(std::move(table));
}

LocalCursor::OpenState::OpenState(LocalCursor& cursor, LocalTableHandle handle)
    : table(std::move(handle)), view(cursor) {}

void LocalCursor::Attach(LocalTableHandle table) {
  open_ = std::make_unique<OpenState>(*this, std::move(table));
  try {
    LocalTable& open = *open_->table;
    open_->read_only = options_.read_only || open.IsReadOnly() || open.AttributeReadOnly();
    open_->locale_id = open.LocaleID();
    open_->collation = &database_.Engine().Locales().GetLocaleCharOrder(open_->locale_id);
    open_->writer =
        std::make_unique<RecordWriter>(open, *open_->collation, static_cast<RecordWriter::OpenValues&>(*this));
    open_->record_size = open.RecordSize();
    SaveChangeCounters();
    CopyFieldDescriptors();
    open_->current_image.assign(static_cast<size_t>(GetRecordSize()), 0);
    if (open.IndexRecreated()) RebuildDefaultIndexes();
    if (options_.repair_mode) return;
    // The table may have been open in this process, its pages cached, since before another
    // process's write.
    Reading(
        [&] {
          SetCurrentIndex(flags_.SourceCursor ? kPhysicalOrder : 0);
          RecalcRange();
          MoveToEnd(false);
        },
        ReadBracket::Entry::kOperation);
  } catch (...) {
    // The hooks set before Open stay for the next attempt.
    try {
      Detach({.discard_temporary = true});
    } catch (...) {
    }
    throw;
  }
}

void LocalCursor::RebuildDefaultIndexes() {
  LocalTable& table = *open_->table;
  TIndexFile& index_file = table.IndexFile();
  const bool locked = !table.Unshared();
  if (locked) table.WriteLock();
  WithRelease(
      [&] {
        index_file.SetIndexCount(0);
        index_file.SetIndexDescriptor(0, MakeDefaultPrimaryDescriptor());
        index_file.SetIndexDescriptor(kFullTextIndex, MakeFullTextDescriptor());
        open_->writer->BuildDefaultPrimary();
        table.FlushBuffers({.headers = {.data = true, .index = true}});
        table.MarkIndexesRebuilt();
        SaveChangeCounters();
      },
      [&] {
        if (locked) table.WriteUnlock();
      });
}

void LocalCursor::CopyFieldDescriptors() {
  LocalTable& table = *open_->table;
  const int32_t count = table.FieldCount();
  const std::string database = database_.GetName();
  for (int32_t n = 1; n <= count; ++n) {
    const FieldDescriptor field =
        CursorFieldCopy(*table.FieldDescriptorAt(n), static_cast<int16_t>(n), RealTableName(), database, flags_);
    if (field.Type() == kFieldTypeInteger && field.Subtype() == kSubtypeAutoInc) open_->has_auto_inc = true;
    if (field.Required() || !field.Minimum().empty() || !field.Maximum().empty()) open_->has_constraints = true;
    if (!field.Default().empty()) open_->has_defaults = true;
    open_->fields.push_back(field);
    open_->field_slots.push_back(FieldSlot::Of(field));
  }
}

void LocalCursor::Close(const CloseOptions& options) {
  if (!Active()) return;
  WithRelease(
      [&] {
        if (open_->text_params_modified) WriteTextIndexParams();
      },
      [&] {
        // The caller's use of the cursor ends with its Close: the hooks and the attachment go as
        // well (a failed Open keeps them).
        EndCallerUse();
        Detach(options);
      });
}

void LocalCursor::Detach(const CloseOptions& options) {
  // A run still open would keep the table's read lock past the close.
  while (open_->read_runs > 0) {
    try {
      EndReadRun();
    } catch (...) {
    }
  }
  if (open_->watching_transaction_end) open_->table->StopWatchingTransactionEnd(*this);
  // The table goes last: what the open state holds refers to its files.
  LocalTableHandle table = std::move(open_->table);
  open_.reset();
  table.Release({.discard_temporary = options.discard_temporary});
}

// ---------------------------------------------------------------------------------------------
// Change detection and brackets

void LocalCursor::SaveChangeCounters() { open_->saved_change_counts = open_->table->ChangeCounts(); }

bool LocalCursor::TableChanged() {
  if (!open_ || open_->table->Unshared()) return false;
  // Inside a write's changes the counts move with the write's own headers (it holds the write lock
  // or the transaction, so nobody else can move them). A read bracket of the write (a BLOB it
  // opens) must not take them for a change: the reload would find the position again from the
  // record whose keys the write has just taken out, and stand on the record after it.
  if (open_->writer && open_->writer->Writing()) return false;
  const std::array<uint32_t, 3> counts = open_->table->ChangeCounts();
  if (counts == open_->saved_change_counts) return false;
  if (open_->table->MovedOnlyByLastCommit(open_->saved_change_counts, counts)) {
    open_->saved_change_counts = counts;
    return false;
  }
  return true;
}

void LocalCursor::Reload() {
  SaveChangeCounters();
  // An open that has not chosen its order yet (the first read bracket of Attach finds another
  // process's change) has no range or position to recompute: it takes them from the table as it
  // now is.
  if (options_.repair_mode || !open_->order) return;
  RecalcRange();
  Resync();
}

void LocalCursor::CheckForChanges() {
  if (flags_.SuspendChangeDetection) return;
  if (TableChanged()) Reload();
}

void LocalCursor::DetectChanges() {
  if (Database().Session().StrictChangeDetection) {
    ReadLockTable();
  } else {
    CheckForChanges();
  }
}

void LocalCursor::DetectChangesInFiles() {
  if (Database().Session().StrictChangeDetection) {
    ReadLockTable();
    return;
  }
  const bool found = open_->table->LookForChanges();
  if (flags_.SuspendChangeDetection) return;
  if (found || TableChanged()) Reload();
}

void LocalCursor::ReadLockTable() {
  if (open_->table->Unshared()) return;
  const bool changed = open_->table->ReadLock();
  if (changed || TableChanged()) Reload();
}

// ---------------------------------------------------------------------------------------------
// The read bracket

LocalCursor::ReadBracket::ReadBracket(LocalCursor& cursor, Entry entry) : cursor_(cursor) {
  LocalTable& table = *cursor_.open_->table;
  table.BeginReadBracket();
  open_ = true;
  try {
    switch (entry) {
      case Entry::kDetect:
        cursor_.DetectChanges();
        break;
      case Entry::kOperation:
        cursor_.DetectChangesInFiles();
        break;
      case Entry::kReadLock:
        cursor_.ReadLockTable();
        break;
      case Entry::kKeepPosition:
        if (cursor_.Database().Session().StrictChangeDetection && !table.Unshared()) table.ReadLock();
        break;
    }
  } catch (...) {
    Abandon();
    throw;
  }
}

LocalCursor::ReadBracket::~ReadBracket() { Abandon(); }

void LocalCursor::ReadBracket::End() {
  if (!open_) return;
  open_ = false;
  LocalTable& table = *cursor_.open_->table;
  if (table.EndReadBracket() && !table.Unshared()) table.ReadUnlock();
}

void LocalCursor::ReadBracket::Abandon() noexcept {
  try {
    End();
  } catch (...) {
  }
}

void LocalCursor::ReadBracket::Pause() {
  if (open_) cursor_.PauseReadLock();
}

void LocalCursor::Refresh() {
  Reading([] {}, ReadBracket::Entry::kReadLock);
}

void LocalCursor::BeginReadRun() {
  if (!open_) return;
  open_->table->BeginReadRun();
  ++open_->read_runs;
}

void LocalCursor::EndReadRun() {
  if (!open_ || open_->read_runs == 0) return;
  --open_->read_runs;
  LocalTable& table = *open_->table;
  if (table.EndReadRun() && !table.Unshared()) table.ReadUnlock();
}

void LocalCursor::SyncWithTable() {
  Reading([&] { Reload(); });
}

int32_t LocalCursor::GetTotalRecordCount() const { return open_ ? open_->table->RecordCount() : 0; }

std::span<const uint8_t> LocalCursor::GetCurrentRecordBuffer() const {
  if (!open_) return {};
  // The buffer the caller sees is the record's image: one a delete left unread is read first.
  return const_cast<LocalCursor*>(this)->CurrentRecord();
}

const FieldDescriptor* LocalCursor::FieldDescriptorAt(int32_t n) const {
  if (!open_ || n < 1 || n > static_cast<int32_t>(open_->fields.size())) return nullptr;
  return &open_->fields[static_cast<size_t>(n - 1)];
}

// ---------------------------------------------------------------------------------------------
// Full-text parameters

TextIndexParams& LocalCursor::LoadTextIndexParams() {
  if (!Active()) RaiseError(CAIRN_NEEDEXCLACCESS);
  if (open_->text_params) return *open_->text_params;
  // A bracket of its own inside the caller's: loading never gives back a read lock the caller
  // holds, and never moves the cursor under the caller's feet.
  Reading([&] { open_->text_params = ReadTextIndexParams(open_->table->IndexFile(), open_->locale_id); },
          ReadBracket::Entry::kKeepPosition);
  open_->text_params_modified = false;
  return *open_->text_params;
}

const TextIndexParams& LocalCursor::GetTextIndexParams() { return LoadTextIndexParams(); }

void LocalCursor::SetTextIndexParams(const TextIndexParams& params) {
  // They would be dropped unwritten at Close.
  if (Active() && ReadOnly()) RaiseError(CAIRN_OSEACCES);
  TextIndexParams& kept = LoadTextIndexParams();
  // The words are added one by one under the table's locale (the given list may be sorted under
  // another), from a copy: params may be the cursor's own.
  const std::vector<std::string> words = params.stop_words.Items();
  kept.stop_words.Clear();
  for (const std::string& word : words) kept.stop_words.Add(word);
  kept.space_chars = params.space_chars;
  kept.include_chars = params.include_chars;
  open_->text_params_modified = true;
}

void LocalCursor::RewriteTextIndexParams() {
  LoadTextIndexParams();
  open_->text_params_modified = true;
}

void LocalCursor::UseDefaultTextIndexParams(bool write_at_close) {
  open_->text_params = DefaultTextIndexParams(open_->locale_id);
  open_->text_params_modified = write_at_close;
}

void LocalCursor::RetakeTableLayout() {
  if (GetRecordSize() != open_->table->RecordSize()) {
    open_->record_size = open_->table->RecordSize();
    open_->current_image.assign(static_cast<size_t>(GetRecordSize()), 0);
  }
  open_->fields.clear();
  open_->field_slots.clear();
  CopyFieldDescriptors();
}

void LocalCursor::WriteTextIndexParams() {
  LocalTable& table = *open_->table;
  if (ReadOnly()) return;
  const bool locked = !table.Unshared();
  if (locked) table.WriteLock();
  WithRelease(
      [&] {
        cairn::WriteTextIndexParams(table.IndexFile(), *open_->text_params);
        table.FlushBuffers();
        SaveChangeCounters();
      },
      [&] {
        if (locked) table.WriteUnlock();
      });
  open_->text_params_modified = false;
}

// ---------------------------------------------------------------------------------------------
// The view's record source

int32_t LocalCursor::RecordSlots() { return open_->table->RecordSlots(); }

int32_t LocalCursor::FirstDeletedRecord() { return open_->table->DataFile().GetNextFreeRecord(); }

void LocalCursor::CheckRecordNumber(int32_t n) {
  // The number one past the last record would make a new record: a reader never asks for it.
  if (n < 1 || n > open_->table->DataFile().GetBufferCount()) open_->table->IndexFile().RaiseBuffersCorrupt();
}

void LocalCursor::LoadRecordImage(int32_t n, const ReadAhead& ahead, std::span<uint8_t> destination) {
  TDataFile& data = open_->table->DataFile();
  CheckRecordNumber(n);
  if (data.ReadRecordImage(n, destination, ahead)) return;
  // The read found the table changed: the headers were read again and the read lock is held now,
  // so the second read sees the current data.
  CheckRecordNumber(n);
  if (!data.ReadRecordImage(n, destination)) RaiseTableError(CAIRN_READERR);
}

std::span<const uint8_t> LocalCursor::ReadRecordAhead(int32_t n, const ReadAhead& ahead) {
  open_->read_buffer.resize(static_cast<size_t>(open_->table->DataFile().GetRecordSize()));
  LoadRecordImage(n, ahead, open_->read_buffer);
  return open_->read_buffer;
}

void LocalCursor::CollectRangeRecords(TRecordsBitmap& bitmap) {
  if (IndexOrder* index = open_->order->Index()) {
    TreeCursor& tree = index->Tree();
    tree.CollectKeyRange(tree.RangeStartKey(), tree.RangeEndKey(), bitmap);
  }
}

bool LocalCursor::KeyInRange(std::span<const uint8_t> record) {
  return !RangeActive() || open_->order->Index()->KeyInRange(record);
}

bool LocalCursor::OrderWalksVisibleRecords() const { return open_->order && open_->order->WalksVisibleRecords(); }

void LocalCursor::PauseReadLock() {
  if (open_->table->Unshared()) return;
  open_->table->ReadUnlock();
  // Under strict detection nothing takes it again on the next read; the scan takes it itself.
  if (database_.Session().StrictChangeDetection) open_->table->ReadLock();
}

int32_t LocalCursor::ReadLockBatches() const { return database_.Engine().Settings().Values().TableMaxReadLockCount; }

void LocalCursor::RaiseFilterError(uint16_t code, std::string_view message) const {
  database_.Engine().Errors().RaiseError(
      code, {.database = database_.GetName(), .table = GetTableName(), .message = message});
}

// ---------------------------------------------------------------------------------------------
// Table locks, flushing and the table's settings

void LocalCursor::LockTable() {
  if (!Active()) RaiseError(CAIRN_NOCURRREC);
  if (open_->table->Unshared()) return;
  // A change another process made before the lock was taken: the cursor catches up with it.
  if (open_->table->LockTable()) SyncWithTable();
}

void LocalCursor::UnlockTable() {
  // Closing the table gave its lock back: a closed cursor holds nothing to unlock.
  if (!open_ || open_->table->Unshared()) return;
  if (open_->table->TableLocked()) open_->table->UnlockTable();
}

void LocalCursor::FlushBuffers() {
  // A repair's cursor, open without an order, flushes too.
  if (!Active()) RaiseError(CAIRN_NOCURRREC);
  if (open_->table->IsExclusive() && !InTransaction()) {
    open_->table->FlushBuffers();
    SaveChangeCounters();
  }
  open_->table->FlushOSBuffers();
}

void LocalCursor::FlushOSBuffers() {
  CheckPositioned();
  open_->table->FlushOSBuffers();
}

bool LocalCursor::LockSemaphore(int32_t semaphore) {
  CheckPositioned();
  return open_->table->LockSemaphore(semaphore);
}

bool LocalCursor::UnlockSemaphore(int32_t semaphore) {
  CheckPositioned();
  return open_->table->UnlockSemaphore(semaphore);
}

CursorHolds LocalCursor::Holds() const {
  if (!open_) return {};
  const LocalTable& table = *open_->table;
  if (table.IsTemporary() || database_.IsMemory()) return {};
  return {.record_locks = table.HoldsRecordLocks(),
          .table_lock = table.TableLocked(),
          .semaphores = table.HoldsSemaphores(),
          .exclusive = table.IsExclusive()};
}

void LocalCursor::GiveBackLocks() {
  if (!open_ || InTransaction()) return;
  CancelRecord();
  open_->table->ReleaseLocks(HeldLocks::kAll);
  open_->table->ReleaseSemaphores();
}

TableSettings LocalCursor::GetTableSettings() const {
  const TDataFile& data = open_->table->DataFile();
  return {.header = {.locale_id = data.GetLocaleID(),
                     .user_major = data.GetUserMajorVersion(),
                     .user_minor = data.GetUserMinorVersion(),
                     .last_auto_inc = data.GetLastAutoInc(),
                     .blob_block_size = data.GetBlobBlockSize(),
                     .index_page_size = data.GetIndexPageSize(),
                     .description = data.GetDescription(),
                     .encrypted = data.IsEncrypted()},
          .password = open_->table->GetPassword(),
          .last_updated = data.GetLastUpdate()};
}

}  // namespace cairn
