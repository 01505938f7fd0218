/*
 * Answers the BLOB and filter requests a client makes on one of its cursors, and registers each
 * handler with its code and the rights it needs. The BLOB handlers keep nothing between requests:
 * the client sends its record along, and the reference in the record's BLOB field tells the cursor
 * which open BLOB is meant. Filters do last, as ServedFilter objects among the session's handles,
 * each tied to the cursor it was made on. Items are read strictly in the order they were sent, and
 * a length or offset from the client is checked before it is used on a BLOB.
 */
#include "engine/server/threads/blob_filter_requests.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/core/remote/request_versions.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/request_codes.h"
#include "engine/cursor/interface/cursor_blobs.h"
#include "engine/cursor/interface/data_cursor.h"
#include "engine/expr/expression_serial.h"
#include "engine/server/threads/client_callbacks.h"
#include "engine/server/threads/cursor_requests.h"
#include "engine/server/threads/server_thread.h"

namespace cairn {
namespace {

// Clients below this version send one more item between the flags F2 and F3 of both add requests.
// It has to be skipped for them, or F3 would be read from the wrong item.
constexpr int64_t kFilterOldItemVersion = 41'100;

// ---- BLOBs

struct BlobCall {
  int16_t field = 0;
  std::vector<uint8_t> record;
};

// Reads the field and record that begin each call on a single BLOB, so it must run before the
// handler reads anything else. The buffer takes the cursor's own record size, not a length named
// by the client.
BlobCall ReadBlobCall(RequestScope& request, TDataCursor& cursor) {
  BlobCall call;
  call.field = static_cast<int16_t>(request.Items().ReadNumber<uint16_t>());
  call.record.resize(static_cast<size_t>(cursor.GetRecordSize()));
  request.Items().ReadBytes(call.record);
  return call;
}

// The table entries at the end declare the first handle of these requests as a cursor's, which is
// why a handler may ask for a ServedCursor here.
TDataCursor& CursorOf(RequestScope& request) { return request.Target<ServedCursor>().Cursor(); }

void OpenBlob(RequestScope& request) {
  TDataCursor& cursor = CursorOf(request);
  BlobCall call = ReadBlobCall(request, cursor);
  const uint8_t mode = request.Items().ReadByte();
  const bool table_numbering = request.Items().ReadBool();
  // Checked before the cast, so that Open gets no value outside the enum: with the modes 1 and 2,
  // a byte of 0 or 3 is refused.
  if (mode < static_cast<uint8_t>(BlobOpenMode::kRead) || mode > static_cast<uint8_t>(BlobOpenMode::kReadWrite)) {
    RaiseMalformedRequest();
  }
  const FieldNumbering numbering = table_numbering ? FieldNumbering::kTable : FieldNumbering::kCursor;
  const int32_t size =
      cursor.Blobs().Open(call.field, call.record, {.mode = static_cast<BlobOpenMode>(mode), .numbering = numbering});
  std::vector<uint8_t> value;
  // The BLOB is now open on the cursor, but the client has no record with its reference yet. If
  // the value is too large for a message or reading it fails, the client would have nothing to
  // free it by, so it is freed here before the failure goes on. Get and Free take the same
  // numbering as Open, since a field number can mean another field in the other one.
  try {
    value.resize(static_cast<size_t>(CheckedCount(request, size, 1)));
    cursor.Blobs().Get(call.field, call.record, 0, value, numbering);
  } catch (...) {
    cursor.Blobs().Free(call.field, call.record, numbering);
    throw;
  }
  // The reply is begun only once the whole value is in hand. The record goes first because Open
  // has put the reference into it that later calls must send back.
  ItemWriter& reply = request.Reply();
  reply.Write(call.record);
  reply.WriteNumber(size);
  reply.Write(value);
}

void FreeBlob(RequestScope& request) {
  TDataCursor& cursor = CursorOf(request);
  BlobCall call = ReadBlobCall(request, cursor);
  request.Items().ReadByte();
  // Nothing is replied, so whatever Free does to this copy of the record stays on the server.
  cursor.Blobs().Free(call.field, call.record);
}

void FreeAllBlobs(RequestScope& request) {
  // Any byte but 0 picks the narrower choice: 1 and 255 both free just the BLOBs opened to be
  // freed on release.
  const bool all = request.Items().ReadByte() == 0;
  CursorOf(request).Blobs().FreeAll(all ? BlobsToFree::kAll : BlobsToFree::kFreeOnRelease);
}

// An offset and a length within the BLOB's size, checked before anything is allocated.
void CheckRange(int32_t offset, int32_t length, int32_t size) {
  // The order matters: once offset is known to lie in 0..size, size - offset cannot overflow, as
  // offset + length could. With size 100 and offset 90, length 10 passes and 11 is refused; offset
  // 100 passes with length 0 only.
  if (offset < 0 || length < 0 || offset > size || length > size - offset) RaiseMalformedRequest();
}

void GetBlob(RequestScope& request) {
  TDataCursor& cursor = CursorOf(request);
  const BlobCall call = ReadBlobCall(request, cursor);
  const int32_t offset = request.Items().ReadNumber<int32_t>();
  const int32_t length = request.Items().ReadNumber<int32_t>();
  request.Items().ReadByte();
  CheckRange(offset, length, cursor.Blobs().Size(call.field, call.record));
  std::vector<uint8_t> bytes(static_cast<size_t>(CheckedCount(request, length, 1)));
  // The result may be less than was asked: for a length of 100 and a result of 60 the client gets
  // the number 60 and an item of 60 bytes. A negative result goes out as it is, with an empty
  // item.
  const int32_t read = cursor.Blobs().Get(call.field, call.record, offset, bytes);
  bytes.resize(static_cast<size_t>(std::max(read, 0)));
  request.Reply().WriteNumber(read);
  request.Reply().Write(bytes);
}

void PutBlob(RequestScope& request) {
  TDataCursor& cursor = CursorOf(request);
  BlobCall call = ReadBlobCall(request, cursor);
  const int32_t offset = request.Items().ReadNumber<int32_t>();
  const int32_t length = request.Items().ReadNumber<int32_t>();
  const std::span<const uint8_t> bytes = request.Items().Next();
  request.Items().ReadByte();
  // The length comes twice, as a number and as the item's own size, and both must agree. The
  // negative case is tested first because the cast would turn it into a huge size.
  if (length < 0 || static_cast<size_t>(length) != bytes.size()) RaiseMalformedRequest();
  // A write may grow the BLOB but leaves no gap before its bytes.
  CheckRange(offset, 0, cursor.Blobs().Size(call.field, call.record));
  // For a BLOB of 100 bytes, offset 100 appends, while 101 was refused above.
  cursor.Blobs().Put(call.field, call.record, offset, bytes);
  request.Reply().Write(call.record);
}

void TruncateBlob(RequestScope& request) {
  TDataCursor& cursor = CursorOf(request);
  BlobCall call = ReadBlobCall(request, cursor);
  const int32_t size = request.Items().ReadNumber<int32_t>();
  request.Items().ReadByte();
  // The new size is checked as a length from offset 0, so a BLOB of 100 bytes can be cut to 40 but
  // not set to 120.
  CheckRange(0, size, cursor.Blobs().Size(call.field, call.record));
  cursor.Blobs().Truncate(call.field, call.record, size);
  request.Reply().Write(call.record);
}

void GetBlobSize(RequestScope& request) {
  TDataCursor& cursor = CursorOf(request);
  const BlobCall call = ReadBlobCall(request, cursor);
  request.Items().ReadByte();
  request.Reply().WriteNumber(cursor.Blobs().Size(call.field, call.record));
}

// ---- Filters

// A filter a client made on one of its cursors.
class ServedFilter final : public ServedObject {
 public:
  static constexpr HandleKind kKind = HandleKind::kFilter;
  ServedFilter(ServedCursor& cursor, int32_t cursorId, FilterHandle filter)
      : cursor_(cursor), cursor_id_(cursorId), filter_(filter) {}
  // The cursor's filter lives as long as this object, so removing the handle is what drops it. The
  // catch must stay: an exception that leaves a destructor ends the process.
  ~ServedFilter() override {
    try {
      cursor_.Cursor().DropFilter(filter_);
    } catch (...) {
      // A cursor closed since has dropped its filters already.
    }
  }
  HandleKind Kind() const override { return kKind; }
  TDataDirectory& Database() const override { return cursor_.Database(); }
  int32_t CursorId() const { return cursor_id_; }
  FilterHandle Filter() const { return filter_; }

