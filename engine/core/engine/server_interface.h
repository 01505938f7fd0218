// The database server as the engine object sees it: created by a server engine's
// start with the server settings, told to listen on its two ports, freed by the stop.
// The server itself is built elsewhere and registers a factory.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace cairn {

class TDataEngine;

// The server settings the engine component passes to TDataEngine::Start. The two
// passwords keep their historical default so that existing configuration files and
// clients still work; an installation should set its own.
struct ServerSettings {
  std::string ServerName = "CAIRNSRV";
  std::string ServerDescription = "Cairn Database Server";
  std::string ServerMainAddress;  // empty: all addresses
  int32_t ServerMainPort = 12005;
  int32_t ServerMainThreadCacheSize = 10;
  std::string ServerAdminAddress;  // empty: all addresses
  int32_t ServerAdminPort = 12006;
  int32_t ServerAdminThreadCacheSize = 1;
  bool ServerEncryptedOnly = false;
  std::string ServerEncryptionPassword = "mornquistel";
  std::string ServerConfigFileName = "cairnsrv.scf";
  std::string ServerConfigPassword = "mornquistel";
};

class DataServerInterface {
 public:
  virtual ~DataServerInterface() = default;
  // Start listening on the administration port, then on the main port.
  virtual void StartAdminServer() = 0;
  virtual void StartMainServer() = 0;
};

// Makes the server of a server engine. Registered by the server library.
using DataServerFactory =
    std::function<std::unique_ptr<DataServerInterface>(TDataEngine& engine, const ServerSettings& settings)>;

}  // namespace cairn
