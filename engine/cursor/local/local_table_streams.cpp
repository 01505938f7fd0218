/*
 * Turns a local cursor's records into a byte stream and loads such a stream back into a table. The
 * mode decides what travels: plain field values, values plus each record's link, ID, hash and
 * status, or just the slots whose status is not live. Save writes a header describing the fields
 * and then the records, with no count; Load matches the header's fields to the table by name and
 * reads records until the bytes run out. The two sides must agree byte for byte on order and
 * sizes. Changes are applied one by one through ApplyStreamChange, which lets the cursor's error
 * hook choose between retrying and giving up.
 */
#include "engine/cursor/local/local_table_streams.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/core/formats/table_scan.h"
#include "engine/core/values/buffer_bytes.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/core/values/field_conversion.h"
#include "engine/core/values/finally.h"
#include "engine/cursor/local/local_cursor.h"
#include "engine/cursor/tables/step_progress.h"
#include "engine/cursor/tables/table_copy_target.h"
#include "platform/os/abort.h"

namespace cairn {

namespace {

// Room for the value both before and after conversion, since ConvertFieldData works in place. With
// sizes 20 and 50 the result is the larger of kValueBufferSize and 50, plus 1.
size_t ScratchSize(size_t a, size_t b) { return std::max<size_t>({kValueBufferSize, a, b}) + 1; }

// The cursor's records keep the RecordIDs they carry, or not.
void KeepRecordIDs(LocalCursor& cursor, bool keep) {
  // Flags() is taken into a local copy, so the change reaches the cursor only through SetFlags.
  CursorFlags flags = cursor.Flags();
  flags.KeepRecordIDs = keep;
  cursor.SetFlags(flags);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Save

std::vector<uint8_t> LocalTableStreams::Save(const StreamOptions& options) {
  const TableStreamMode mode = options.mode;
  cursor_.CheckPositioned();
  std::vector<uint8_t> output;
  StreamWriter out(output);
  StepProgress progress(cursor_.Hooks().GetProgressStep(),
                        [&](int32_t percent) { cursor_.Hooks().DoProgress(percent); });
  std::unique_ptr<RecordOrder> saved;
  // Left null in the other modes, which is how the release step knows whether there is an order to
  // go back to.
  if (mode == TableStreamMode::kChanges) saved = cursor_.EnterPhysicalOrder();
  WithRelease(
      [&] {
        StreamHeader header;
        for (const FieldDescriptor& field : CursorFields(cursor_)) {
          header.fields.push_back({.type = field.Type(),
                                   .size = field.FieldSize(),
                                   .decimals = field.PhysicalDecimals(),
                                   .name = field.Name()});
        }
        WriteStreamHeader(out, cursor_.Database().Engine().Settings().SignatureDigest(), header);
        std::vector<uint8_t> record(static_cast<size_t>(cursor_.GetRecordSize()));
        // Load reads these fields back in exactly this order: the 8 bytes from kLink as two 32-bit
        // integers, link then record ID, followed by the hash and the status byte.
        const auto write_header = [&] {
          out.Bytes(std::span<const uint8_t>(record).subspan(record_layout::kLink, 8));
          out.Bytes(
              std::span<const uint8_t>(record).subspan(record_layout::kRecordHash, record_layout::kRecordHashSize));
          out.U8(record[record_layout::kStatus]);
        };
        if (mode == TableStreamMode::kChanges) {
          TDataFile& data = cursor_.Table().DataFile();
          const int32_t total = cursor_.Reading([&] { return data.GetBufferCount(); });
          // Each slot in a read bracket of its own, up to the slots there were when the walk began.
          TableScan scan(data, TableScan::Slots::kAll);
          while (cursor_.Reading([&] { return scan.Next(); }) && scan.Number() <= total) {
            std::copy_n(scan.Record().begin(), record.size(), record.begin());
            // Live slots are left out of a change stream. The link written here is the one stored
            // in the record, not its slot number.
            if (record[record_layout::kStatus] != record_layout::kLive) {
              write_header();
              WriteStreamFields(out, record);
            }
            // Progress counts the slots visited, including those that were not written.
            progress.Update(scan.Number(), total);
          }
        } else {
          const int32_t total = cursor_.GetRecordCount();
          int32_t done = 0;
          cursor_.First();
          while (cursor_.GetNextRecord(record) == 0) {
            // The link becomes the record's own slot number, in this buffer only. An exact Load
            // stores it in the copy, so a record from slot 7 carries link 7 there, and a change
            // that comes back with link 7 is applied to slot 7.
            bytes::PutI32(record, record_layout::kLink, cursor_.GetPhysicalRecordNumber());
            if (mode == TableStreamMode::kExact) write_header();
            WriteStreamFields(out, record);
            progress.Update(++done, total);
          }
        }
        out.Flush();
      },
      [&] {
        if (saved) cursor_.LeaveOrder(std::move(saved));
      });
  progress.Finish();
  return output;
}

// Each field starts with a flag byte, 0 for NULL and 1 for a value. A 4-byte field takes 5 bytes
// either way, because NULL is padded with zeros to the field size. A BLOB with a value has a
// 32-bit length instead of a fixed size, so 300 bytes of content take 305; an empty BLOB is flag 1
// with length 0, distinct from NULL.
void LocalTableStreams::WriteStreamFields(StreamWriter& out, std::span<uint8_t> record) {
  // The BLOB chains of a deleted slot went with its record: its values are written as NULL.
  const bool deleted = record[record_layout::kStatus] == record_layout::kDeleted;
  for (int16_t n = 1; n <= cursor_.Fields().Count(); ++n) {
    const FieldDescriptor& field = cursor_.Fields().Get(n);
    // The byte at the field's offset is its null flag in the record, and the value begins one byte
    // later.
    const bool null = deleted || record[field.Offset()] == 0;
    if (null) {
      out.U8(0);
      out.Zeros(field.FieldSize());
      continue;
    }
    out.U8(1);
    if (field.Type() == kFieldTypeBlob) {
      const int32_t size = cursor_.Blobs().Open(n, record, {.mode = BlobOpenMode::kRead});
      WithRelease(
          [&] {
            out.I32(size);
            // The BLOB is read straight into the space reserved in the output, without a buffer in
            // between.
            const std::span<uint8_t> target = out.Reserve(static_cast<size_t>(size));
            if (size > 0) cursor_.Blobs().Get(n, record, 0, target);
          },
          [&] { cursor_.Blobs().Free(n, record); });
      continue;
    }
    out.Bytes(std::span<const uint8_t>(record).subspan(static_cast<size_t>(field.Offset()) + 1, field.FieldSize()));
  }
}

// ---------------------------------------------------------------------------------------------
// Load

void LocalTableStreams::ReadStreamFields(StreamReader& in, const StreamHeader& header,
                                         std::span<const int16_t> table_fields, std::span<uint8_t> record, bool store) {
  using namespace stream_message;
  // With store false the fields are still consumed, because that is the only way to reach the next
  // record; the record buffer is left alone.
  for (size_t i = 0; i < header.fields.size(); ++i) {
    const StreamField& from = header.fields[i];
    const int16_t number = table_fields[i];
    const FieldDescriptor& to = cursor_.Fields().Get(number);
    const uint8_t flag = in.U8(kNullByte);
    if (flag != 1) {
      // NULL still occupies the field's size in the stream, for a BLOB too, where no length
      // precedes the padding.
      in.Take(from.size, from.type == kFieldTypeBlob ? kBlobValue : kDataValue);
      if (store) cursor_.SetFieldData(number, record, nullptr);
      continue;
    }
    if (to.Type() == kFieldTypeBlob || from.type == kFieldTypeBlob) {
      // A BLOB loads only into a field of the same type; no conversion is tried.
      if (to.Type() != from.type) in.Fail(kDataValue);
      const int32_t length = in.I32(kBlobSize);
      // Must come before the cast to size_t, which would turn a negative length into a huge one.
      if (length < 0) in.Fail(kBlobSize);
      const std::span<const uint8_t> value = in.Take(static_cast<size_t>(length), kBlobValue);
      if (!store) continue;
      cursor_.Blobs().Open(
          number, record,
          {.mode = BlobOpenMode::kReadWrite, .numbering = FieldNumbering::kTable, .free_on_release = true});
      // Emptied first so that an empty value, for which Put is skipped, still ends up with length
      // 0. The BLOB stays open on purpose: Load frees it once the record has been stored.
      cursor_.Blobs().Truncate(number, record, 0, FieldNumbering::kTable);
      if (!value.empty()) cursor_.Blobs().Put(number, record, 0, value, FieldNumbering::kTable);
      continue;
    }
    const std::span<const uint8_t> value = in.Take(from.size, kDataValue);
    if (!store) continue;
    std::vector<uint8_t> scratch(ScratchSize(from.size, to.FieldSize()), 0);
    std::copy(value.begin(), value.end(), scratch.begin());
    // Values whose type and size both match are stored as they came; otherwise scratch is
    // converted in place, and a failed conversion is reported as bad data.
    if ((from.type != to.Type() || from.size != to.FieldSize()) &&
        !ConvertFieldData(from.type, from.size, from.decimals, scratch, to.PhysicalDecimals(), to.FieldSize(),
                          to.Type())) {
      in.Fail(kDataValue);
    }
    cursor_.SetFieldData(number, record, scratch.data());
  }
}

void LocalTableStreams::PositionOnSlot(int32_t n) {
  // The bookmark is simply the slot number as a 32-bit integer. The range is tested first: with 10
  // slots, 0 and 11 raise the error without the bookmark being tried.
  std::array<uint8_t, 4> bookmark{};
  bytes::PutI32(bookmark, 0, n);
  const bool found =
      n >= 1 && n <= cursor_.Reading([&] { return cursor_.Table().RecordSlots(); }) && cursor_.SetToBookmark(bookmark);
  if (!found) cursor_.RaiseTableError(CAIRN_KEYORRECDELETED);
}

void LocalTableStreams::Load(std::span<const uint8_t> stream, const StreamOptions& options) {
  const TableStreamMode mode = options.mode;
  cursor_.CheckPositioned();
  StepProgress progress(cursor_.Hooks().GetProgressStep(),
                        [&](int32_t percent) { cursor_.Hooks().DoProgress(percent); });
  // An empty stream is accepted and leaves the table untouched.
  if (stream.empty()) {
    progress.Finish();
    return;
  }
  StreamReader in(stream, [&](std::string_view message) { cursor_.CheckError(CAIRN_LOADSTREAMERROR, message); });
  const StreamHeader header = ReadStreamHeader(in, [&](std::span<const uint8_t> signature) {
    MD5Digest digest{};
    std::copy(signature.begin(), signature.end(), digest.begin());
    return cursor_.Database().Engine().Settings().AcceptsSignatureDigest(digest);
  });
  std::vector<int16_t> table_fields;
  // Entry i is the table's number for the stream's field i, so the stream may list its fields in
  // another order. A stream with B, A loaded into a table with A, B gives 2, 1.
  for (const StreamField& field : header.fields) table_fields.push_back(cursor_.Fields().ByName(field.name).Number());
  progress.Update(static_cast<int64_t>(in.Position()), static_cast<int64_t>(stream.size()));

  std::unique_ptr<RecordOrder> saved;
  if (mode == TableStreamMode::kChanges) saved = cursor_.EnterPhysicalOrder();
  // Read before the exact mode switches it on, so that the release step can put the caller's
  // setting back.
  const bool keep_ids = cursor_.Flags().KeepRecordIDs;
  if (mode == TableStreamMode::kExact) KeepRecordIDs(cursor_, true);
  WithRelease(
      [&] {
        const size_t size = static_cast<size_t>(cursor_.GetRecordSize());
        std::vector<uint8_t> record(size);
        std::vector<uint8_t> current(size);
        // Streams of earlier versions have no hash bytes; taking them anyway would shift the
        // status and every field after it.
        const bool has_hash = header.version >= kStreamHashVersion;
        while (!in.AtEnd()) {
          int32_t link = 0;
          int32_t id = 0;
          std::array<uint8_t, record_layout::kRecordHashSize> hash{};
          // Plain record streams carry no status, so their records count as live.
          uint8_t status = record_layout::kLive;
          if (mode != TableStreamMode::kRecords) {
            link = in.I32(stream_message::kDataValue);
            id = in.I32(stream_message::kDataValue);
            if (has_hash) {
              const std::span<const uint8_t> stored = in.Take(hash.size(), stream_message::kDataValue);
              std::copy(stored.begin(), stored.end(), hash.begin());
            }
            status = in.U8(stream_message::kDataValue);
          }
          const bool deleted = status == record_layout::kDeleted;
          if (!deleted || mode == TableStreamMode::kChanges) cursor_.InitRecord(record);
          // A stream without hashes: an append takes the record's hash once its BLOBs have their
          // ids, which the hash covers; for an update the hash of the stream's values stands in
          // for the one the stream would have carried.
          const auto store_identity = [&] {
            bytes::PutI32(record, record_layout::kRecordID, id);
            if (has_hash) std::copy(hash.begin(), hash.end(), record.begin() + record_layout::kRecordHash);
          };
          // The fields are read even for records that are then skipped, to keep the stream in
          // step. BLOBs opened while reading must stay open until the record is stored, and are
          // freed before the next one starts.
          WithRelease(
              [&] {
                ReadStreamFields(in, header, table_fields, record, !deleted);
                switch (mode) {
                  case TableStreamMode::kRecords:
                    cursor_.AppendRecord(record, {.resync = false, .compute_hash = true});
                    break;
                  case TableStreamMode::kExact:
                    if (deleted) break;
                    bytes::PutI32(record, record_layout::kLink, link);
                    store_identity();
                    cursor_.AppendRecord(record, {.resync = false, .keep_link = true, .compute_hash = !has_hash});
                    break;
                  case TableStreamMode::kChanges:
                    // Link 0 means the record has no counterpart in this table, so if it is also
                    // deleted there is nothing to do.
                    if (link == 0 && deleted) break;
                    store_identity();
                    ApplyStreamChange(record, current, {.link = link, .deleted = deleted, .has_hash = has_hash});
                    break;
                }
              },
              [&] { cursor_.Blobs().FreeAll(BlobsToFree::kAll); });
          progress.Update(static_cast<int64_t>(in.Position()), static_cast<int64_t>(stream.size()));
        }
      },
      [&] {
        KeepRecordIDs(cursor_, keep_ids);
        if (saved) cursor_.LeaveOrder(std::move(saved));
      });
  progress.Finish();
  // Records were stored with resync off, so the cursor is brought in line with the table once,
  // here, and not per record.
  if (mode != TableStreamMode::kExact) cursor_.SyncWithTable();
}

// Link 0 is an insert; link 7 with the deleted status deletes slot 7, and link 7 otherwise updates
// it. The loop runs until the operation succeeds or the hook answers something other than retry.
void LocalTableStreams::ApplyStreamChange(std::span<uint8_t> record, std::span<uint8_t> current,
                                          const StreamChange& change) {
  const int32_t link = change.link;
  const bool deleted = change.deleted;
  const CursorRecordErrorKind kind = link == 0 ? CursorRecordErrorKind::kInsert
                                     : deleted ? CursorRecordErrorKind::kDelete
                                               : CursorRecordErrorKind::kUpdate;
  if (!change.has_hash && kind != CursorRecordErrorKind::kInsert) {
    const MD5Digest computed = cursor_.Writer().RecordHash(record, cursor_.Flags().StatementResult);
    std::copy(computed.begin(), computed.end(), record.begin() + record_layout::kRecordHash);
  }
  bool retry = false;
  for (;;) {
    try {
      switch (kind) {
        case CursorRecordErrorKind::kInsert:
          cursor_.AppendRecord(record, {.resync = false, .compute_hash = !change.has_hash});
          break;
        case CursorRecordErrorKind::kDelete:
          PositionOnSlot(link);
          cursor_.DeleteRecord(record, {.resync = false});
          break;
        case CursorRecordErrorKind::kUpdate:
          // The lock-read compares the stream's hash with the table's record: a record changed
          // since the stream was made is refused (8708). A retry writes over the record as the
          // failed attempt read it.
          if (!retry) {
            PositionOnSlot(link);
            // The locking read works on a copy, so the stream's values in record are still intact
            // for ModifyRecord.
            std::copy(record.begin(), record.end(), current.begin());
            cursor_.CheckError(static_cast<uint16_t>(cursor_.GetCurrentRecord(current, RecordLock::kForEdit)));
          }
          cursor_.ModifyRecord(record, {.unlock = true, .resync = false});
          break;
      }
      return;
    } catch (...) {
      const std::exception_ptr error = std::current_exception();
      // The hook's second buffer holds the cursor's current record for a delete or an update, and
      // the record itself for an insert. It is a copy, resized to the record's length so that both
      // buffers have the same size.
      std::vector<uint8_t> second =
          kind == CursorRecordErrorKind::kInsert
              ? std::vector<uint8_t>(record.begin(), record.end())
              : std::vector<uint8_t>(cursor_.GetCurrentRecordBuffer().begin(), cursor_.GetCurrentRecordBuffer().end());
      second.resize(record.size(), 0);
      const RecordErrorAction action = cursor_.Hooks().DoRecordError(link, cursor_.GetRecordSize(), record.data(),
                                                                     retry, kind, error, second.data());
      if (action == RecordErrorAction::kRetry) {
        // An insert or delete is run again from the start, while an update goes straight to
        // ModifyRecord.
        retry = true;
        continue;
      }
      // The update is given up before the error leaves, whichever way it does; on a retry it is
      // not cancelled, because ModifyRecord is still to come.
      if (kind == CursorRecordErrorKind::kUpdate) cursor_.CancelRecord();
      if (action == RecordErrorAction::kAbort) platform::Abort();
      throw;
    }
  }
}

}  // namespace cairn
