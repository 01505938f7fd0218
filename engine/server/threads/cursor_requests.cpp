#include "engine/server/threads/cursor_requests.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "engine/core/formats/data_file_record.h"
#include "engine/core/formats/index_file_header.h"
#include "engine/core/remote/request_versions.h"
#include "engine/core/values/buffer_bytes.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/core/values/field_types.h"
#include "engine/core/values/request_codes.h"
#include "engine/cursor/interface/cursor_read_run.h"
#include "engine/cursor/interface/data_cursor.h"
#include "engine/server/threads/database_requests.h"
#include "engine/server/threads/server_thread.h"

namespace cairn {
namespace {

// The bytes of a state block beside its bookmark, and of the items' counts.
constexpr size_t kStateBytes = 7 * (4 + 4) + (4 + 8) + 2 * (4 + 1) + 4;
constexpr size_t kStatusBytes = 4 + 2;

std::vector<uint8_t> ReadRecord(RequestScope& request, TDataCursor& cursor) {
  std::vector<uint8_t> record(static_cast<size_t>(cursor.GetRecordSize()));
  request.Items().ReadBytes(record);
  return record;
}

// The changed values of the BLOBs a record write carries: int32 count (at most one per BLOB field);
// per BLOB int32 handle (the cursor's own, as the record's first-block slot holds it), byte free on
// release, int32 size and, above 0, an item of the bytes. Each value goes into the cursor's open
// BLOB before the write; a handle the record does not hold is 10030, a size that is not its bytes'
// refuses the request. Returns the fields whose BLOBs go after the write.
std::vector<int16_t> TakeBlobChanges(RequestScope& request, TDataCursor& cursor, std::span<uint8_t> record) {
  ItemReader& items = request.Items();
  const int32_t count = items.ReadNumber<int32_t>();
  if (count < 0 || count > cursor.Fields().BlobCount()) RaiseMalformedRequest();
  std::vector<int16_t> freed;
  std::vector<int16_t> taken;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t handle = items.ReadNumber<int32_t>();
    const bool free_on_release = items.ReadBool();
    const int32_t size = items.ReadNumber<int32_t>();
    if (size < 0) RaiseMalformedRequest();
    const std::span<const uint8_t> bytes = size > 0 ? items.Next() : std::span<const uint8_t>{};
    if (bytes.size() != static_cast<size_t>(size)) RaiseMalformedRequest();
    int16_t field = 0;
    int16_t number = 0;
    for (const FieldDescriptor& descriptor : cursor.Fields()) {
      ++number;
      if (descriptor.Type() == kFieldTypeBlob && handle < 0 &&
          bytes::GetI32(record, static_cast<size_t>(descriptor.Offset()) + 1) == handle) {
        field = number;
      }
    }
    if (field == 0 || std::find(taken.begin(), taken.end(), field) != taken.end()) {
      RaiseEngineError(CAIRN_INVALIDBLOBHANDLE, MakeErrorContext(CAIRN_INVALIDBLOBHANDLE));
    }
    taken.push_back(field);
    cursor.Blobs().Truncate(field, record, 0);
    if (size > 0) cursor.Blobs().Put(field, record, 0, bytes);
    if (free_on_release) freed.push_back(field);
  }
  return freed;
}

// After a write, the BLOBs the client let go with it, found by the handles the record held before
// the write put its first blocks back.
void FreeWrittenBlobs(TDataCursor& cursor, std::vector<uint8_t> held, const std::vector<int16_t>& fields) {
  for (const int16_t field : fields) cursor.Blobs().Free(field, held);
}

void ReplyState(RequestScope& request) { WriteCursorState(request.Reply(), request.Target<ServedCursor>().Cursor()); }

size_t MessageLimit(RequestScope& request) { return request.Thread().Server().settings.Limits.MaxMessageSize; }

void CreateCursor(RequestScope& request) {
  CursorHandle cursor =
      request.Target<ServedDatabase>().Database().OpenCursor({.table_name = {}, .leave_closed = true});
  // A refused handle (the session's limit) frees the cursor again as the handle goes.
  const int32_t id = request.Handles().Add(std::make_unique<ServedCursor>(std::move(cursor)), request.TargetId());
  request.Reply().WriteNumber<int32_t>(id);
}

}  // namespace

CursorPosition ReadPosition(RequestScope& request, TDataCursor& cursor) {
  CursorPosition position;
  position.bookmark.resize(static_cast<size_t>(cursor.GetKeySize()));
  request.Items().ReadBytes(position.bookmark);
  position.before_first = request.Items().ReadBool();
  position.after_last = request.Items().ReadBool();
  return position;
}

// Puts a cursor that ran ahead back where its client stands.
void SyncCursor(ServedCursor& served, const CursorPosition& position) {
  if (served.synced) return;
  TDataCursor& cursor = served.Cursor();
  if (position.before_first) {
    cursor.First();
  } else if (position.after_last) {
    cursor.Last();
  } else if (cursor.Bof() || cursor.Eof() || cursor.GetBookmark() != position.bookmark) {
    cursor.SetToBookmark(position.bookmark, SeekMatch::kNearest);
  }
  served.synced = true;
}

