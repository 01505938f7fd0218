// A remote cursor on a twin that another server object owns: a statement's result cursor.
#include <memory>
#include <string>
#include <utility>

#include "engine/core/remote/remote_call.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/cursor/remote/remote_cursor.h"

namespace cairn {

std::unique_ptr<RemoteCursor> RemoteCursor::OpenOnTwin(RemoteDatabase& database, RemoteCall& reply) {
  const int32_t handle = reply.ReadInt32();
  auto cursor = std::make_unique<RemoteCursor>(database, handle, OwnedElsewhere{});
  cursor->SetTableName(reply.ReadText());
  CursorOpenOptions options;
  options.exclusive = reply.ReadBool();
  options.read_only = reply.ReadBool();
  options.repair_mode = reply.ReadBool();
  options.alter_mode = reply.ReadBool();
  cursor->SetOpenOptions(options);
  // A statement's result is no counted use of its table here, as its twin is none in the server's
  // session: both ends see the same counted uses, so both know whether the structure came along.
  RemoteTableHandle table = database.OpenTable(
      cursor->RealTableName(),
      {.display_name = cursor->DisplayName(), .exclusive = options.exclusive, .use = {.statement_result = true}});
  if (database.UseCount(*table) == 0) table->ReadRemoteHeaders(reply);
  State state;
  ReadState(reply, state, state.bookmark);
  const uint8_t index = reply.ReadByte();
  cursor->TakeOpened(std::move(table), std::move(state), index);
  return cursor;
}

void RemoteCursor::ReadTwinFields(RemoteCall& reply) {
  CheckActive();
  const int16_t count = reply.ReadInt16();
  if (count < 0) RaiseError(CAIRN_UNCOMPRESS);
  std::vector<FieldDescriptor> fields(static_cast<size_t>(count));
  for (FieldDescriptor& field : fields) {
    reply.ReadBytes(field.Bytes());
    if (field.Computed()) {
      // A result's computed columns arrive as stored values: their expression is not evaluated here.
      reply.ReadInt32();
      reply.ViewItem();
    }
  }
  fields_ = std::move(fields);
}

void RemoteCursor::ReadTwinState(RemoteCall& reply) {
  CheckActive();
  kept_.Clear();
  range_active_ = false;
  ForgetCurrent();
  TakeState(reply);
}

}  // namespace cairn
