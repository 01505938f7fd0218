// What a TCP link to a database server is told before it connects, the hooks it calls, and the
// trace record it hands out (tcp_remote_connection.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/core/remote/message_frame.h"
#include "engine/core/remote/session_exchange.h"

namespace cairn {

struct RemoteLinkSettings {
  std::string RemoteHost;                   // a host name; when set it is used and named
  std::string RemoteAddress = "127.0.0.1";  // else this address
  int32_t RemotePort = 12005;
  std::string RemoteService;  // a service name standing for the port, when set
  std::string RemoteUser;
  std::string RemotePassword;
  bool RemoteEncryption = false;
  // The link's key. The default is the engine's historical one, kept so that existing servers
  // still understand this client; a link that leaves it as it is hides nothing from anyone who
  // knows that text.
  std::string RemoteEncryptionPassword = "mornquistel";
  uint8_t RemoteCompression = 0;  // 0 to 9
  uint16_t RemoteTimeout = 300;   // seconds, for every wait on the server
  bool RemotePing = false;
  uint16_t RemotePingInterval = 60;  // seconds
  bool RemoteTrace = false;
  FrameLimits Limits;
  ClientIdentity Client = ClientIdentity::OfProcess();
};

enum class RemoteTraceEvent : uint8_t {
  kConnect = 0,
  kReconnect = 1,
  kDisconnect = 2,
  kRequestSent = 3,
  kReplyReceived = 4,
};

// One event of the link, for the trace hook. It never holds a password.
struct RemoteTraceRecord {
  double Time = 0;  // local date-time of the event
  RemoteTraceEvent Event = RemoteTraceEvent::kConnect;
  int32_t Duration = 0;  // milliseconds
  bool RemoteEncryption = false;
  uint8_t RemoteCompression = 0;
  std::string RemoteHost;
  std::string RemoteAddress;
  int32_t RemotePort = 0;
  std::string RemoteService;
  std::string RemoteUser;
  int16_t RequestCode = 0;  // request sent
  std::string RequestName;
  int32_t RequestSize = 0;
  int16_t ReplyCode = 0;  // reply received
  std::string ReplyName;
  int32_t ReplySize = 0;
};

// Each hook is optional; what the link does without one is said beside it.
struct RemoteLinkHooks {
  // Asked for a user and password when either setting is empty; true tries them. Without the
  // hook the login fails.
  std::function<bool(std::string& user, std::string& password)> OnRemoteLogin;
  // A wait on the server ran out: set stayConnected to wait another RemoteTimeout. Without the
  // hook the link counts as lost.
  std::function<void(bool& stayConnected)> OnRemoteTimeout;
  // Bytes so far and percent while a message goes out or comes in (never for keep-alives).
  std::function<void(int32_t bytes, int32_t percent)> OnRemoteSendProgress;
  std::function<void(int32_t bytes, int32_t percent)> OnRemoteReceiveProgress;
  // With RemoteTrace on; what it raises is ignored.
  std::function<void(const RemoteTraceRecord& record)> OnRemoteTrace;
  // Before a lost link is connected again: clear continueReconnect to give up (the call then
  // ends silently), set stopAsking to give up for every later call until the next connect.
  std::function<void(bool& continueReconnect, bool& stopAsking)> OnRemoteReconnect;
  // Progress of a server procedure; setting abort asks the server to stop it.
  std::function<void(std::string_view status, int16_t percent, bool& abort)> OnRemoteProcedureProgress;
};

}  // namespace cairn