 private:
  // The cursor must outlive this object, which is why ReplyFilter adds the handle as one belonging
  // to the cursor's handle.
  ServedCursor& cursor_;
  // The cursor's handle, by which FilterTarget refuses a filter named together with another
  // cursor.
  int32_t cursor_id_;
  FilterHandle filter_;
};

// Gives the cursor's new filter a handle, or drops it again beyond the session's limit.
void ReplyFilter(RequestScope& request, FilterHandle filter) {
  ServedCursor& served = request.Target<ServedCursor>();
  auto made = std::make_unique<ServedFilter>(served, request.TargetId(), filter);
  // The new filter is not among the handles yet, so it does not count itself: with a limit of 8, a
  // session holding 7 gets its eighth and one holding 8 is refused.
  if (request.Handles().CountOf(HandleKind::kFilter) >= request.Thread().Server().settings.Limits.MaxSessionFilters) {
    RaiseEngineError(CAIRN_INTERNALLIMIT, MakeErrorContext(CAIRN_INTERNALLIMIT));  // the filter goes with `made`
  }
  request.Reply().WriteNumber<int32_t>(request.Handles().Add(std::move(made), request.TargetId()));
}

void AddExpressionFilter(RequestScope& request) {
  TDataCursor& cursor = CursorOf(request);
  ItemReader& items = request.Items();
  const int32_t length = items.ReadNumber<int32_t>();
  const std::span<const uint8_t> bytes = items.Next();
  // An empty expression is refused, unlike an empty write in PutBlob, which passes with length 0.
  if (length <= 0 || static_cast<size_t>(length) != bytes.size()) RaiseMalformedRequest();
  items.ReadBool();  // F1: the expression belongs to the filter, as every tree read here does
  const bool after_others = items.ReadBool();
  const int64_t version = request.Thread().ClientVersion();
  if (version < kFilterOldItemVersion) items.Next();
  const bool estimate = items.ReadBool();
  std::unique_ptr<TExpToken> tree;
  // The client's version decides how the token kinds are numbered, and the cursor's field count
  // bounds the field numbers the expression may name.
  ReadExpression(bytes, tree,
                 {.OldKindNumbering = version <= kOldTokenKindsVersion, .MaxFieldNumber = cursor.Fields().Count()});
  if (!tree) RaiseMalformedRequest();
  const FilterHandle filter = cursor.AddFilter(std::move(tree), {.after_others = after_others, .estimate = estimate});
  // Asked for by the cursor's own filter number; the client gets the handle first and this byte
  // after it.
  const uint8_t level = cursor.GetFilterState(filter).optimisation_level;
  ReplyFilter(request, filter);
  request.Reply().WriteByte(level);
}

void AddCallbackFilter(RequestScope& request) {
  TDataCursor& cursor = CursorOf(request);
  ItemReader& items = request.Items();
  const bool after_others = items.ReadBool();
  if (request.Thread().ClientVersion() < kFilterOldItemVersion) items.Next();
  const bool estimate = items.ReadBool();
  const ClientCallbacks client(request.Session());
  // The filter outlives this request, so the lambda keeps its own copy of client; a reference to
  // the local would dangle.
  const FilterHandle filter = cursor.AddCallbackFilter(
      [client](std::span<const uint8_t> record, int32_t number) { return client.Filter(record, number); },
      {.after_others = after_others, .estimate = estimate});
  ReplyFilter(request, filter);
}

// The request's cursor and the filter handle after its position block (one of the cursor's own),
// the cursor then put back on that position.
std::pair<ServedCursor*, int32_t> FilterTarget(RequestScope& request) {
  ServedCursor& served = request.Target<ServedCursor>();
  // The position comes before the handle among the items, so it is read now but applied only after
  // the handle has passed its check. A refused request thus leaves the cursor where it was.
  const CursorPosition position = ReadPosition(request, served.Cursor());
  const int32_t id = request.Items().ReadNumber<int32_t>();
  const auto& filter = request.Handles().Get<ServedFilter>(id);
  if (filter.CursorId() != request.TargetId()) {
    RaiseEngineError(CAIRN_REMOTEINVREQUEST, MakeErrorContext(CAIRN_REMOTEINVREQUEST));
  }
  SyncCursor(served, position);
  return {&served, id};
}

void DropFilter(RequestScope& request) {
  const auto [served, id] = FilterTarget(request);
  request.Handles().Remove(id);  // drops the cursor's filter as it goes
  // Written after the removal, so the client gets the state of the cursor without the filter.
  WriteCursorState(request.Reply(), served->Cursor());
}

void ActivateFilter(RequestScope& request) {
  const auto [served, id] = FilterTarget(request);
  const auto start = std::chrono::steady_clock::now();
  served->Cursor().ActivateFilter(request.Handles().Get<ServedFilter>(id).Filter());
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  // An older client does not expect the seconds and would take them for the start of the state.
  // The time covers the activation, not the repositioning in FilterTarget.
  if (request.Thread().ClientVersion() >= kFilterTimingVersion) request.Reply().WriteNumber(took.count());
  WriteCursorState(request.Reply(), served->Cursor());
}

void DeactivateFilter(RequestScope& request) {
  const auto [served, id] = FilterTarget(request);
  // The handle stays, unlike in DropFilter, so the client can activate the filter again.
  served->Cursor().DeactivateFilter(request.Handles().Get<ServedFilter>(id).Filter());
  WriteCursorState(request.Reply(), served->Cursor());
}

}  // namespace

void AddBlobAndFilterRequests(RequestTable& requests) {
  // Every request here names a cursor first, so the entries differ only in handler and need.
  auto entry = [](RequestEntry::Handler handler, RequestNeed need) {
    return RequestEntry{.handler = std::move(handler), .first = HandleKind::kCursor, .need = need};
  };
  const RequestNeed reads = RequestNeed::Always(Need(DatabaseRight::kRead));
  // Writing into an open BLOB changes the record as a record change does.
  const RequestNeed writes = RequestNeed::Always(Need(DatabaseRight::kRead).And(RightBit(DatabaseRight::kUpdate)));
  const RequestNeed lets_go = RequestNeed::Nothing("it lets go of the BLOBs the cursor holds open");
  requests.Add(REQUEST_OPENBLOB, entry(OpenBlob, reads));
  requests.Add(REQUEST_FREEBLOB, entry(FreeBlob, lets_go));
  requests.Add(REQUEST_FREEALLBLOBS, entry(FreeAllBlobs, lets_go));
  requests.Add(REQUEST_GETBLOB, entry(GetBlob, reads));
  requests.Add(REQUEST_PUTBLOB, entry(PutBlob, writes));
  requests.Add(REQUEST_TRUNCATEBLOB, entry(TruncateBlob, writes));
  requests.Add(REQUEST_GETBLOBSIZE, entry(GetBlobSize, reads));
  // A filter decides what the cursor reads; dropping one puts the cursor on the client's position and
  // replies its state, which reads the table too (the cursor's close lets go of its filters without
  // a right).
  requests.Add(REQUEST_ADDEXPRFILTER, entry(AddExpressionFilter, reads));
  requests.Add(REQUEST_ADDCALLBACKFILTER, entry(AddCallbackFilter, reads));
  requests.Add(REQUEST_DROPFILTER, entry(DropFilter, reads));
  requests.Add(REQUEST_ACTIVATEFILTER, entry(ActivateFilter, reads));
  requests.Add(REQUEST_DEACTIVATEFILTER, entry(DeactivateFilter, reads));
}

}  // namespace cairn