ServedCursor& SyncedTarget(RequestScope& request) {
  ServedCursor& served = request.Target<ServedCursor>();
  SyncCursor(served, ReadPosition(request, served.Cursor()));
  return served;
}

void WriteCursorState(ItemWriter& reply, TDataCursor& cursor) {
  reply.WriteNumber<int32_t>(cursor.GetRecordNumber());
  reply.WriteNumber<int32_t>(cursor.GetPhysicalRecordNumber());
  reply.WriteNumber<int32_t>(cursor.GetRecordCount());
  reply.WriteNumber<int32_t>(cursor.GetPhysicalRecordCount());
  reply.WriteNumber<int32_t>(cursor.GetLastAutoIncValue());
  reply.WriteNumber<double>(cursor.GetTableSettings().last_updated);
  reply.WriteNumber<int32_t>(cursor.GetTotalRecordCount());
  reply.Write(cursor.GetBookmark());
  reply.WriteBool(cursor.Bof());
  reply.WriteBool(cursor.Eof());
}

// A count of groups of group bytes each, checked before anything is allocated for them: the
// request or its reply must carry them in one message.
int32_t CheckedCount(RequestScope& request, int32_t count, size_t group) {
  if (count < 0 || static_cast<size_t>(count) > MessageLimit(request) / std::max<size_t>(group, 1)) {
    RaiseMalformedRequest();
  }
  return count;
}

// The table as the client's twin of it needs it: whether the client may change it, its headers and
// descriptors. The table password is never sent: its item stays empty.
void WriteTableStructure(ItemWriter& reply, TDataCursor& cursor, int64_t clientVersion, int32_t rights) {
  const bool may_change = kWriteNeed.MetBy(rights);
  const TableFileImages images = cursor.GetTableFileImages();
  reply.WriteBool(!may_change || cursor.ReadOnly());
  reply.WriteBool(images.attribute_read_only);
  reply.Write(images.data);
  if (clientVersion >= kTablePasswordVersion) reply.WriteText("");
  for (const FieldDescriptor& field : cursor.TableFields()) reply.Write(field.Bytes());
  reply.Write(images.index);
  for (int32_t n = 0; n <= cursor.GetIndexCount(); ++n) reply.Write(cursor.GetIndexDescriptor(n).Bytes());
  reply.Write(cursor.GetIndexDescriptor(kFullTextIndex).Bytes());
  reply.Write(images.blob);
}

namespace {

// The flags of the cursor requests whose items change what they need.
constexpr RequestNeed::Flags kOpenExclusive = 1;  // 150: the open keeps everybody else out
constexpr RequestNeed::Flags kReadLocking = 1;    // 230: the record is locked for an edit

void OpenCursor(RequestScope& request) {
  ServedCursor& served = request.Target<ServedCursor>();
  TDataCursor& cursor = served.Cursor();
  const std::string name = CheckedTableName(request, cursor.Database(), request.Items().ReadText());
  // A statement's result opens again on its own table only (closing it deleted a canned one).
  if (!served.Owned() && name != cursor.RealTableName()) {
    RaiseEngineError(CAIRN_REMOTEINVREQUEST, MakeErrorContext(CAIRN_REMOTEINVREQUEST));
  }
  const bool exclusive = request.Items().ReadBool();
  const bool read_only = request.Items().ReadBool();
  request.AskItemsNeed(exclusive ? kOpenExclusive : 0, {.table = name});
  cursor.SetTableName(name);
  cursor.SetOpenOptions({.exclusive = exclusive, .read_only = read_only});
  cursor.Open();
  ItemWriter& reply = request.Reply();
  if (cursor.GetTableFileImages().session_uses == 1)
    WriteTableStructure(reply, cursor, request.Thread().ClientVersion(),
                        request.Session().DatabaseRights(cursor.Database()));
  WriteCursorState(reply, cursor);
  reply.WriteByte(cursor.IndexNumber());
}

void ReadRecords(RequestScope& request, bool forward) {
  ServedCursor& served = request.Target<ServedCursor>();
  TDataCursor& cursor = served.Cursor();
  const CursorPosition position = ReadPosition(request, cursor);
  const int32_t count = request.Items().ReadNumber<int32_t>();
  const size_t record_size = static_cast<size_t>(cursor.GetRecordSize());
  CheckedCount(request, count,
               kStatusBytes + kStateBytes + 4 + static_cast<size_t>(cursor.GetKeySize()) + 4 + record_size);
  SyncCursor(served, position);
  if (count > 1) served.synced = false;
  std::vector<uint8_t> record(record_size);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t status = forward ? cursor.GetNextRecord(record) : cursor.GetPriorRecord(record);
    ItemWriter& reply = request.Reply();
    reply.WriteNumber(static_cast<int16_t>(status));
    WriteCursorState(reply, cursor);
    reply.Write(record);
    if (status != 0) break;
  }
}

void SetToCursor(RequestScope& request) {
  ServedCursor& served = request.Target<ServedCursor>();
  const CursorPosition position = ReadPosition(request, served.Cursor());
  ServedCursor& other = request.ReadHandle<ServedCursor>();
  const CursorPosition other_position = ReadPosition(request, other.Cursor());
  SyncCursor(served, position);
  SyncCursor(other, other_position);
  served.Cursor().SetToCursor(other.Cursor());
  ReplyState(request);
}

