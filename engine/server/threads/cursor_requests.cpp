#include "engine/server/threads/cursor_requests.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/core/formats/index_file_header.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/request_codes.h"
#include "engine/cursor/interface/data_cursor.h"
#include "engine/server/threads/database_requests.h"
#include "engine/server/threads/server_thread.h"

namespace cairn {
namespace {

// The bytes of a state block beside its bookmark, and of the items' counts.
constexpr size_t kStateBytes = 7 * (4 + 4) + (4 + 8) + 2 * (4 + 1) + 4;
constexpr size_t kStatusBytes = 4 + 2;
constexpr int64_t kTablePasswordVersion = 41'600;

struct Position {
  std::vector<uint8_t> bookmark;
  bool before_first = false;
  bool after_last = false;
};

Position ReadPosition(RequestScope& request, TDataCursor& cursor) {
  Position position;
  position.bookmark.resize(static_cast<size_t>(cursor.GetKeySize()));
  request.Items().ReadBytes(position.bookmark);
  position.before_first = request.Items().ReadBool();
  position.after_last = request.Items().ReadBool();
  return position;
}

// Puts a cursor that ran ahead back where its client stands.
void Sync(ServedCursor& served, const Position& position) {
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
  Sync(served, ReadPosition(request, served.Cursor()));
  return served;
}

std::vector<uint8_t> ReadRecord(RequestScope& request, TDataCursor& cursor) {
  std::vector<uint8_t> record(static_cast<size_t>(cursor.GetRecordSize()));
  request.Items().ReadBytes(record);
  return record;
}

// No BLOB is ever open on a served cursor yet: a change can name none.
void ReadBlobChanges(RequestScope& request) {
  if (request.Items().ReadNumber<int32_t>() != 0) {
    RaiseEngineError(CAIRN_REMOTEINVREQUEST, MakeErrorContext(CAIRN_REMOTEINVREQUEST));
  }
}

void WriteState(ItemWriter& reply, TDataCursor& cursor) {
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

void ReplyState(RequestScope& request) { WriteState(request.Reply(), request.Target<ServedCursor>().Cursor()); }

void CreateCursor(RequestScope& request) {
  CursorHandle cursor = request.Target<ServedDatabase>().Database().OpenCursor({.leave_closed = true});
  // A refused handle (the session's limit) frees the cursor again as the handle goes.
  const int32_t id = request.Handles().Add(std::make_unique<ServedCursor>(std::move(cursor)), request.TargetId());
  request.Reply().WriteNumber<int32_t>(id);
}

// The table as the client's twin of it needs it: whether the client may change it, its headers and
// descriptors. The table password is never sent: its item stays empty.
void WriteTableStructure(ItemWriter& reply, TDataCursor& cursor, int64_t clientVersion) {
  const auto rights = static_cast<int32_t>(cursor.Database().Rights());
  const bool may_change = HasRight(rights, DatabaseRight::kInsert) || HasRight(rights, DatabaseRight::kUpdate) ||
                          HasRight(rights, DatabaseRight::kDelete);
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

void OpenCursor(RequestScope& request) {
  TDataCursor& cursor = request.Target<ServedCursor>().Cursor();
  const std::string name = CheckedTableName(request, cursor.Database(), request.Items().ReadText());
  const bool exclusive = request.Items().ReadBool();
  const bool read_only = request.Items().ReadBool();
  cursor.SetTableName(name);
  cursor.SetOpenOptions({.exclusive = exclusive, .read_only = read_only});
  cursor.Open();
  ItemWriter& reply = request.Reply();
  if (cursor.GetTableFileImages().session_uses == 1)
    WriteTableStructure(reply, cursor, request.Thread().ClientVersion());
  WriteState(reply, cursor);
  reply.WriteByte(cursor.IndexNumber());
}

void ReadRecords(RequestScope& request, bool forward) {
  ServedCursor& served = request.Target<ServedCursor>();
  TDataCursor& cursor = served.Cursor();
  const Position position = ReadPosition(request, cursor);
  const int32_t count = request.Items().ReadNumber<int32_t>();
  const size_t record_size = static_cast<size_t>(cursor.GetRecordSize());
  const size_t group = kStatusBytes + kStateBytes + 4 + static_cast<size_t>(cursor.GetKeySize()) + 4 + record_size;
  // Counted before anything is read: the reply must fit one message.
  if (count < 0 || static_cast<size_t>(count) > request.Thread().Server().settings.Limits.MaxMessageSize / group) {
    RaiseMalformedRequest();
  }
  Sync(served, position);
  if (count > 1) served.synced = false;
  std::vector<uint8_t> record(record_size);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t status = forward ? cursor.GetNextRecord(record) : cursor.GetPriorRecord(record);
    ItemWriter& reply = request.Reply();
    reply.WriteNumber(static_cast<int16_t>(status));
    WriteState(reply, cursor);
    reply.Write(record);
    if (status != 0) break;
  }
}

void SetToCursor(RequestScope& request) {
  ServedCursor& served = request.Target<ServedCursor>();
  const Position position = ReadPosition(request, served.Cursor());
  ServedCursor& other = request.ReadHandle<ServedCursor>();
  const Position other_position = ReadPosition(request, other.Cursor());
  Sync(served, position);
  Sync(other, other_position);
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
enum class BlockStart : uint8_t { kHere, kFirst, kLast, kRecordNumber };

// Reads up to n records into one block: int16 status (0, or the end that stopped it); state;
// int32 count read; the records; their bookmarks.
void ReadRecordBlock(RequestScope& request, BlockStart start, bool forward) {
  ServedCursor& served = request.Target<ServedCursor>();
  TDataCursor& cursor = served.Cursor();
  const int32_t number = start == BlockStart::kRecordNumber ? request.Items().ReadNumber<int32_t>() : 0;
  const int32_t count = request.Items().ReadNumber<int32_t>();
  const size_t record_size = static_cast<size_t>(cursor.GetRecordSize());
  const size_t key_size = static_cast<size_t>(cursor.GetKeySize());
  // Counted before the buffers are allocated: the records and bookmarks must fit one message.
  if (count < 0 || static_cast<size_t>(count) >
                       request.Thread().Server().settings.Limits.MaxMessageSize / (record_size + key_size)) {
    RaiseMalformedRequest();
  }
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
  while (status == 0 && read < count) {
    const std::span<uint8_t> record = std::span(records).subspan(static_cast<size_t>(read) * record_size, record_size);
    status = forward ? cursor.GetNextRecord(record) : cursor.GetPriorRecord(record);
    if (status != 0) break;
    cursor.GetBookmark(std::span(bookmarks).subspan(static_cast<size_t>(read) * key_size, key_size));
    ++read;
  }
  served.synced = true;  // a block carries its bookmarks: the client stands where the cursor does
  ItemWriter& reply = request.Reply();
  reply.WriteNumber(static_cast<int16_t>(status));
  WriteState(reply, cursor);
  reply.WriteNumber<int32_t>(read);
  reply.Write(std::span(records).first(static_cast<size_t>(read) * record_size));
  reply.Write(std::span(bookmarks).first(static_cast<size_t>(read) * key_size));
}

void GetCurrentRecord(RequestScope& request) {
  ServedCursor& served = request.Target<ServedCursor>();
  TDataCursor& cursor = served.Cursor();
  const Position position = ReadPosition(request, cursor);
  std::vector<uint8_t> record = ReadRecord(request, cursor);
  const bool lock = request.Items().ReadBool();
  Sync(served, position);
  const int32_t status = cursor.GetCurrentRecord(record, lock ? RecordLock::kForEdit : RecordLock::kNone);
  ItemWriter& reply = request.Reply();
  reply.WriteNumber(static_cast<int16_t>(status));
  WriteState(reply, cursor);
  reply.Write(record);
}

void AppendRecord(RequestScope& request) {
  ServedCursor& served = request.Target<ServedCursor>();
  TDataCursor& cursor = served.Cursor();
  const Position position = ReadPosition(request, cursor);
  std::vector<uint8_t> record = ReadRecord(request, cursor);
  const bool resync = request.Items().ReadBool();
  ReadBlobChanges(request);
  Sync(served, position);
  cursor.AppendRecord(record, {.resync = resync});
  ReplyState(request);
}

void ModifyRecord(RequestScope& request) {
  ServedCursor& served = request.Target<ServedCursor>();
  TDataCursor& cursor = served.Cursor();
  const Position position = ReadPosition(request, cursor);
  std::vector<uint8_t> record = ReadRecord(request, cursor);
  const bool unlock = request.Items().ReadBool();
  const bool resync = request.Items().ReadBool();
  ReadBlobChanges(request);
  Sync(served, position);
  cursor.ModifyRecord(record, {.unlock = unlock, .resync = resync});
  ReplyState(request);
}

void DeleteRecord(RequestScope& request) {
  ServedCursor& served = request.Target<ServedCursor>();
  TDataCursor& cursor = served.Cursor();
  const Position position = ReadPosition(request, cursor);
  std::vector<uint8_t> record = ReadRecord(request, cursor);
  const bool resync = request.Items().ReadBool();
  Sync(served, position);
  cursor.DeleteRecord(record, {.resync = resync});
  ReplyState(request);
}

void SetIndexName(RequestScope& request) {
  ServedCursor& served = request.Target<ServedCursor>();
  const Position position = ReadPosition(request, served.Cursor());
  const std::string name = request.Items().ReadText();
  Sync(served, position);
  served.Cursor().SetIndexName(name);
  ReplyState(request);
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

RequestEntry Entry(RequestEntry::Handler handler, std::optional<DatabaseRight> right = {}) {
  return {.handler = std::move(handler), .first = HandleKind::kCursor, .right = right};
}

}  // namespace

void AddCursorRequests(RequestTable& requests) {
  requests.Add(REQUEST_CREATECURSOR, {.handler = CreateCursor, .first = HandleKind::kDatabase});
  requests.Add(REQUEST_OPENCURSOR, Entry(OpenCursor, DatabaseRight::kRead));
  requests.Add(REQUEST_CLOSECURSOR, Entry([](RequestScope& r) { r.Target<ServedCursor>().Cursor().Close(); }));
  requests.Add(REQUEST_FREECURSOR, Entry([](RequestScope& r) { r.Handles().Remove(r.TargetId()); }));
  requests.Add(REQUEST_SETINDEXNAME, Entry(SetIndexName));
  requests.Add(REQUEST_SETTOBEGIN, Entry(Moving([](RequestScope&, TDataCursor& c) { c.First(); })));
  requests.Add(REQUEST_SETTOEND, Entry(Moving([](RequestScope&, TDataCursor& c) { c.Last(); })));
  requests.Add(
      REQUEST_SETTORECNO,
      Entry(Moving([](RequestScope& r, TDataCursor& c) { c.SetRecordNumber(r.Items().ReadNumber<int32_t>()); })));
  requests.Add(REQUEST_SETTOCURSOR,
               {.handler = SetToCursor, .first = HandleKind::kCursor, .later = {HandleKind::kCursor}});
  requests.Add(REQUEST_SETTOBOOKMARK, Entry(SetToBookmark));
  requests.Add(REQUEST_GETCURRECORD, Entry(GetCurrentRecord));
  requests.Add(REQUEST_READFIRSTRECORDBLOCK,
               Entry([](RequestScope& r) { ReadRecordBlock(r, BlockStart::kFirst, true); }));
  requests.Add(REQUEST_READNEXTRECORDBLOCK,
               Entry([](RequestScope& r) { ReadRecordBlock(r, BlockStart::kHere, true); }));
  requests.Add(REQUEST_READPRIORRECORDBLOCK,
               Entry([](RequestScope& r) { ReadRecordBlock(r, BlockStart::kHere, false); }));
  requests.Add(REQUEST_READLASTRECORDBLOCK,
               Entry([](RequestScope& r) { ReadRecordBlock(r, BlockStart::kLast, false); }));
  requests.Add(REQUEST_READABSOLUTERECORDBLOCK,
               Entry([](RequestScope& r) { ReadRecordBlock(r, BlockStart::kRecordNumber, true); }));
  requests.Add(REQUEST_GETNEXTRECORD, Entry([](RequestScope& r) { ReadRecords(r, true); }));
  requests.Add(REQUEST_GETPRIORRECORD, Entry([](RequestScope& r) { ReadRecords(r, false); }));
  requests.Add(REQUEST_APPENDRECORD, Entry(AppendRecord, DatabaseRight::kInsert));
  requests.Add(REQUEST_MODIFYRECORD, Entry(ModifyRecord, DatabaseRight::kUpdate));
  requests.Add(REQUEST_DELETERECORD, Entry(DeleteRecord, DatabaseRight::kDelete));
  requests.Add(REQUEST_CANCELRECORD, Entry([](RequestScope& r) { r.Target<ServedCursor>().Cursor().CancelRecord(); }));
  requests.Add(REQUEST_REFRESH, Entry(SyncedMoving([](TDataCursor& c) { c.Refresh(); })));
  requests.Add(REQUEST_RESETRANGE, Entry(SyncedMoving([](TDataCursor& c) { c.ResetRange(); })));
  requests.Add(REQUEST_LOCKTABLE, Entry([](RequestScope& r) { r.Target<ServedCursor>().Cursor().LockTable(); }));
  requests.Add(REQUEST_UNLOCKTABLE, Entry([](RequestScope& r) { r.Target<ServedCursor>().Cursor().UnlockTable(); }));
}

}  // namespace cairn
