// The administration port's connection thread and its dispatcher: connect (0), ping (1),
// reconnect (10) and logout (30) without a session; login (20) with one, for administrators
// only; session parameters (40) taken and ignored; every other code after a login. The
// administration requests themselves are not served yet: they get the invalid-request reply.
// Unlike the main port, no session lock is taken.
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