void SetToBookmark(RequestScope& request) {
  ServedCursor& served = request.Target<ServedCursor>();
  TDataCursor& cursor = served.Cursor();
  std::vector<uint8_t> bookmark(static_cast<size_t>(cursor.GetKeySize()));
  request.Items().ReadBytes(bookmark);
  const bool nearest = request.Items().ReadBool();
  request.Items().ReadBool();  // whether the client reads already: the cursor brackets its own reads
  const bool found = cursor.SetToBookmark(bookmark, nearest ? SeekMatch::kNearest : SeekMatch::kExact);
  served.synced = true;
  request.Reply().WriteBool(found);
  ReplyState(request);
}

// Where a record block starts reading, and in which direction.
enum class BlockStart : uint8_t { kHere, kFirst, kLast, kRecordNumber, kBookmark };

// Moves n records onwards (backwards when negative) without reading, stopping at an end.
void MoveBy(TDataCursor& cursor, int32_t n) {
  for (; n > 0 && cursor.GetNextRecord({}) == 0; --n) {
  }
  for (; n < 0 && cursor.GetPriorRecord({}) == 0; ++n) {
  }
}

// Reads up to n records into one block: int16 status (0, or the end that stopped it); state;
// int32 count read; the records; their bookmarks. From a bookmark the block starts offset records
// after the bookmark's record; a bookmark that is not found reads nothing, with the status of
// the end.
void ReadRecordBlock(RequestScope& request, BlockStart start, bool forward) {
  ServedCursor& served = request.Target<ServedCursor>();
  TDataCursor& cursor = served.Cursor();
  const size_t record_size = static_cast<size_t>(cursor.GetRecordSize());
  const size_t key_size = static_cast<size_t>(cursor.GetKeySize());
  const int32_t number = start == BlockStart::kRecordNumber ? request.Items().ReadNumber<int32_t>() : 0;
  const int32_t offset = start == BlockStart::kBookmark ? request.Items().ReadNumber<int32_t>() : 0;
  std::vector<uint8_t> from(start == BlockStart::kBookmark ? key_size : 0);
  const bool restore = start == BlockStart::kBookmark && (request.Items().ReadBytes(from), request.Items().ReadBool());
  const int32_t count = CheckedCount(request, request.Items().ReadNumber<int32_t>(), record_size + key_size);
  std::vector<uint8_t> records(static_cast<size_t>(count) * record_size);
  std::vector<uint8_t> bookmarks(static_cast<size_t>(count) * key_size);
  if (start == BlockStart::kFirst) cursor.First();
  if (start == BlockStart::kLast) cursor.Last();
  int32_t status = 0;
  int32_t read = 0;
  if (start == BlockStart::kRecordNumber && count > 0) {
    if (cursor.SetRecordNumber(number)) {
      status = cursor.GetCurrentRecord(std::span(records).first(record_size));
    } else {
      status = CAIRN_EOF;
    }
    if (status == 0) cursor.GetBookmark(std::span(bookmarks).first(key_size));
    read = status == 0 ? 1 : 0;
  }
  if (start == BlockStart::kBookmark) {
    if (cursor.SetToBookmark(from, SeekMatch::kExact)) {
      MoveBy(cursor, offset - 1);
    } else {
      status = CAIRN_EOF;
    }
  }
  while (status == 0 && read < count) {
    const std::span<uint8_t> record = std::span(records).subspan(static_cast<size_t>(read) * record_size, record_size);
    status = forward ? cursor.GetNextRecord(record) : cursor.GetPriorRecord(record);
    if (status != 0) break;
    cursor.GetBookmark(std::span(bookmarks).subspan(static_cast<size_t>(read) * key_size, key_size));
    ++read;
  }
  if (restore) cursor.SetToBookmark(from, SeekMatch::kNearest);
  served.synced = true;  // a block carries its bookmarks: the client stands where the cursor does
  ItemWriter& reply = request.Reply();
  reply.WriteNumber(static_cast<int16_t>(status));
  WriteCursorState(reply, cursor);
  reply.WriteNumber<int32_t>(read);
  reply.Write(std::span(records).first(static_cast<size_t>(read) * record_size));
  reply.Write(std::span(bookmarks).first(static_cast<size_t>(read) * key_size));
}

// The records and bookmarks of a block the client sends (1330, 1360): int32 count n; one item of
// n records; one item of their n bookmarks.
struct RecordBlock {
  size_t record_size = 0;
  size_t key_size = 0;
  int32_t count = 0;
  std::vector<uint8_t> records{};
  std::vector<uint8_t> bookmarks{};

  std::span<uint8_t> Record(int32_t n) {
    return std::span(records).subspan(static_cast<size_t>(n) * record_size, record_size);
  }
  std::span<uint8_t> Bookmark(int32_t n) {
    return std::span(bookmarks).subspan(static_cast<size_t>(n) * key_size, key_size);
  }
};

