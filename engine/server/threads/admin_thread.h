// The administration port's connection thread and its dispatcher: connect (0), ping (1),
// reconnect (10) and logout (30) without a session; login (20) with one, for administrators
// only (DenyLogins does not apply; refusals are logged and the fifth closes the connection);
// session parameters (40) taken and ignored; the administration requests (admin_requests.h)
// after a login, each while the user is still the administrator who logged in (11289 once the
// user was deleted or is no administrator any more); every other code gets the invalid-request
// reply. Unlike the main port, no
// session lock is taken: the handlers reach the configuration, the session lists and the log
// under their own locks.
#pragma once

#include <cstdint>

#include "engine/server/threads/base_thread.h"

namespace cairn {

class TAdminThread final : public TBaseThread {
 public:
  TAdminThread(ServerParts& server, platform::TcpConnection& socket);

 protected:
  void ProcessRequest(uint16_t code, bool inCallback) override;
};

}  // namespace cairn
