/*
 * Turns the session's own requests and replies into message items and back, each write function
 * paired with a read function that takes the same items in the same order. Connect and reconnect
 * share one pair of helpers for the client's identity and tag, so both present them alike. The
 * login block is packed by hand into bytes, because it is enciphered on its own before it becomes
 * an item. Nothing here sends or receives: callers pass a writer or reader over a payload, and
 * apart from this process's identity no state is kept.
 */
#include "engine/core/remote/session_exchange.h"

#include <algorithm>

#include "engine/core/values/engine_error.h"
#include "platform/os/system_info.h"

namespace cairn {
namespace {

constexpr size_t kIdentityComputerName = 15;

// 15002 with its cause: neither end sees the other's key, so a message that does not decode is all
// either can tell, and a key that differs is what makes a login of a working program unreadable.
class UnreadableLoginError final : public ECairnEngineError {
 public:
  // A plain error of the same code is made first only to take its message, which is then extended
  // and handed to the base constructor. UnreadableLogin returns the base type, so the text has to
  // live in the base to survive that copy.
  explicit UnreadableLoginError(const ErrorContext& context)
      : ECairnEngineError(CAIRN_UNCOMPRESS, context,
                          ECairnEngineError(CAIRN_UNCOMPRESS, context).Message() +
                              " - the encryption passwords of the client and the server may differ") {}
};

[[noreturn]] void RaiseBadBlock() { throw UnreadableLogin(MakeErrorContext(CAIRN_UNCOMPRESS)); }

void WriteClient(ItemWriter& writer, const ClientIdentity& client) {
  writer.WriteText(client.identity);
  writer.WriteNumber(client.tag);
}

ClientIdentity ReadClient(ItemReader& reader) {
  ClientIdentity client;
  client.identity = reader.ReadText();
  client.tag = reader.ReadNumber<int32_t>();
  return client;
}

}  // namespace

ClientIdentity ClientIdentity::OfProcess() {
  // The static is filled once, even when several threads call first, so a reconnect presents the
  // tag its connect did.
  static const ClientIdentity process = [] {
    ClientIdentity made;
    // A shorter name is used whole. WORKSTATION-0042 in process 1234 gives WORKSTATION-0041234.
    made.identity = platform::ComputerName().substr(0, kIdentityComputerName) + std::to_string(platform::ProcessID());
    platform::FillRandom(&made.tag, sizeof(made.tag));
    return made;
  }();
  return process;
}

void WriteConnectRequest(ItemWriter& writer, const ConnectRequest& request) {
  writer.WriteNumber(request.client_version);
  writer.WriteBool(request.encrypted);
  WriteClient(writer, request.client);
}

ConnectRequest ReadConnectRequest(ItemReader& reader) {
  ConnectRequest request;
  request.client_version = reader.ReadNumber<int64_t>();
  request.encrypted = reader.ReadBool();
  request.client = ReadClient(reader);
  return request;
}

void WriteReconnectRequest(ItemWriter& writer, const ReconnectRequest& request) {
  writer.WriteNumber(request.client_version);
  writer.WriteNumber(request.session_id);
  writer.WriteBool(request.encrypted);
  WriteClient(writer, request.client);
}

ReconnectRequest ReadReconnectRequest(ItemReader& reader) {
  ReconnectRequest request;
  request.client_version = reader.ReadNumber<int64_t>();
  request.session_id = reader.ReadNumber<int32_t>();
  request.encrypted = reader.ReadBool();
  request.client = ReadClient(reader);
  return request;
}

void WriteConnectReply(ItemWriter& writer, const ConnectReply& reply, int64_t clientVersion) {
  writer.WriteNumber(reply.session_id);
  writer.WriteNumber(reply.server_version);
  if (clientVersion >= kConnectExtraVersion) writer.WriteNumber(reply.extra);
  writer.WriteText(reply.server_kind);
}

ConnectReply ReadConnectReply(ItemReader& reader) {
  ConnectReply reply;
  reply.session_id = reader.ReadNumber<int32_t>();
  reply.server_version = reader.ReadNumber<int64_t>();
  // The server version must be read before this test, as it tells whether the extra number comes
  // next; without it the number would be taken for the text.
  if (reply.server_version >= kConnectExtraVersion) reply.extra = reader.ReadNumber<int32_t>();
  reply.server_kind = reader.ReadText();
  return reply;
}

std::vector<uint8_t> MakeLoginBlock(std::string_view user, std::string_view password) {
  // The cut keeps each length within the single byte that carries it.
  user = user.substr(0, kMaxLoginText);
  password = password.substr(0, kMaxLoginText);
  const size_t used = user.size() + password.size() + 2;
  // The 2 counts the length bytes, and the sum is rounded up to a multiple of 8. User ann and
  // password secret use 3 + 6 + 2 = 11 bytes, so the block has 16: the password's length is at 4,
  // its text at 5 to 10, zeros after. Two empty texts still give 8 bytes.
  std::vector<uint8_t> block((used + 7) / 8 * 8, 0);
  block[0] = static_cast<uint8_t>(user.size());
  std::copy(user.begin(), user.end(), block.begin() + 1);
  block[1 + user.size()] = static_cast<uint8_t>(password.size());
  std::copy(password.begin(), password.end(), block.begin() + 2 + static_cast<ptrdiff_t>(user.size()));
  return block;
}

LoginText ParseLoginBlock(std::span<const uint8_t> block) {
  LoginText text;
  if (block.empty()) RaiseBadBlock();
  const size_t user = block[0];
  // The password's length byte must itself lie inside the block, hence >=. The password may end
  // exactly at the block's end, so the next test uses >.
  if (1 + user >= block.size()) RaiseBadBlock();
  const size_t password = block[1 + user];
  if (2 + user + password > block.size()) RaiseBadBlock();
  text.user.assign(block.begin() + 1, block.begin() + 1 + static_cast<ptrdiff_t>(user));
  text.password.assign(block.begin() + 2 + static_cast<ptrdiff_t>(user),
                       block.begin() + 2 + static_cast<ptrdiff_t>(user + password));
  return text;
}

ECairnEngineError UnreadableLogin(const ErrorContext& context) { return UnreadableLoginError(context); }

void WriteSessionParams(ItemWriter& writer, const SessionParams& params) {
  writer.WriteBool(params.force_buffer_flush);
  writer.WriteBool(params.strict_change_detection);
  writer.WriteByte(params.lock_retry_count);
  writer.WriteNumber(params.lock_wait_time);
  writer.WriteByte(params.lock_protocol);
  writer.WriteNumber(params.progress_steps);
}

// The number types named here must match the fields' types, which set the widths on the writing
// side.
SessionParams ReadSessionParams(ItemReader& reader) {
  SessionParams params;
  params.force_buffer_flush = reader.ReadBool();
  params.strict_change_detection = reader.ReadBool();
  params.lock_retry_count = reader.ReadByte();
  params.lock_wait_time = reader.ReadNumber<int16_t>();
  params.lock_protocol = reader.ReadByte();
  params.progress_steps = reader.ReadNumber<uint16_t>();
  return params;
}

}  // namespace cairn