RecordBlock ReadBlock(RequestScope& request, TDataCursor& cursor) {
  RecordBlock block{.record_size = static_cast<size_t>(cursor.GetRecordSize()),
                    .key_size = static_cast<size_t>(cursor.GetKeySize())};
  block.count = CheckedCount(request, request.Items().ReadNumber<int32_t>(), block.record_size + block.key_size);
  block.records.resize(static_cast<size_t>(block.count) * block.record_size);
  block.bookmarks.resize(static_cast<size_t>(block.count) * block.key_size);
  request.Items().ReadBytes(block.records);
  request.Items().ReadBytes(block.bookmarks);
  return block;
}

// How one record of a block fared, in its status byte and link: 0 done; 1 not found (8708) or,
// for a delete, deleted; 2 failed with the error code in the link.
void MarkRecord(std::span<uint8_t> record, uint8_t status, int32_t code) {
  record[record_layout::kStatus] = status;
  std::memcpy(record.data() + record_layout::kLink, &code, sizeof code);
}

// Runs one record's step of a block; an engine error marks the record instead of ending the block.
template <typename Step>
void BlockStep(std::span<uint8_t> record, Step step) {
  try {
    step();
  } catch (const ECairnEngineError& error) {
    MarkRecord(record, 2, error.Code());
  }
}

void RefreshRecordBlock(RequestScope& request) {
  TDataCursor& cursor = request.Target<ServedCursor>().Cursor();
  RecordBlock block = ReadBlock(request, cursor);
  cursor.Refresh();
  for (int32_t n = 0; n < block.count; ++n) {
    const std::span<uint8_t> record = block.Record(n);
    BlockStep(record, [&] {
      if (!cursor.SetToBookmark(block.Bookmark(n), SeekMatch::kExact)) {
        std::ranges::fill(record, uint8_t{0});
        MarkRecord(record, 1, CAIRN_KEYORRECDELETED);
        return;
      }
      if (cursor.GetCurrentRecord(record) != 0) cursor.RaiseTableError(CAIRN_NOCURRREC);
      cursor.GetBookmark(block.Bookmark(n));
    });
  }
  request.Target<ServedCursor>().synced = true;
  ItemWriter& reply = request.Reply();
  WriteCursorState(reply, cursor);
  reply.Write(block.records);
  reply.Write(block.bookmarks);
}

void DeleteRecordBlock(RequestScope& request) {
  TDataCursor& cursor = request.Target<ServedCursor>().Cursor();
  RecordBlock block = ReadBlock(request, cursor);
  int32_t deleted = 0;
  for (int32_t n = 0; n < block.count; ++n) {
    const std::span<uint8_t> record = block.Record(n);
    BlockStep(record, [&] {
      if (!cursor.SetToBookmark(block.Bookmark(n), SeekMatch::kExact)) {
        std::ranges::fill(record, uint8_t{0});
        MarkRecord(record, 1, CAIRN_KEYORRECDELETED);
        return;
      }
      cursor.DeleteRecord(record, {.resync = true});
      MoveBy(cursor, -1);
      MarkRecord(record, 1, 0);
      ++deleted;
    });
  }
  request.Target<ServedCursor>().synced = true;
  ItemWriter& reply = request.Reply();
  WriteCursorState(reply, cursor);
  reply.WriteNumber<int32_t>(deleted);
  reply.Write(block.records);
}

// The most BLOBs one record of a block brings.
constexpr int32_t kMaxBlockBlobs = 1'024;

// Sets the record's fields from a field value list: per cursor field in order, a BLOB field as a
// 9-byte item (null byte, int32 length, 4 bytes of no meaning here) and an item of its bytes, any
// other field as one item of its null byte and value. The BLOBs are opened in the record.
void SetFieldValues(RequestScope& request, TDataCursor& cursor, std::span<uint8_t> record) {
  ItemReader& items = request.Items();
  int32_t blobs = 0;
  int16_t number = 0;
  for (const FieldDescriptor& field : cursor.Fields()) {
    ++number;
    if (field.Type() == kFieldTypeBlob) {
      std::array<uint8_t, 9> entry{};
      items.ReadBytes(entry);
      int32_t length = 0;
      std::memcpy(&length, entry.data() + 1, sizeof length);
      const std::span<const uint8_t> bytes = items.Next();
      if (length < 0 || static_cast<size_t>(length) != bytes.size() || ++blobs > kMaxBlockBlobs) {
        RaiseMalformedRequest();
      }
      if (entry[0] == 0) {
        cursor.SetFieldData(number, record, nullptr);
        continue;
      }
      cursor.Blobs().Open(number, record, {.mode = BlobOpenMode::kReadWrite});
      cursor.Blobs().Truncate(number, record, 0);
      cursor.Blobs().Put(number, record, 0, bytes);
      continue;
    }
    std::vector<uint8_t> value(static_cast<size_t>(field.FieldSize()) + 1);
    items.ReadBytes(value);
    cursor.SetFieldData(number, record, value[0] == 0 ? nullptr : value.data() + 1);
  }
}

