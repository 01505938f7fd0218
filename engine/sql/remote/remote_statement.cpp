/*
 * Runs a prepared SQL statement on the server by writing each request field by field and reading
 * the reply back in the same fixed order, so a field added or skipped on one side shifts
 * everything after it. Prepare records the statement's kind and opens the cursor for a SELECT's
 * result; Execute and SaveResult depend on that kind, and Execute refreshes that same cursor
 * instead of opening another. Questions the server asks in the middle of a request pass through
 * ServeCallback before the reply is read. Release returns the object to its unprepared state, and
 * a later Prepare makes a new server statement.
 */
#include "engine/sql/remote/remote_statement.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <typeindex>
#include <utility>

#include "engine/core/remote/message_frame.h"
#include "engine/core/remote/message_items.h"
#include "engine/core/remote/request_versions.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/field_types.h"
#include "engine/core/values/request_codes.h"
#include "engine/sql/parse/data_query.h"

namespace cairn {

namespace {

// The database the server's canned results are read through.
constexpr std::string_view kCannedResultDatabase = "Remote_Query";

constexpr uint8_t kRecordErrorFail = 0;

// A BLOB parameter's first item: null byte, int32 length, 4 bytes the receiver ignores.
constexpr size_t kBlobEntrySize = 9;

// The span borrows the text's bytes, so the text must outlive it.
std::span<const uint8_t> BytesOf(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The parameters as the server reads them (uint16 count, the descriptors, then the values).
std::vector<uint8_t> ParameterItems(const StatementParameters& parameters) {
  std::vector<uint8_t> items;
  ItemWriter writer(items);
  writer.WriteNumber(static_cast<uint16_t>(parameters.descriptors.size()));
  for (const FieldDescriptor& descriptor : parameters.descriptors) writer.Write(descriptor.Bytes());
  for (size_t i = 0; i < parameters.descriptors.size(); ++i) {
    const FieldDescriptor& descriptor = parameters.descriptors[i];
    // The offset points at the parameter's null byte and the value follows it. A 4-byte integer at
    // offset 0 fills bytes 0 to 4, so a 21-byte string can start at 5 and the next parameter at
    // 27.
    const size_t offset = descriptor.Offset();
    // An offset beyond the row buffer counts as NULL, so descriptors with an empty buffer send
    // NULLs.
    const bool present = offset < parameters.values.size() && parameters.values[offset] != 0;
    if (descriptor.Type() == kFieldTypeBlob) {
      // BLOB bytes are found by parameter index, not by offset. Without an entry the span is
      // empty, yet both items are still written, so the items that follow keep their place.
      const std::span<const uint8_t> bytes =
          i < parameters.blob_values.size() ? parameters.blob_values[i] : std::span<const uint8_t>();
      uint8_t entry[kBlobEntrySize] = {};
      entry[0] = present ? 1 : 0;
      const auto length = static_cast<int32_t>(bytes.size());
      std::memcpy(entry + 1, &length, sizeof length);
      writer.Write(entry);
      writer.Write(bytes);
      continue;
    }
    std::vector<uint8_t> value(1u + descriptor.FieldSize(), 0);
    value[0] = present ? 1 : 0;
    // The whole value must lie inside the buffer: a 4-byte field at offset 27 needs 27 + 5 = 32
    // bytes. A NULL skips the copy and goes out as zeros at full width.
    if (present && offset + value.size() <= parameters.values.size()) {
      std::copy_n(parameters.values.begin() + static_cast<ptrdiff_t>(offset) + 1, descriptor.FieldSize(),
                  value.begin() + 1);
    }
    writer.Write(value);
  }
  return items;
}

std::vector<uint8_t> OneByte(bool value) { return {static_cast<uint8_t>(value ? 1 : 0)}; }

}  // namespace

// The cast is unchecked and relies on the factory being registered under RemoteDatabase's type.
// database_ must be bound before Create, which takes both the connection and the database handle
// from it.
RemoteStatement::RemoteStatement(TQueryStatement& owner)
    : owner_(owner), database_(static_cast<RemoteDatabase&>(owner.Database())) {
  Create();
}

RemoteStatement::~RemoteStatement() { Release(); }

void RemoteStatement::RegisterWithStatements() {
  StatementKinds::Install(std::type_index(typeid(RemoteDatabase)),
                          [](TQueryStatement& owner) { return std::make_unique<RemoteStatement>(owner); });
}

// handle_ changes only once the reply is read, so a failed request leaves it at 0 and the next
// Prepare tries again.
void RemoteStatement::Create() {
  RemoteCall call(Connection(), REQUEST_CREATESTMT);
  call.WriteInt32(database_.ServerHandle());
  call.Send();
  handle_ = call.ReadInt32();
}

PrepareResult RemoteStatement::Prepare(std::string_view text, int32_t start_line, int32_t start_column,
                                       bool request_live, int32_t max_row_count) {
  // The old result and kind go first, so a preparation that fails leaves the statement unprepared
  // and Execute refuses it.
  CloseResult();
  kind_ = 0;
  // The handle is 0 after Release.
  if (handle_ == 0) Create();
  RemoteCall call(Connection(), REQUEST_PREPARESTMT);
  call.WriteInt32(handle_);
  call.WriteInt32(static_cast<int32_t>(text.size()));
  std::vector<uint8_t> items;
  ItemWriter(items).Write(BytesOf(text));
  call.WriteItems(items);
  call.WriteBool(request_live);
  call.WriteInt32(max_row_count);
  const int64_t version = ServerVersion();
  if (version >= kStmtStartLineVersion) {
    call.WriteInt32(start_line);
    call.WriteInt32(start_column);
  }
  call.Send([&](int16_t kind) { ServeCallback(call, kind); });
  PrepareResult result;
  result.kind = call.ReadByte();
  result.live_result = call.ReadBool();
  result.shared_result_cursor = call.ReadBool();
  result.select_all = call.ReadBool();
  // Strictly greater, unlike the other version checks: a server at exactly this version sends no
  // count, and reading one would consume the field after it.
  if (version > kStmtParameterCountVersion) result.parameter_count = call.ReadInt32();
  if (result.kind == kStatementSelect) {
    OpenResult(call, result.live_result, result.select_all);
  } else if (version >= kStmtTargetTableVersion) {
    result.target_table_name = call.ReadText();
  }
  // Set last, once the complete reply has been read and any result is open.
  kind_ = result.kind;
  return result;
}

void RemoteStatement::OpenResult(RemoteCall& reply, bool live, bool select_all) {
  RemoteSession& session = database_.OwnerSession();
  if (live) {
    const std::string name = reply.ReadText();
    const int32_t handle = ServerVersion() >= kStmtResultDatabaseVersion ? reply.ReadInt32() : 0;
    result_database_ = session.OpenRemoteDatabase(name, {.lookup_only = true});
    // A database that already has a server handle keeps it.
    if (result_database_->ServerHandle() == 0) result_database_->OpenedOnServer(handle, result_database_->ReadOnly());
  } else {
    result_database_ = session.OpenRemoteDatabase(kCannedResultDatabase, {.lookup_only = true});
  }
  result_cursor_ = RemoteCursor::OpenOnTwin(*result_database_, reply);
  if (live && !select_all) result_cursor_->ReadTwinFields(reply);
}

// The cursor reads through the database, so it goes first. Separate try blocks let the database go
// even when closing the cursor throws.
void RemoteStatement::CloseResult() noexcept {
  try {
    result_cursor_.reset();
  } catch (...) {
  }
  try {
    result_database_.Reset();
  } catch (...) {
  }
}

ExecuteResult RemoteStatement::Execute(const StatementParameters& parameters, const ExecuteOptions& options) {
  if (kind_ == 0) owner_.RaiseExecutionError("The statement has not been prepared");
  RemoteCall call(Connection(), REQUEST_EXECUTESTMT);
  call.WriteInt32(handle_);
  call.WriteItems(ParameterItems(parameters));
  // One flag decides both whether the options are sent and whether a plan is expected back, which
  // keeps request and reply matched.
  const bool flags = ServerVersion() >= kStmtExecuteFlagsVersion;
  if (flags) {
    call.WriteBool(options.plan_wanted);
    call.WriteBool(options.progress_wanted);
    call.WriteBool(options.data_lost_wanted);
    call.WriteBool(options.log_wanted);
  }
  call.Send([&](int16_t kind) { ServeCallback(call, kind); });
  ExecuteResult result;
  execution_time_ = call.ReadDouble();
  rows_affected_ = call.ReadInt32();
  if (flags && options.plan_wanted) {
    const int32_t length = call.ReadInt32();
    const std::span<const uint8_t> plan = call.ViewItem();
    // The sign is tested before the cast, since -1 would turn into a huge size_t.
    if (length < 0 || static_cast<size_t>(length) != plan.size())
      RaiseEngineError(CAIRN_UNCOMPRESS, MakeErrorContext(CAIRN_UNCOMPRESS));
    result.plan.assign(plan.begin(), plan.end());
  }
  std::vector<std::string> tables;
  if (kind_ == kStatementSelect) {
    // The server's execution refilled the result cursor: what this one read ahead is stale.
    if (!result_cursor_) owner_.RaiseExecutionError("The statement has no result");
    result_cursor_->ReadTwinState(call);
    // The cursor stays owned by this object; the next Prepare or Release destroys it and leaves
    // this pointer dangling.
    result.cursor = result_cursor_.get();
  } else if (kind_ == kStatementStartTransaction && ServerVersion() >= kStmtTransactionTablesVersion) {
    tables = call.ReadTexts();
  }
  // Reached only after the reply was read without an error, so a failed COMMIT leaves the client's
  // transaction state alone.
  MirrorTransaction(kind_, tables);
  return result;
}

// The InTransaction checks make this a no-op when the client's state already matches, for example
// a ROLLBACK with no transaction open.
void RemoteStatement::MirrorTransaction(uint8_t kind, const std::vector<std::string>& tables) {
  switch (kind) {
    case kStatementStartTransaction:
      if (!database_.InTransaction()) database_.StartTransaction(tables, {.local_only = true});
      return;
    case kStatementRollback:
      if (database_.InTransaction()) database_.Rollback({.local_only = true});
      return;
    case kStatementCommit:
      if (database_.InTransaction()) database_.Commit({.local_only = true});
      return;
    default:
      return;
  }
}

// Each handled kind that carries fields has them read even when no event is set, so the call is
// left just past them. The kinds that are questions get their answer either way.
void RemoteStatement::ServeCallback(RemoteCall& call, int16_t kind) {
  RemoteConnection& connection = Connection();
  StatementEvents& events = owner_.Events();
  switch (kind) {
    case frame::kCallbackProgress: {
      const auto percent = static_cast<uint16_t>(call.ReadInt16());
      if (events.progress) events.progress(percent);
      return;
    }
    case frame::kCallbackQueryProgress: {
      const auto percent = static_cast<uint16_t>(call.ReadInt16());
      bool abort = call.ReadBool();
      // The abort event takes precedence, and the plain progress event is told only when it is
      // absent. The flag starts as the server sent it, so an event that leaves it alone returns
      // the server's own choice.
      if (events.abort_progress) {
        events.abort_progress(percent, abort);
      } else if (events.progress) {
        events.progress(percent);
      }
      connection.AnswerCallback({OneByte(abort)});
      return;
    }
    case frame::kCallbackStep: {
      const std::string step = call.ReadText();
      const auto percent = static_cast<uint16_t>(call.ReadInt16());
      if (events.status) events.status(step, percent);
      return;
    }
    case frame::kCallbackLog: {
      const std::string line = call.ReadText();
      if (events.log) events.log(line);
      return;
    }
    case frame::kCallbackDataLost: {
      const uint8_t cause = call.ReadByte();
      const std::string context = call.ReadText();
      bool go_on = call.ReadBool();
      bool stop_asking = call.ReadBool();
      // Both flags hold the server's proposals until the event changes them; they are answered as
      // two items, continue first.
      if (events.data_lost) events.data_lost(cause, context, go_on, stop_asking);
      connection.AnswerCallback({OneByte(go_on), OneByte(stop_asking)});
      return;
    }
    case frame::kCallbackRecordError:
      connection.AnswerCallback({{kRecordErrorFail}});
      return;
    default:
      return;
  }
}

void RemoteStatement::SaveResult(std::string_view database_name, std::string_view table_name, bool progress_wanted) {
  // Only the kind is checked, so a prepared SELECT passes even before its first Execute.
  if (kind_ != kStatementSelect) owner_.RaiseExecutionError("The statement has no result");
  RemoteCall call(Connection(), REQUEST_SAVERESULT);
  call.WriteInt32(handle_);
  call.WriteText(database_name);
  call.WriteText(table_name);
  call.WriteBool(progress_wanted);
  call.Send([&](int16_t kind) { ServeCallback(call, kind); });
}

void RemoteStatement::Release() noexcept {
  if (handle_ != 0) {
    try {
      RemoteCall call(Connection(), REQUEST_FREESTMT);
      // The handle is cleared before sending, so a failed send cannot lead to a second free of the
      // same handle.
      call.WriteInt32(std::exchange(handle_, 0));
      call.Send();
    } catch (...) {
      // The server frees the statement with the session.
    }
  }
  // Covers a throw that came before the exchange above.
  handle_ = 0;
  kind_ = 0;
  CloseResult();
}

}  // namespace cairn
