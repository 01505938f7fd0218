#include "engine/server/threads/admin_thread.h"

#include <string>

#include "engine/core/values/engine_error.h"
#include "engine/core/values/request_codes.h"
#include "engine/server/configuration/configuration.h"
#include "engine/server/threads/admin_requests.h"
#include "engine/server/threads/server_parts.h"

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
  Handle([&] {
    // Administering is asked of the configuration at every request, as rights are: a user deleted
    // since the login (or added again under the name), or no longer an administrator, administers
    // no more.
    const std::string user = UserName();
    const TConfiguration& configuration = Server().configuration;
    if (configuration.AccountOf(user) != session->Account() || !configuration.IsAdministrator(user)) {
      RaiseEngineError(CAIRN_REMOTENOTADMIN, MakeErrorContext(CAIRN_REMOTENOTADMIN, {.user = user}));
    }
    served = ServeAdminRequest(*this, code);
  });
  if (!served) SendInvalidRequest();
}

}  // namespace cairn