// 1340 and 1350: a record; its bookmark; the field value list. Reply: state; int32 count written
// (0 or 1); the record marked as MarkRecord says; the record's bookmark.
void WriteRecordBlock(RequestScope& request, bool add) {
  ServedCursor& served = request.Target<ServedCursor>();
  TDataCursor& cursor = served.Cursor();
  std::vector<uint8_t> record = ReadRecord(request, cursor);
  std::vector<uint8_t> bookmark(static_cast<size_t>(cursor.GetKeySize()));
  request.Items().ReadBytes(bookmark);
  int32_t written = 0;
  try {
    if (!add && !cursor.SetToBookmark(bookmark, SeekMatch::kExact)) {
      std::ranges::fill(record, uint8_t{0});
      MarkRecord(record, 1, CAIRN_KEYORRECDELETED);
    } else {
      if (!add && cursor.GetCurrentRecord(record, RecordLock::kForEdit) != 0) cursor.RaiseTableError(CAIRN_NOCURRREC);
      SetFieldValues(request, cursor, record);
      if (add) {
        cursor.AppendRecord(record, {.resync = true});
      } else {
        cursor.ModifyRecord(record, {.unlock = true, .resync = true});
      }
      cursor.GetBookmark(bookmark);
      MarkRecord(record, 0, 0);
      written = 1;
    }
  } catch (const ECairnEngineError& error) {
    if (error.Code() == CAIRN_UNCOMPRESS) {
      cursor.Blobs().FreeRecord(record);
      cursor.CancelRecord();
      throw;  // a malformed request is no record's failure
    }
    cursor.CancelRecord();
    MarkRecord(record, 2, error.Code());
  }
  cursor.Blobs().FreeRecord(record);
  served.synced = true;
  ItemWriter& reply = request.Reply();
  WriteCursorState(reply, cursor);
  reply.WriteNumber<int32_t>(written);
  reply.Write(record);
  reply.Write(bookmark);
}

void GetCurrentRecord(RequestScope& request) {
  ServedCursor& served = request.Target<ServedCursor>();
  TDataCursor& cursor = served.Cursor();
  const CursorPosition position = ReadPosition(request, cursor);
  std::vector<uint8_t> record = ReadRecord(request, cursor);
  const bool lock = request.Items().ReadBool();
  request.AskItemsNeed(lock ? kReadLocking : 0);
  SyncCursor(served, position);
  const int32_t status = cursor.GetCurrentRecord(record, lock ? RecordLock::kForEdit : RecordLock::kNone);
  ItemWriter& reply = request.Reply();
  reply.WriteNumber(static_cast<int16_t>(status));
  WriteCursorState(reply, cursor);
  reply.Write(record);
}

void AppendRecord(RequestScope& request) {
  ServedCursor& served = request.Target<ServedCursor>();
  TDataCursor& cursor = served.Cursor();
  const CursorPosition position = ReadPosition(request, cursor);
  std::vector<uint8_t> record = ReadRecord(request, cursor);
  const bool resync = request.Items().ReadBool();
  const std::vector<int16_t> freed = TakeBlobChanges(request, cursor, record);
  SyncCursor(served, position);
  const std::vector<uint8_t> held = freed.empty() ? std::vector<uint8_t>{} : record;
  cursor.AppendRecord(record, {.resync = resync});
  FreeWrittenBlobs(cursor, held, freed);
  ReplyState(request);
}

void ModifyRecord(RequestScope& request) {
  ServedCursor& served = request.Target<ServedCursor>();
  TDataCursor& cursor = served.Cursor();
  const CursorPosition position = ReadPosition(request, cursor);
  std::vector<uint8_t> record = ReadRecord(request, cursor);
  const bool unlock = request.Items().ReadBool();
  const bool resync = request.Items().ReadBool();
  const std::vector<int16_t> freed = TakeBlobChanges(request, cursor, record);
  SyncCursor(served, position);
  const std::vector<uint8_t> held = freed.empty() ? std::vector<uint8_t>{} : record;
  cursor.ModifyRecord(record, {.unlock = unlock, .resync = resync});
  FreeWrittenBlobs(cursor, held, freed);
  ReplyState(request);
}

void DeleteRecord(RequestScope& request) {
  ServedCursor& served = request.Target<ServedCursor>();
  TDataCursor& cursor = served.Cursor();
  const CursorPosition position = ReadPosition(request, cursor);
  std::vector<uint8_t> record = ReadRecord(request, cursor);
  const bool resync = request.Items().ReadBool();
  SyncCursor(served, position);
  cursor.DeleteRecord(record, {.resync = resync});
  ReplyState(request);
}

void SetIndexName(RequestScope& request) {
  ServedCursor& served = request.Target<ServedCursor>();
  const CursorPosition position = ReadPosition(request, served.Cursor());
  const std::string name = request.Items().ReadText();
  SyncCursor(served, position);
  served.Cursor().SetIndexName(name);
  ReplyState(request);
}

// The current record as a new one to append, and the bytes of each BLOB it opened: per BLOB field
// in order int32 size, then when above 0 its bytes. The server keeps no BLOB open for its client,
// so the copies go again once sent.
void CloneCurrentRecord(RequestScope& request) {
  TDataCursor& cursor = SyncedTarget(request).Cursor();
  std::vector<uint8_t> record(static_cast<size_t>(cursor.GetRecordSize()));
  const int32_t status = cursor.CloneCurrentRecord(record);
  ItemWriter& reply = request.Reply();
  reply.WriteNumber(static_cast<int16_t>(status));
  WriteCursorState(reply, cursor);
  reply.Write(record);
  if (status != 0) return;
  try {
    int16_t number = 0;
    size_t total = 0;
    for (const FieldDescriptor& field : cursor.Fields()) {
      ++number;
      if (field.Type() != kFieldTypeBlob) continue;
      const int32_t size = cursor.GetFieldData(number, record) ? 0 : cursor.Blobs().Size(number, record);
      total += static_cast<size_t>(size);
      if (total > MessageLimit(request)) RaiseMalformedRequest();
      reply.WriteNumber<int32_t>(size);
      if (size == 0) continue;
      std::vector<uint8_t> bytes(static_cast<size_t>(size));
      cursor.Blobs().Get(number, record, 0, bytes);
      reply.Write(bytes);
    }
  } catch (...) {
    cursor.Blobs().FreeRecord(record);
    throw;
  }
  cursor.Blobs().FreeRecord(record);
}

