// A database server of the benchmark's own process, listening on 127.0.0.1 only.
#pragma once

#include <string>

#include "engine/server/configuration/configuration_data.h"
#include "engine/server/data_server.h"

namespace bench_support {

// Starts `engine` (its settings made beforehand) as a database server on 127.0.0.1, both ports
// picked by the system, its configuration kept in `config_file`; answers the server.
inline cairn::TDataServer& StartLoopbackServer(cairn::TDataEngine& engine, const std::string& config_file) {
  cairn::TDataServer::RegisterWithEngine();
  engine.Settings().SetServerEngine(true);
  cairn::ServerSettings settings;
  settings.ServerMainAddress = "127.0.0.1";
  settings.ServerMainPort = 0;
  settings.ServerAdminAddress = "127.0.0.1";
  settings.ServerAdminPort = 0;
  settings.ServerConfigFileName = config_file;
  engine.Start("cairn.lck", settings);
  engine.StartAdminServer();
  engine.StartMainServer();
  return dynamic_cast<cairn::TDataServer&>(*engine.Server());
}

}  // namespace bench_support
