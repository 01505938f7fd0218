// What a connection thread reaches of its server: the parts the server object owns, handed to
// every thread of its ports.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "engine/core/engine/data_engine.h"
#include "engine/core/engine/server_interface.h"
#include "engine/server/configuration/configuration.h"
#include "engine/server/sessions/session_list.h"
#include "engine/server/threads/login_guard.h"
#include "engine/server/wire/server_log.h"

namespace cairn {

class TServerThread;

// The handlers of the main port's data requests, by request code. A code without a handler is
// answered as an invalid request (11308).
class RequestHandlers {
 public:
  using Handler = std::function<void(TServerThread& thread)>;
  void Add(uint16_t code, Handler handler) { handlers_[code] = std::move(handler); }
  const Handler* Find(uint16_t code) const {
    const auto found = handlers_.find(code);
    return found == handlers_.end() ? nullptr : &found->second;
  }

 private:
  std::map<uint16_t, Handler> handlers_;
};

struct ServerParts {
  TDataEngine& engine;
  const ServerSettings& settings;
  // The server's cipher context; every connection takes a copy of its own.
  const std::vector<uint8_t>& cipher;
  TConfiguration& configuration;
  ServerLog& log;
  SessionList& sessions;
  SessionList& admin_sessions;
  // Refused logins of both ports: their waits and their log.
  LoginGuard& logins;
  RequestHandlers& handlers;
  // The main port's connected sessions counted against MaxConnections (0 while it is closed).
  std::function<int32_t()> connected_sessions;
};

}  // namespace cairn