// The reply of a search: flag found; state; when wanted, the record the cursor stands on.
void ReplyFound(RequestScope& request, TDataCursor& cursor, bool want_record, bool found) {
  ItemWriter& reply = request.Reply();
  reply.WriteBool(found);
  WriteCursorState(reply, cursor);
  if (!want_record) return;
  std::vector<uint8_t> record(static_cast<size_t>(cursor.GetRecordSize()));
  cursor.GetCurrentRecord(record);
  reply.Write(record);
}

// 350: position; key (the key size); int32 partial length; byte nearest; uint16 field count; flag
// the record wanted. Reply: flag found; state; the record when wanted.
void FindKey(RequestScope& request) {
  ServedCursor& served = request.Target<ServedCursor>();
  TDataCursor& cursor = served.Cursor();
  const CursorPosition position = ReadPosition(request, cursor);
  std::vector<uint8_t> key(static_cast<size_t>(cursor.GetKeySize()));
  request.Items().ReadBytes(key);
  const int32_t partial = request.Items().ReadNumber<int32_t>();
  const bool nearest = request.Items().ReadByte() != 0;
  const uint16_t fields = request.Items().ReadNumber<uint16_t>();
  const bool want_record = request.Items().ReadBool();
  if (partial < 0 || partial > static_cast<int32_t>(key.size())) RaiseMalformedRequest();
  // One look for other copies' changes serves the whole request: the move back to the client's
  // position, the search and the counts and values its reply reads.
  ReadRun run(cursor);
  SyncCursor(served, position);
  ReplyFound(
      request, cursor, want_record,
      cursor.FindKey(
          {.key = key, .field_count = fields, .partial_length = static_cast<int16_t>(partial), .nearest = nearest}));
}

// The field numbers one locate carries (256 bytes of int16 numbers).
constexpr size_t kLocateFieldSlots = 128;

// 360: position; int16 field count; 256 bytes of field numbers; a record holding the values; byte
// case-insensitive; uint16 partial length; flag the record wanted. Reply as 350.
void Locate(RequestScope& request) {
  ServedCursor& served = request.Target<ServedCursor>();
  TDataCursor& cursor = served.Cursor();
  const CursorPosition position = ReadPosition(request, cursor);
  const int16_t count = request.Items().ReadNumber<int16_t>();
  std::array<uint8_t, kLocateFieldSlots * 2> numbers{};
  request.Items().ReadBytes(numbers);
  const std::vector<uint8_t> values = ReadRecord(request, cursor);
  const bool case_insensitive = request.Items().ReadByte() != 0;
  const uint16_t partial = request.Items().ReadNumber<uint16_t>();
  const bool want_record = request.Items().ReadBool();
  // Counted before use: the numbers the item holds, and no more than the table has.
  if (count < 1 || static_cast<size_t>(count) > kLocateFieldSlots || count > cursor.TableFields().Count() ||
      partial > INT16_MAX) {
    RaiseMalformedRequest();
  }
  LocateRequest locate{.fields = {},
                       .values = values,
                       .case_insensitive = case_insensitive,
                       .partial_length = static_cast<int16_t>(partial)};
  for (int16_t i = 0; i < count; ++i) {
    int16_t number = 0;
    std::memcpy(&number, numbers.data() + static_cast<size_t>(i) * 2, sizeof number);
    locate.fields.push_back(number);
  }
  ReadRun run(cursor);  // one look for other copies' changes, as a search by key
  SyncCursor(served, position);
  ReplyFound(request, cursor, want_record, cursor.Locate(locate));
}

// 370: position; start key; int32 its field count; end key; int32 its field count. Reply: state.
void SetRange(RequestScope& request) {
  ServedCursor& served = request.Target<ServedCursor>();
  TDataCursor& cursor = served.Cursor();
  const CursorPosition position = ReadPosition(request, cursor);
  std::vector<uint8_t> start(static_cast<size_t>(cursor.GetKeySize()));
  std::vector<uint8_t> end(start.size());
  request.Items().ReadBytes(start);
  const int32_t start_fields = request.Items().ReadNumber<int32_t>();
  request.Items().ReadBytes(end);
  const int32_t end_fields = request.Items().ReadNumber<int32_t>();
  SyncCursor(served, position);
  cursor.SetRange({.key = start, .field_count = start_fields}, {.key = end, .field_count = end_fields});
  ReplyState(request);
}

