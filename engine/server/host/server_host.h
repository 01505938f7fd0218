// The server program's work: a server engine on the program's settings, its log kept by a
// ServerLogBook, its scheduled events run as the settings name them.
//
// RunServerProgram is the whole program: it reads the settings file named on the command line
// ("cairnsrv.ini" when none is), starts the administration port and then the main port, prints the
// ports it listens on, and serves until SIGTERM or SIGINT; then it stops the server (which closes
// the ports, ends every connection and saves the configuration) and exits with 0. It exits with 2
// when its settings cannot be read and with 1 when the server does not start.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "engine/core/engine/data_engine.h"
#include "engine/server/host/host_settings.h"
#include "engine/server/host/server_log_book.h"

namespace cairn {

class ServerHost {
 public:
  explicit ServerHost(HostSettings settings);
  ~ServerHost();
  ServerHost(const ServerHost&) = delete;
  ServerHost& operator=(const ServerHost&) = delete;

  // Starts the engine and both ports; raises what failed.
  void Start();
  void Stop();
  int MainPort() const;
  int AdminPort() const;
  ServerLogBook& Log() { return log_; }
  // The scheduled event's work (the engine's hook): runs the program the settings name for it,
  // which completed it when it exits with 0; an event without one does not complete.
  bool RunEvent(std::string_view name);

 private:
  const HostSettings settings_;
  ServerLogBook log_;
  TDataEngine engine_;
};

int RunServerProgram(int argc, char** argv);

}  // namespace cairn
