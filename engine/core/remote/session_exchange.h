// The payloads of the session's own requests, written and read by the same code on both ends:
// connect (0), reconnect (10), login (20), session parameters (40).
//
//   0  REQUEST_CONNECTPARAMS  client version (int64), encryption (byte), client identity (text:
//                             the computer name, at most 15 characters, and the decimal process
//                             id), client tag (4 bytes, the same in every request of a process)
//      reply                  session id (int32), server version (int64), to clients from 4.23
//                             an int32 4, and a 14-character text naming the server's kind
//   10 REQUEST_RECONNECT      client version, session id (int32), encryption, identity, tag
//   20 REQUEST_LOGIN          block length n (int32) and the n-byte login block, always
//                             enciphered with the link's key: user length byte, user, password
//                             length byte, password, zeros up to a multiple of 8
//   40 REQUEST_SESSIONPARAMS  ForceBufferFlush (1 byte), StrictChangeDetection (1),
//                             LockRetryCount (1), LockWaitTime (2), LockProtocol (1),
//                             ProgressSteps (2)
//
// A refused connect, reconnect or login is answered with the error code and no fields.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/remote/message_items.h"
#include "engine/core/values/engine_error.h"

namespace cairn {

// The version this engine speaks, times 10,000.
constexpr int64_t kEngineVersion = 42'900;
// Clients from this version on get the extra int32 of the connect reply.
constexpr int64_t kConnectExtraVersion = 42'300;
constexpr int32_t kConnectExtraValue = 4;
// The text the connect reply names the server's kind with; clients read it and do not compare.
constexpr std::string_view kServerKindText = "Cairn Database";
// Longest user name or password a login block carries.
constexpr size_t kMaxLoginText = 255;

// Who a client is: its identity text and its tag. A reconnect must present both again.
struct ClientIdentity {
  std::string identity;
  int32_t tag = 0;
  // This process's: the computer name cut to 15 characters and the process id; a tag drawn from
  // the system's random source once per process.
  static ClientIdentity OfProcess();
};

struct ConnectRequest {
  int64_t client_version = kEngineVersion;
  bool encrypted = false;
  ClientIdentity client;
};
void WriteConnectRequest(ItemWriter& writer, const ConnectRequest& request);
ConnectRequest ReadConnectRequest(ItemReader& reader);

struct ReconnectRequest {
  int64_t client_version = kEngineVersion;
  int32_t session_id = 0;
  bool encrypted = false;
  ClientIdentity client;
};
void WriteReconnectRequest(ItemWriter& writer, const ReconnectRequest& request);
ReconnectRequest ReadReconnectRequest(ItemReader& reader);

struct ConnectReply {
  int32_t session_id = 0;
  int64_t server_version = kEngineVersion;
  int32_t extra = 0;  // kConnectExtraValue from servers of 4.23 on, else 0
  std::string server_kind;
};
// The reply to a client of this version.
void WriteConnectReply(ItemWriter& writer, const ConnectReply& reply, int64_t clientVersion);
ConnectReply ReadConnectReply(ItemReader& reader);

// The plain login block for a user and password (each cut to 255 characters).
std::vector<uint8_t> MakeLoginBlock(std::string_view user, std::string_view password);
// The user and password of a deciphered block; when the lengths run past the block, the login
// that cannot be read (below).
struct LoginText {
  std::string user;
  std::string password;
};
LoginText ParseLoginBlock(std::span<const uint8_t> block);

// A login one end cannot read (its block, or the messages around it on an encrypted link): 15002,
// whose message adds the likely cause, link keys that differ. Either end makes it with the context
// of its own raise; copies keep the message.
ECairnEngineError UnreadableLogin(const ErrorContext& context);

struct SessionParams {
  bool force_buffer_flush = false;
  bool strict_change_detection = false;
  uint8_t lock_retry_count = 15;
  int16_t lock_wait_time = 100;
  uint8_t lock_protocol = 0;
  uint16_t progress_steps = 20;
};
void WriteSessionParams(ItemWriter& writer, const SessionParams& params);
SessionParams ReadSessionParams(ItemReader& reader);

}  // namespace cairn