// 310: five flags of the flush, which the cursor's one flush needs none of.
void FlushBuffers(RequestScope& request) {
  for (int i = 0; i < 5; ++i) request.Items().ReadBool();
  request.Target<ServedCursor>().Cursor().FlushBuffers();
}

void UnlockRecord(RequestScope& request) {
  ServedCursor& served = request.Target<ServedCursor>();
  const CursorPosition position = ReadPosition(request, served.Cursor());
  const int32_t number = request.Items().ReadNumber<int32_t>();
  SyncCursor(served, position);
  served.Cursor().UnlockRecord(number);
}

// A request that moves the cursor (or not) and replies its state.
RequestEntry::Handler Moving(void (*move)(RequestScope& request, TDataCursor& cursor)) {
  return [move](RequestScope& request) {
    move(request, request.Target<ServedCursor>().Cursor());
    ReplyState(request);
  };
}

// A request that carries the client's position, then works on the cursor put back there.
RequestEntry::Handler SyncedMoving(void (*move)(TDataCursor& cursor)) {
  return [move](RequestScope& request) {
    move(SyncedTarget(request).Cursor());
    ReplyState(request);
  };
}

// A request on a cursor's open table: a cursor made but not opened (or closed again) has none,
// 8709 before any item is read.
RequestEntry Entry(RequestEntry::Handler handler, RequestNeed need) {
  return {.handler =
              [handler = std::move(handler)](RequestScope& request) {
                TDataCursor& cursor = request.Target<ServedCursor>().Cursor();
                if (!cursor.Active()) cursor.RaiseError(CAIRN_NOCURRREC);
                handler(request);
              },
          .first = HandleKind::kCursor,
          .need = need};
}

// A request on the cursor itself, open or not.
RequestEntry CursorEntry(RequestEntry::Handler handler, RequestNeed need) {
  return {.handler = std::move(handler), .first = HandleKind::kCursor, .need = need};
}

// The needs of the cursor requests. Whatever reads or moves an open cursor, or replies its state,
// reads the table; a write needs the read right besides its own, as every request on an open
// cursor does.
constexpr RightsNeed kReadNeed = Need(DatabaseRight::kRead);
RequestNeed Reads() { return RequestNeed::Always(kReadNeed); }
RequestNeed Writes(DatabaseRight right) { return RequestNeed::Always(kReadNeed.And(RightBit(right))); }
// Giving back what keeps others out needs nothing: a user whose rights were taken away can still
// let others in.
constexpr const char* kGivesBack = "it gives back what keeps other users out";

RightsNeed OpenNeed(RequestNeed::Flags flags) { return flags == kOpenExclusive ? kExclusiveNeed : kReadNeed; }
RightsNeed ReadLockingNeed(RequestNeed::Flags flags) { return flags == kReadLocking ? kRecordLockNeed : kReadNeed; }

}  // namespace

