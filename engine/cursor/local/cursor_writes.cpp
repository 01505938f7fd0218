// The local cursor: reading for an edit, and appending, modifying and deleting records.
//
// Every write runs in one frame: the read-only check, then a loop that the record-error hook may
// repeat. Inside it the before-trigger, the write lock (outside a transaction; inside one only the
// change check), the record lock, then every check that ordinary input can fail (changed record,
// no current record, constraints, unique keys) before the first buffer changes. From the first
// change on the undo record (write_undo.h) keeps what the write changed: when a later step fails
// (a disk error, a damaged page, a BLOB that cannot be written) the table is put back as it was
// before the call, in the caches and so on disk, and only then does the error reach the hook,
// whose retry therefore starts from the table as it was. Locks go back in the opposite order: the
// record, then the table.
//
// Order of the changes: the record slot, the keys of every index in index-number order, the
// full-text words, the BLOBs, the record buffer, the flush.
#include <algorithm>
#include <cstring>

#include "engine/core/values/buffer_bytes.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/core/values/finally.h"
#include "engine/cursor/local/local_cursor.h"
#include "platform/os/abort.h"

namespace cairn {

template <class Steps>
void LocalCursor::WriteFrame(RecordErrorKind kind, std::span<uint8_t> record, int32_t number, Steps steps) {
  if (!Active()) RaiseError(CAIRN_NOCURRREC);
  if (ReadOnly()) RaiseError(CAIRN_OSEACCES);
  if (record.size() < static_cast<size_t>(GetRecordSize())) RaiseError(CAIRN_OUTOFRANGE);
  // A write compares with the current record and keeps its image for the undo and the triggers.
  ReadUnreadRecord();
  for (;;) {
    try {
      steps();
      return;
    } catch (...) {
      if (flags_.NoTriggers) throw;
      RecordErrorAction action = RecordErrorAction::kFail;
      database_.Engine().Events().DoRecordError(kind, &database_.Session(), action, std::current_exception(),
                                                record.data(), number, this, &Database());
      if (action == RecordErrorAction::kRetry) continue;
      if (action == RecordErrorAction::kAbort) platform::Abort();
      throw;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Locks, triggers and the shared steps

void LocalCursor::BeginWrite() {
  if (InTransaction()) {
    CheckForChanges();
    return;
  }
  if (open_->table->Unshared()) return;
  const bool changed = open_->writer->LockTable();
  if (changed || TableChanged()) Reload();
}

void LocalCursor::EndWrite() {
  if (InTransaction()) return;
  open_->writer->UnlockTable();
}

void LocalCursor::LockRecord(int32_t record) {
  if (open_->writer->LockRecord(record)) Reload();
}

void LocalCursor::UnlockRecord(int32_t record) {
  CheckPositioned();
  open_->writer->UnlockRecord(record);
}

void LocalCursor::DoTrigger(TriggerKind kind, const uint8_t* old_image, const uint8_t* new_image, int32_t number) {
  if (flags_.NoTriggers || !database_.Engine().Events().Hooks().Triggers.Installed()) return;
  database_.Engine().Events().DoTrigger(kind, &database_.Session(), old_image, new_image, number, this, &Database());
}

void LocalCursor::FlushWrite(bool blob_changed, bool index_changed) {
  open_->writer->Flush(blob_changed, index_changed);
  SaveChangeCounters();
}

void LocalCursor::FinishWrite(int32_t n, bool resync) {
  if (!resync || !open_->order) return;
  open_->order->CalcRange();
  if (n >= 1 && n <= open_->table->RecordSlots()) {
    // A copy: evaluating the filters may read other records through the same buffer.
    const std::span<const uint8_t> read = ReadRecord(n);
    const std::vector<uint8_t> record(read.begin(), read.end());
    open_->view.TakeInRecord(n, record);
    open_->order->RecordWritten(n, record);
  }
  // A record appended or modified is the one the cursor stands on, also where it stood at an end
  // before (an empty table, or past the last record in its order): the ends are not kept.
  if (open_->current_image[record_layout::kStatus] == record_layout::kLive) {
    SetBounds({});
    Resync();
    return;
  }
  ResyncAfterDelete();
}

template <class Changes>
void LocalCursor::Undoable(Changes changes) {
  // Writes do not nest: one saved state per cursor serves them all.
  WriteState& before = open_->write_state;
  SaveWriteState(before);
  try {
    open_->writer->Undoable(changes);
  } catch (...) {
    RestoreWriteState(before);
    throw;
  }
}

void LocalCursor::ReleaseWrite(int32_t n, bool resync, bool unlock_record) {
  open_->writer->ForgetPlaces();
  try {
    FinishWrite(n, resync);
  } catch (...) {
    // The write stands (or was put back); the position is found at the next move.
  }
  if (unlock_record) open_->writer->UnlockRecord(n);
  EndWrite();
}

// ---------------------------------------------------------------------------------------------
// Reading for an edit, cancelling, cloning

int32_t LocalCursor::GetCurrentRecord(std::span<uint8_t> record, RecordLock lock_mode) {
  const bool lock = lock_mode == RecordLock::kForEdit;
  CheckPositioned();
  OpenState& open = *open_;
  return Reading([&] {
    const std::vector<uint8_t>& current = CurrentRecord();
    const auto refuse = [&](uint16_t code) {
      std::fill(record.begin(), record.end(), 0);
      return static_cast<int32_t>(code);
    };
    // No position takes no lock.
    if (Bof() && Eof()) return refuse(CAIRN_NOCURRREC);
    if (Bof()) return refuse(CAIRN_BOF);
    if (Eof()) return refuse(CAIRN_EOF);
    if (lock) {
      open.edit_record = current;
      const int32_t n = GetPhysicalRecordNumber();
      // A record this cursor's own edit holds is not locked twice; one that another cursor of the
      // table holds refuses the lock (10258).
      const bool pessimistic = Pessimistic() && open.edit_lock != n;
      if (pessimistic) LockRecord(n);
      const bool changed = !open.table->Unshared() && record.size() >= current.size() &&
                           (RecordChanged(record, current) || GetPhysicalRecordNumber() != n);
      if (changed) {
        if (pessimistic) open_->writer->UnlockRecord(n);
        open.edit_record.clear();
        RaiseTableError(CAIRN_KEYORRECDELETED);
      }
      if (pessimistic) open.edit_lock = n;
      open.edit_record = current;
    }
    std::copy_n(current.begin(), std::min(record.size(), current.size()), record.begin());
    return 0;
  });
}

void LocalCursor::CancelRecord() {
  if (!open_) return;
  if (open_->edit_lock != 0) open_->writer->UnlockRecord(open_->edit_lock);
  open_->edit_lock = 0;
  open_->edit_record.clear();
}

int32_t LocalCursor::CloneCurrentRecord(std::span<uint8_t> record) {
  CheckPositioned();
  return Reading([&] {
    ReadCurrentRecord();
    SettleOnVisible(Direction::kNone);
    if (Bof() && Eof()) return static_cast<int32_t>(CAIRN_NOCURRREC);
    if (record.empty()) return 0;
    InitRecordBuffer(record);
    std::vector<uint8_t> source = open_->current_image;
    for (const FieldDescriptor& field : open_->fields) {
      const size_t at = field.Offset();
      if (source[at] == 0 || field.Computed()) continue;
      if (field.Type() == kFieldTypeInteger && field.Subtype() == kSubtypeAutoInc) continue;
      if (field.Type() == kFieldTypeBlob) {
        const int32_t size =
            OpenBlob(field.Number(), source, {.mode = BlobOpenMode::kRead, .numbering = FieldNumbering::kTable});
        std::vector<uint8_t> value(static_cast<size_t>(size));
        GetBlob(field.Number(), source, 0, value, FieldNumbering::kTable);
        FreeBlob(field.Number(), source, FieldNumbering::kTable);
        OpenBlob(field.Number(), record, {.mode = BlobOpenMode::kReadWrite, .numbering = FieldNumbering::kTable});
        PutBlob(field.Number(), record, 0, value, FieldNumbering::kTable);
        continue;
      }
      std::copy_n(source.begin() + static_cast<std::ptrdiff_t>(at), field.FieldSize() + 1,
                  record.begin() + static_cast<std::ptrdiff_t>(at));
    }
    return 0;
  });
}

// ---------------------------------------------------------------------------------------------
// Append

void LocalCursor::AppendRecord(std::span<uint8_t> record, const AppendOptions& options) {
  WriteFrame(RecordErrorKind::kInsert, record, -1, [&] { AppendSteps(record, options); });
}

void LocalCursor::AppendSteps(std::span<uint8_t> record, const AppendOptions& options) {
  OpenState& open = *open_;
  open.edit_record.clear();
  // The old image of an insert: an empty record, made only for a trigger that reads it.
  std::vector<uint8_t> empty;
  if (!flags_.NoTriggers && database_.Engine().Events().Hooks().Triggers.Installed()) empty.assign(record.size(), 0);
  DoTrigger(TriggerKind::kBeforeInsert, empty.data(), record.data(), -1);
  RecordWriter& writer = *open.writer;
  int32_t slot = 0;
  bool slot_locked = false;
  BeginWrite();
  WithRelease(
      [&] {
        slot = writer.NextSlot();
        // A reused slot is locked: an editor that still stands on the record deleted there may try
        // to lock it. A new slot past the end is no record yet: nobody else can hold or take its
        // lock while this process holds the write lock or the transaction, so none is taken.
        if (writer.SlotReused(slot)) {
          LockRecord(slot);
          slot_locked = true;
        }
        open.new_record.assign(record.begin(), record.begin() + GetRecordSize());
        open.new_record[record_layout::kStatus] = record_layout::kLive;
        if (!options.keep_link) bytes::PutI32(open.new_record, record_layout::kLink, 0);
        if (open.has_auto_inc && !options.keep_auto_inc) ApplyAutoIncBefore(open.new_record);
        if (open.has_constraints) CheckConstraints(open.new_record);
        ApplyRecordIDBefore(open.new_record);
        if (!flags_.KeepRecordIDs) writer.CheckRecordIDCounter(slot);
        if (!options.skip_key_check) writer.CheckUniqueKeys(open.new_record);

        Undoable([&] {
          bool blob_changed = false;
          {
            // The slot: the head of the deleted-record chain (which moves on to its link), or a new
            // record at the end. A reused slot hands its BLOB chains on to the new record. Its
            // buffer is held to the end of the write: the record goes in last, once its hash is
            // final.
            RecordWriter::TakenSlot taken = writer.TakeSlot(slot);
            if (open.has_auto_inc) ApplyAutoIncAfter(open.new_record);
            ApplyRecordIDAfter(open.new_record);
            writer.InsertKeys(open.new_record, slot);
            const bool blobs = HasBlobFields();
            const RecordBlobs blob_handles = blobs ? RecordBlobHandles(open.new_record) : RecordBlobs{};
            writer.AddWords(open.new_record, slot);
            if (blobs) {
              if (!taken.reused.empty()) CopyBlobReferences(taken.reused, open.new_record);
              TransferBlobHandles(open.new_record, blob_handles, true);
              blob_changed = PostRecordBlobs(open.new_record, blob_handles);
            }
            // The hash is taken once the BLOB ids are final: they take part in it.
            if (options.compute_hash) {
              const MD5Digest hash = ComputeRecordHash(open.new_record);
              std::copy(hash.begin(), hash.end(), open.new_record.begin() + record_layout::kRecordHash);
            }
            writer.StoreTaken(taken, open.new_record);
          }
          FlushWrite(blob_changed);
        });
        writer.AppendedLast(slot);
        bytes::PutI32(open.new_record, record_layout::kLink, slot);
        open.current_image = open.new_record;
        open.order->Appended(slot);
        bytes::PutI32(record, record_layout::kLink, slot);
      },
      [&] { ReleaseWrite(slot, options.resync, slot_locked); });
  DoTrigger(TriggerKind::kAfterInsert, empty.data(), CurrentRecord().data(), slot);
  open.edit_record.clear();
}

// ---------------------------------------------------------------------------------------------
// Modify

void LocalCursor::ModifyRecord(std::span<uint8_t> record, const ModifyOptions& options) {
  CheckPositioned();
  WriteFrame(RecordErrorKind::kUpdate, record, GetPhysicalRecordNumber(), [&] { ModifySteps(record, options); });
}

void LocalCursor::ModifySteps(std::span<uint8_t> record, const ModifyOptions& options) {
  OpenState& open = *open_;
  const std::vector<uint8_t> old_image = open.edit_record.empty() ? CurrentRecord() : open.edit_record;
  DoTrigger(TriggerKind::kBeforeUpdate, old_image.data(), record.data(), GetPhysicalRecordNumber());
  int32_t n = 0;
  bool locked_here = false;
  BeginWrite();
  WithRelease(
      [&] {
        if (Bof() && Eof()) RaiseTableError(CAIRN_NOCURRREC);
        n = GetPhysicalRecordNumber();
        if (n == 0) RaiseTableError(CAIRN_NOCURRREC);
        // Without a pessimistic lock of an edit, the record is locked now and checked against the
        // image the edit began with (or the caller read).
        if (open.edit_lock != n) {
          LockRecord(n);
          locked_here = true;
        }
        const std::span<const uint8_t> expected =
            open.edit_record.empty() ? std::span<const uint8_t>(record) : open.edit_record;
        if (!open.table->Unshared() && (RecordChanged(expected, CurrentRecord()) || GetPhysicalRecordNumber() != n)) {
          RaiseTableError(CAIRN_KEYORRECDELETED);
        }
        open.new_record.assign(record.begin(), record.begin() + GetRecordSize());
        open.new_record[record_layout::kStatus] = record_layout::kLive;
        bytes::PutI32(open.new_record, record_layout::kLink, 0);
        if (open.has_constraints) CheckConstraints(open.new_record);
        if (!flags_.KeepRecordIDs) {
          std::copy_n(CurrentRecord().begin() + record_layout::kRecordID, 4,
                      open.new_record.begin() + record_layout::kRecordID);
        }
        if (!options.skip_key_check) open.writer->CheckUniqueKeys(open.new_record, CurrentRecord());

        Undoable([&] {
          RecordWriter& writer = *open.writer;
          bool blob_changed = false;
          const bool index_changed = writer.ReplaceKeys(CurrentRecord(), open.new_record, n);
          writer.UpdateWords(CurrentRecord(), open.new_record, n);
          if (HasBlobFields()) {
            blob_changed = PostBlobs(open.new_record);
          }
          const MD5Digest hash = ComputeRecordHash(open.new_record);
          std::copy(hash.begin(), hash.end(), open.new_record.begin() + record_layout::kRecordHash);
          writer.StoreRecord(n, open.new_record);
          ApplyRecordIDAfter(open.new_record);
          FlushWrite(blob_changed, index_changed);
        });
        bytes::PutI32(open.new_record, record_layout::kLink, n);
        open.current_image = open.new_record;
        if (options.unlock && open.edit_lock == n) {
          open_->writer->UnlockRecord(n);
          open.edit_lock = 0;
        }
      },
      [&] { ReleaseWrite(n, options.resync, locked_here); });
  DoTrigger(TriggerKind::kAfterUpdate, old_image.data(), open.new_record.data(), n);
  open.edit_record.clear();
}

// ---------------------------------------------------------------------------------------------
// Delete

void LocalCursor::DeleteRecord(std::span<uint8_t> record, const DeleteOptions& options) {
  const bool resync = options.resync;
  CheckPositioned();
  WriteFrame(RecordErrorKind::kDelete, record, GetPhysicalRecordNumber(), [&] { DeleteSteps(record, resync); });
}

void LocalCursor::DeleteSteps(std::span<uint8_t> record, bool resync) {
  OpenState& open = *open_;
  // Without a current record nothing is locked and nothing compared.
  const auto no_current = [&] {
    std::fill(record.begin(), record.end(), 0);
    open.edit_record.clear();
    RaiseTableError(CAIRN_NOCURRREC);
  };
  if (Bof() && Eof()) no_current();
  open.edit_record = CurrentRecord();
  DoTrigger(TriggerKind::kBeforeDelete, open.edit_record.data(), CurrentRecord().data(), GetPhysicalRecordNumber());
  int32_t n = 0;
  bool locked_here = false;
  // The deleted image is built in the write's record buffer, which a delete has no other use for
  // until its end: a delete of many rows allocates none per row.
  std::vector<uint8_t>& deleted = open.new_record;
  BeginWrite();
  WithRelease(
      [&] {
        n = GetPhysicalRecordNumber();
        if ((Bof() && Eof()) || n == 0) no_current();
        if (open.edit_lock != n) {
          LockRecord(n);
          locked_here = true;
        }
        if (!open.table->Unshared() && (RecordChanged(record, CurrentRecord()) || GetPhysicalRecordNumber() != n)) {
          open.edit_record.clear();
          RaiseTableError(CAIRN_KEYORRECDELETED);
        }
        deleted = CurrentRecord();

        Undoable([&] {
          const bool blob_changed = open_->writer->RemoveRecord(n, deleted);
          FlushWrite(blob_changed);
        });
        open.current_image = deleted;
        // The record is gone: an edit's lock on it goes with it.
        if (open.edit_lock == n) {
          locked_here = true;
          open.edit_lock = 0;
        }
      },
      [&] { ReleaseWrite(n, resync, locked_here); });
  open.new_record.assign(static_cast<size_t>(GetRecordSize()), 0);
  bytes::PutI32(open.new_record, record_layout::kLink, n);
  DoTrigger(TriggerKind::kAfterDelete, open.edit_record.data(), open.new_record.data(), n);
  open.edit_record.clear();
}

}  // namespace cairn
