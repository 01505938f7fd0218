// The local cursor: saving records into table streams and loading them back (format and modes
// in table_stream.h).
//
// Loading goes through the ordinary record writes (append, modify, delete) without
// re-synchronising after each one, so keys, constraints and locks are checked as for any write,
// and a record that fails leaves the table as it was before that record. Records applied before
// a failure stay. In mode 2 a failed write goes to the record-error hook, whose retry repeats
// the write with the values already read.
#include <algorithm>
#include <array>
#include <cstring>

#include "engine/core/values/buffer_bytes.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/core/values/field_conversion.h"
#include "engine/core/values/finally.h"
#include "engine/cursor/local/local_cursor.h"
#include "engine/cursor/tables/step_progress.h"
#include "platform/os/abort.h"

namespace cairn {

namespace {

// Writes a table's records to a byte stream and applies such a stream to a table again. Saving
// puts out a header that describes the fields, then the values of each record, preceded except in
// kRecords by link, record ID, hash and status. Loading matches the header's fields to the table's
// by name and reads the same layout back, so WriteStreamFields and ReadStreamFields have to change
// together. In kChanges both directions run between EnterPhysicalOrder and LeaveOrder, and
// ApplyStreamChange turns an entry into an insert, update or delete.
size_t ScratchSize(size_t a, size_t b) { return std::max<size_t>({kValueBufferSize, a, b}) + 1; }

}  // namespace

// Hands the cursor's own index state to the caller, who must give it back through LeaveOrder.
// PositionOnSlot relies on this order, because it uses slot numbers as bookmarks. The view and the
// range are renewed since they followed the former order.
LocalCursor::CurrentIndex LocalCursor::EnterPhysicalOrder() {
  CurrentIndex saved = std::exchange(index_, LoadIndexDefinition(kPhysicalOrder));
  ViewChanged();
  RecalcRange();
  return saved;
}

void LocalCursor::LeaveOrder(CurrentIndex saved) {
  index_ = std::move(saved);
  ViewChanged();
  RecalcRange();
}

// ---------------------------------------------------------------------------------------------
// Save

std::vector<uint8_t> LocalCursor::SaveToStream(const StreamOptions& options) {
  const TableStreamMode mode = options.mode;
  CheckPositioned();
  std::vector<uint8_t> output;
  StreamWriter out(output);
  StepProgress progress(GetProgressStep(), [&](int32_t percent) { DoProgress(percent); });
  std::optional<CurrentIndex> saved;
  if (mode == TableStreamMode::kChanges) saved = EnterPhysicalOrder();
  WithRelease(
      [&] {
        StreamHeader header;
        for (const FieldDescriptor& field : fields_) {
          header.fields.push_back({.type = field.Type(),
                                   .size = field.FieldSize(),
                                   .decimals = field.PhysicalDecimals(),
                                   .name = field.Name()});
        }
        WriteStreamHeader(out, Engine().Settings().SignatureDigest(), header);
        std::vector<uint8_t> record(static_cast<size_t>(record_size_));
        const auto write_header = [&] {
          // These 8 bytes are two 32-bit numbers, link and record ID, which the loader reads one
          // after the other. Hash and status follow, and the sequence must stay the same on both
          // sides.
          out.Bytes(std::span<const uint8_t>(record).subspan(record_layout::kLink, 8));
          out.Bytes(
              std::span<const uint8_t>(record).subspan(record_layout::kRecordHash, record_layout::kRecordHashSize));
          out.U8(record[record_layout::kStatus]);
        };
        if (mode == TableStreamMode::kChanges) {
          const int32_t total = Reading([&] { return table_->DataFile().GetBufferCount(); });
          // Slots are walked by number and not through the view, so that deleted ones are met too.
          // Those with status kLive are left out, as they carry no change.
          for (int32_t n = 1; n <= total; ++n) {
            Reading([&] {
              const std::span<const uint8_t> slot = ReadRecord(n);
              std::copy(slot.begin(), slot.begin() + record_size_, record.begin());
            });
            if (record[record_layout::kStatus] != record_layout::kLive) {
              write_header();
              WriteStreamFields(out, record);
            }
            progress.Update(n, total);
          }
        } else {
          const int32_t total = GetRecordCount();
          int32_t done = 0;
          First();
          while (GetNextRecord(record) == 0) {
            // Changes the local copy only. In kExact the record's physical number travels as the
            // link, which the loader puts back and appends with keep_link; in kRecords it is not
            // written.
            bytes::PutI32(record, record_layout::kLink, GetPhysicalRecordNumber());
            if (mode == TableStreamMode::kExact) write_header();
            WriteStreamFields(out, record);
            progress.Update(++done, total);
          }
        }
        out.Flush();
      },
      [&] {
        if (saved) LeaveOrder(std::move(*saved));
      });
  progress.Finish();
  return output;
}

void LocalCursor::WriteStreamFields(StreamWriter& out, std::span<uint8_t> record) {
  // The BLOB chains of a deleted slot went with its record: its values are written as NULL.
  const bool deleted = record[record_layout::kStatus] == record_layout::kDeleted;
  // A field is one flag byte and its value. NULL keeps the field's full width in zero bytes, so a
  // 4-byte number takes 5 bytes either way. A BLOB with a value takes the flag, a 4-byte size and
  // the content instead.
  for (int16_t n = 1; n <= GetFieldCount(); ++n) {
    const FieldDescriptor& field = FieldAt(n);
    const bool null = deleted || record[field.Offset()] == 0;
    if (null) {
      out.U8(0);
      out.Zeros(field.FieldSize());
      continue;
    }
    out.U8(1);
    if (field.Type() == kFieldTypeBlob) {
      const int32_t size = OpenBlob(n, record, {.mode = BlobOpenMode::kRead});
      WithRelease(
          [&] {
            out.I32(size);
            const std::span<uint8_t> target = out.Reserve(static_cast<size_t>(size));
            if (size > 0) GetBlob(n, record, 0, target);
          },
          [&] { FreeBlob(n, record); });
      continue;
    }
    // In the record a field starts with its null flag, so the value begins one byte further on: at
    // offset 20 with a size of 4, bytes 21 to 24 are written.
    out.Bytes(std::span<const uint8_t>(record).subspan(static_cast<size_t>(field.Offset()) + 1, field.FieldSize()));
  }
}

// ---------------------------------------------------------------------------------------------
// Load

void LocalCursor::ReadStreamFields(StreamReader& in, const StreamHeader& header, std::span<const int16_t> table_fields,
                                   std::span<uint8_t> record, bool store) {
  using namespace stream_message;
  // The stream's own field sizes decide how much is taken, since the table's may differ. Values
  // are consumed even with store off, because the next record begins right after them.
  for (size_t i = 0; i < header.fields.size(); ++i) {
    const StreamField& from = header.fields[i];
    const int16_t number = table_fields[i];
    const FieldDescriptor& to = FieldAt(number);
    const uint8_t flag = in.U8(kNullByte);
    if (flag != 1) {
      in.Take(from.size, from.type == kFieldTypeBlob ? kBlobValue : kDataValue);
      if (store) SetFieldData(number, record, nullptr);
      continue;
    }
    if (to.Type() == kFieldTypeBlob || from.type == kFieldTypeBlob) {
      if (to.Type() != from.type) in.Fail(kDataValue);
      const int32_t length = in.I32(kBlobSize);
      if (length < 0) in.Fail(kBlobSize);
      const std::span<const uint8_t> value = in.Take(static_cast<size_t>(length), kBlobValue);
      if (!store) continue;
      OpenBlob(number, record,
               {.mode = BlobOpenMode::kReadWrite, .numbering = FieldNumbering::kTable, .free_on_release = true});
      // The old content goes first. An empty value still leaves the BLOB opened and cut to
      // nothing, and is not turned into NULL.
      TruncateBlob(number, record, 0, FieldNumbering::kTable);
      if (!value.empty()) PutBlob(number, record, 0, value, FieldNumbering::kTable);
      continue;
    }
    const std::span<const uint8_t> value = in.Take(from.size, kDataValue);
    if (!store) continue;
    // The conversion works in place, so the buffer must hold the wider of the two forms: for a
    // 4-byte value going into a 20-byte field, ScratchSize gives at least 21 bytes.
    std::vector<uint8_t> scratch(ScratchSize(from.size, to.FieldSize()), 0);
    std::copy(value.begin(), value.end(), scratch.begin());
    if ((from.type != to.Type() || from.size != to.FieldSize()) &&
        !ConvertFieldData(from.type, from.size, from.decimals, scratch, to.PhysicalDecimals(), to.FieldSize(),
                          to.Type())) {
      in.Fail(kDataValue);
    }
    SetFieldData(number, record, scratch.data());
  }
}

// Needs the physical order, where a bookmark is the 4-byte slot number. The bounds are tested
// first: with 200 slots, 0 and 201 raise the same error as a slot that cannot be reached.
void LocalCursor::PositionOnSlot(int32_t n) {
  std::array<uint8_t, 4> bookmark{};
  bytes::PutI32(bookmark, 0, n);
  const bool found =
      n >= 1 && n <= Reading([&] { return table_->DataFile().GetBufferCount(); }) && SetToBookmark(bookmark);
  if (!found) RaiseTableError(CAIRN_KEYORRECDELETED);
}

void LocalCursor::LoadFromStream(std::span<const uint8_t> stream, const StreamOptions& options) {
  const TableStreamMode mode = options.mode;
  CheckPositioned();
  StepProgress progress(GetProgressStep(), [&](int32_t percent) { DoProgress(percent); });
  if (stream.empty()) {
    progress.Finish();
    return;
  }
  StreamReader in(stream, [&](std::string_view message) { CheckError(CAIRN_LOADSTREAMERROR, message); });
  const StreamHeader header = ReadStreamHeader(in, [&](std::span<const uint8_t> signature) {
    MD5Digest digest{};
    std::copy(signature.begin(), signature.end(), digest.begin());
    return Engine().Settings().AcceptsSignatureDigest(digest);
  });
  std::vector<int16_t> table_fields;
  // Matched once, before a record is written: table_fields[i] is the table's number for the
  // stream's field i, so the two sides may have their fields in a different order.
  for (const StreamField& field : header.fields) table_fields.push_back(FieldDescriptorByName(field.name).Number());
  progress.Update(static_cast<int64_t>(in.Position()), static_cast<int64_t>(stream.size()));

  std::optional<CurrentIndex> saved;
  if (mode == TableStreamMode::kChanges) saved = EnterPhysicalOrder();
  // The flag belongs to the cursor and outlasts this call, so its former value is kept for the
  // release step. An exact load turns it on so that appends keep the record IDs from the stream.
  const bool keep_ids = flags_.KeepRecordIDs;
  if (mode == TableStreamMode::kExact) flags_.KeepRecordIDs = true;
  WithRelease(
      [&] {
        const size_t size = static_cast<size_t>(record_size_);
        std::vector<uint8_t> record(size);
        std::vector<uint8_t> current(size);
        const bool has_hash = header.version >= kStreamHashVersion;
        while (!in.AtEnd()) {
          int32_t link = 0;
          int32_t id = 0;
          std::array<uint8_t, record_layout::kRecordHashSize> hash{};
          uint8_t status = record_layout::kLive;
          if (mode != TableStreamMode::kRecords) {
            link = in.I32(stream_message::kDataValue);
            id = in.I32(stream_message::kDataValue);
            // A stream of an earlier format has no hash here; taking one regardless would shift
            // each later read by the size of the hash.
            if (has_hash) {
              const std::span<const uint8_t> stored = in.Take(hash.size(), stream_message::kDataValue);
              std::copy(stored.begin(), stored.end(), hash.begin());
            }
            status = in.U8(stream_message::kDataValue);
          }
          const bool deleted = status == record_layout::kDeleted;
          // A deleted record needs a prepared buffer only in kChanges, where its identity still
          // goes to the delete. In kExact its values are read past and nothing is written.
          if (!deleted || mode == TableStreamMode::kChanges) InitRecord(record);
          // A stream without hashes: an append takes the record's hash once its BLOBs have their
          // ids, which the hash covers; for an update the hash of the stream's values stands in
          // for the one the stream would have carried.
          const auto store_identity = [&] {
            bytes::PutI32(record, record_layout::kRecordID, id);
            if (has_hash) std::copy(hash.begin(), hash.end(), record.begin() + record_layout::kRecordHash);
          };
          WithRelease(
              [&] {
                ReadStreamFields(in, header, table_fields, record, !deleted);
                switch (mode) {
                  case TableStreamMode::kRecords:
                    AppendRecord(record, {.resync = false, .compute_hash = true});
                    break;
                  case TableStreamMode::kExact:
                    if (deleted) break;
                    bytes::PutI32(record, record_layout::kLink, link);
                    store_identity();
                    AppendRecord(record, {.resync = false, .keep_link = true, .compute_hash = !has_hash});
                    break;
                  case TableStreamMode::kChanges:
                    // Link 0 marks a record that has no slot to refer to. If it was deleted as
                    // well, there is nothing to insert or to remove.
                    if (link == 0 && deleted) break;
                    store_identity();
                    ApplyStreamChange(record, current, {.link = link, .deleted = deleted, .has_hash = has_hash});
                    break;
                }
              },
              [&] { FreeAllBlobs(BlobsToFree::kAll); });
          progress.Update(static_cast<int64_t>(in.Position()), static_cast<int64_t>(stream.size()));
        }
      },
      [&] {
        flags_.KeepRecordIDs = keep_ids;
        if (saved) LeaveOrder(std::move(*saved));
      });
  progress.Finish();
  if (mode != TableStreamMode::kExact) SyncWithTable();
}

void LocalCursor::ApplyStreamChange(std::span<uint8_t> record, std::span<uint8_t> current, const StreamChange& change) {
  const int32_t link = change.link;
  const bool deleted = change.deleted;
  // Link 0 is an insert; link 12 is a delete or an update of slot 12, depending on the status.
  const CursorRecordErrorKind kind = link == 0 ? CursorRecordErrorKind::kInsert
                                     : deleted ? CursorRecordErrorKind::kDelete
                                               : CursorRecordErrorKind::kUpdate;
  if (!change.has_hash && kind != CursorRecordErrorKind::kInsert) {
    const MD5Digest computed = ComputeRecordHash(record);
    std::copy(computed.begin(), computed.end(), record.begin() + record_layout::kRecordHash);
  }
  bool retry = false;
  // Left by the return after a successful write, or by an exception once the hook declines a
  // retry. A retried insert or delete does its whole step again, while a retried update goes
  // straight to ModifyRecord.
  for (;;) {
    try {
      switch (kind) {
        case CursorRecordErrorKind::kInsert:
          AppendRecord(record, {.resync = false, .compute_hash = !change.has_hash});
          break;
        case CursorRecordErrorKind::kDelete:
          PositionOnSlot(link);
          DeleteRecord(record, {.resync = false});
          break;
        case CursorRecordErrorKind::kUpdate:
          // The lock-read compares the stream's hash with the table's record: a record changed
          // since the stream was made is refused (8708). A retry writes over the record as the
          // failed attempt read it.
          if (!retry) {
            PositionOnSlot(link);
            std::copy(record.begin(), record.end(), current.begin());
            // The read reports failure through its return value. CheckError turns that into an
            // exception, so a refused read reaches the hook just as a failed write does.
            CheckError(static_cast<uint16_t>(GetCurrentRecord(current, RecordLock::kForEdit)));
          }
          ModifyRecord(record, {.unlock = true, .resync = false});
          break;
      }
      return;
    } catch (...) {
      const std::exception_ptr error = std::current_exception();
      // The second record for the hook is the cursor's current record when updating or deleting.
      // An insert has no counterpart in the table, so the hook gets its values twice.
      std::vector<uint8_t> second = kind == CursorRecordErrorKind::kInsert
                                        ? std::vector<uint8_t>(record.begin(), record.end())
                                        : std::vector<uint8_t>(current_record_.begin(), current_record_.end());
      second.resize(record.size(), 0);
      const RecordErrorAction action = DoRecordError(link, record.data(), retry, kind, error, second.data());
      if (action == RecordErrorAction::kRetry) {
        retry = true;
        continue;
      }
      // Of the three kinds only the update reads for edit. That edit is cancelled when the hook
      // gives up, but not before a retry, which goes on to modify the record.
      if (kind == CursorRecordErrorKind::kUpdate) CancelRecord();
      if (action == RecordErrorAction::kAbort) platform::Abort();
      throw;
    }
  }
}

}  // namespace cairn