void AddCursorRequests(RequestTable& requests) {
  requests.Add(REQUEST_CREATECURSOR,
               {.handler = CreateCursor,
                .first = HandleKind::kDatabase,
                .need = RequestNeed::Nothing("a cursor made and not opened reads nothing; opening it, and each "
                                             "request on it, asks its own need"),
                .on_busy_database = true});
  requests.Add(REQUEST_OPENCURSOR, CursorEntry(OpenCursor, RequestNeed::ByItems(kReadNeed, OpenNeed)));
  requests.Add(REQUEST_CLOSECURSOR, CursorEntry(
                                        [](RequestScope& r) {
                                          // The cursor's filters end with its table, and their handles
                                          // with them.
                                          r.Handles().RemoveOwned(r.TargetId(), HandleKind::kFilter);
                                          r.Target<ServedCursor>().Cursor().Close();
                                        },
                                        RequestNeed::Nothing("it lets go of the table and what the cursor holds")));
  requests.Add(REQUEST_FREECURSOR, CursorEntry([](RequestScope& r) { r.Handles().Remove(r.TargetId()); },
                                               RequestNeed::Nothing("it lets go of the handle")));
  requests.Add(REQUEST_SETINDEXNAME, Entry(SetIndexName, Reads()));
  requests.Add(REQUEST_SETTOBEGIN, Entry(Moving([](RequestScope&, TDataCursor& c) { c.First(); }), Reads()));
  requests.Add(REQUEST_SETTOEND, Entry(Moving([](RequestScope&, TDataCursor& c) { c.Last(); }), Reads()));
  requests.Add(
      REQUEST_SETTORECNO,
      Entry(Moving([](RequestScope& r, TDataCursor& c) { c.SetRecordNumber(r.Items().ReadNumber<int32_t>()); }),
            Reads()));
  RequestEntry set_to_cursor = Entry(SetToCursor, Reads());
  set_to_cursor.later = {HandleKind::kCursor};
  requests.Add(REQUEST_SETTOCURSOR, std::move(set_to_cursor));
  requests.Add(REQUEST_SETTOBOOKMARK, Entry(SetToBookmark, Reads()));
  requests.Add(REQUEST_GETCURRECORD, Entry(GetCurrentRecord, RequestNeed::ByItems(kReadNeed, ReadLockingNeed)));
  requests.Add(REQUEST_READFIRSTRECORDBLOCK,
               Entry([](RequestScope& r) { ReadRecordBlock(r, BlockStart::kFirst, true); }, Reads()));
  requests.Add(REQUEST_READNEXTRECORDBLOCK,
               Entry([](RequestScope& r) { ReadRecordBlock(r, BlockStart::kHere, true); }, Reads()));
  requests.Add(REQUEST_READPRIORRECORDBLOCK,
               Entry([](RequestScope& r) { ReadRecordBlock(r, BlockStart::kHere, false); }, Reads()));
  requests.Add(REQUEST_READLASTRECORDBLOCK,
               Entry([](RequestScope& r) { ReadRecordBlock(r, BlockStart::kLast, false); }, Reads()));
  requests.Add(REQUEST_READABSOLUTERECORDBLOCK,
               Entry([](RequestScope& r) { ReadRecordBlock(r, BlockStart::kRecordNumber, true); }, Reads()));
  requests.Add(REQUEST_GETNEXTRECORD, Entry([](RequestScope& r) { ReadRecords(r, true); }, Reads()));
  requests.Add(REQUEST_GETPRIORRECORD, Entry([](RequestScope& r) { ReadRecords(r, false); }, Reads()));
  requests.Add(REQUEST_APPENDRECORD, Entry(AppendRecord, Writes(DatabaseRight::kInsert)));
  requests.Add(REQUEST_MODIFYRECORD, Entry(ModifyRecord, Writes(DatabaseRight::kUpdate)));
  requests.Add(REQUEST_DELETERECORD, Entry(DeleteRecord, Writes(DatabaseRight::kDelete)));
  requests.Add(REQUEST_CANCELRECORD, Entry([](RequestScope& r) { r.Target<ServedCursor>().Cursor().CancelRecord(); },
                                           RequestNeed::Nothing(kGivesBack)));
  requests.Add(REQUEST_REFRESH, Entry(SyncedMoving([](TDataCursor& c) { c.Refresh(); }), Reads()));
  requests.Add(REQUEST_RESETRANGE, Entry(SyncedMoving([](TDataCursor& c) { c.ResetRange(); }), Reads()));
  requests.Add(REQUEST_CLONECURRECORD, Entry(CloneCurrentRecord, Reads()));
  const RequestNeed flushes = RequestNeed::Nothing(
      "it writes out only what the session changed while its rights allowed it, and reads nothing");
  requests.Add(REQUEST_FLUSHBUFFERS, Entry(FlushBuffers, flushes));
  requests.Add(REQUEST_FLUSHOSBUFFERS,
               Entry([](RequestScope& r) { r.Target<ServedCursor>().Cursor().FlushOSBuffers(); }, flushes));
  requests.Add(REQUEST_FIND, Entry(FindKey, Reads()));
  requests.Add(REQUEST_LOCATE, Entry(Locate, Reads()));
  requests.Add(REQUEST_SETRANGE, Entry(SetRange, Reads()));
  requests.Add(REQUEST_UNLOCKRECORD, Entry(UnlockRecord, RequestNeed::Nothing(kGivesBack)));
  // A semaphore is the lock writers agree on among themselves: it keeps other writers waiting.
  requests.Add(REQUEST_LOCKSEMAPHORE, Entry(
                                          [](RequestScope& r) {
                                            r.Reply().WriteBool(r.Target<ServedCursor>().Cursor().LockSemaphore(
                                                r.Items().ReadNumber<int32_t>()));
                                          },
                                          RequestNeed::Always(kWriteNeed.And(RightBit(DatabaseRight::kRead)))));
  requests.Add(REQUEST_UNLOCKSEMAPHORE, Entry(
                                            [](RequestScope& r) {
                                              r.Reply().WriteBool(r.Target<ServedCursor>().Cursor().UnlockSemaphore(
                                                  r.Items().ReadNumber<int32_t>()));
                                            },
                                            RequestNeed::Nothing(kGivesBack)));
  requests.Add(REQUEST_READBOOKMARKRECORDBLOCK,
               Entry([](RequestScope& r) { ReadRecordBlock(r, BlockStart::kBookmark, true); }, Reads()));
  requests.Add(REQUEST_REFRESHRECORDBLOCK, Entry(RefreshRecordBlock, Reads()));
  requests.Add(REQUEST_ADDRECORDBLOCK,
               Entry([](RequestScope& r) { WriteRecordBlock(r, true); }, Writes(DatabaseRight::kInsert)));
  requests.Add(REQUEST_UPDATERECORDBLOCK,
               Entry([](RequestScope& r) { WriteRecordBlock(r, false); }, Writes(DatabaseRight::kUpdate)));
  requests.Add(REQUEST_DELETERECORDBLOCK, Entry(DeleteRecordBlock, Writes(DatabaseRight::kDelete)));
  // A table lock keeps every other writer out, as a transaction holding the table does.
  requests.Add(REQUEST_LOCKTABLE, Entry([](RequestScope& r) { r.Target<ServedCursor>().Cursor().LockTable(); },
                                        RequestNeed::Always(kWriteNeed.And(RightBit(DatabaseRight::kRead)))));
  requests.Add(REQUEST_UNLOCKTABLE, Entry([](RequestScope& r) { r.Target<ServedCursor>().Cursor().UnlockTable(); },
                                          RequestNeed::Nothing(kGivesBack)));
}

}  // namespace cairn
