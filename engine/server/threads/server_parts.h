// What a connection thread reaches of its server: the parts the server object owns, handed to
// every thread of its ports.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/core/engine/data_engine.h"
#include "engine/core/engine/server_interface.h"
#include "engine/core/values/transfer_path.h"
#include "engine/server/configuration/configuration.h"
#include "engine/server/sessions/session_list.h"
#include "engine/server/threads/login_guard.h"
#include "engine/server/threads/request_table.h"
#include "engine/server/threads/server_administration.h"
#include "engine/server/wire/server_log.h"

namespace cairn {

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
  // The main port's data requests.
  RequestTable& requests;
  // The files the server's exports made, which an export may write again (transfer_path.h).
  ExportedFiles& exports;
  // The main port's connected sessions counted against MaxConnections (0 while it is closed).
  std::function<int32_t()> connected_sessions;
  // The server object as the administration port drives it (none where no port needs it).
  ServerAdministration* administration = nullptr;
};

}  // namespace cairn
