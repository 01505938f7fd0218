#include "engine/server/threads/admin_thread.h"

#include "engine/core/values/request_codes.h"
#include "engine/server/threads/admin_requests.h"

namespace cairn {

TAdminThread::TAdminThread(ServerParts& server, platform::TcpConnection& socket)
    : TBaseThread(server, socket, server.admin_sessions, AdmissionRules::Admin()) {}

void TAdminThread::ProcessRequest(uint16_t code, bool /*inCallback*/) {
  switch (code) {
    case REQUEST_CONNECTPARAMS:
      return Connect();
    case REQUEST_PING:
      return;
    case REQUEST_RECONNECT:
      return Reconnect();
    case REQUEST_LOGOUT:
      return Logout();
    default:
      break;
  }
  const std::shared_ptr<TBaseSession> session = CheckSession();
  if (!session) return;
  if (code == REQUEST_LOGIN) return Login(*session);
  if (!CheckLogin(*session)) return;
  if (code == REQUEST_SESSIONPARAMS) return BeginReply(0);
  bool served = true;
  Handle([&] { served = ServeAdminRequest(*this, code); });
  if (!served) SendInvalidRequest();
}

}  // namespace cairn
