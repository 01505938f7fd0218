/*
 * Runs a database engine as a foreground process. RunServerProgram blocks the stop signals, reads
 * the settings, starts a ServerHost and then waits in sigwait until it is told to stop. The host
 * hooks itself into the engine's events, so log records flow into its log book and scheduled
 * events come back to RunEvent, which spawns the configured program and waits for it. The signals
 * have to be blocked before any server thread exists, and RunEvent undoes that for its child.
 */
#include "engine/server/host/server_host.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <iostream>
#include <vector>

#include "engine/cursor/local/local_kinds.h"
#include "engine/server/configuration/configuration_data.h"
#include "engine/server/data_server.h"

extern char** environ;

namespace cairn {

// The log reads settings_, not the moved-from parameter, which relies on settings_ being declared
// first. The engine is declared last and so destroyed first, while the log its hooks write to
// still exists.
ServerHost::ServerHost(HostSettings settings)
    : settings_(std::move(settings)), log_(settings_.log_file, settings_.memory_records) {
  engine_.Settings().SetServerEngine(true);
  EngineEvents& events = engine_.Events();
  events.SetOnServerLogEvent(
      this, [](void* data, const ServerLogRecord& record) { static_cast<ServerHost*>(data)->log_.Add(record); });
  events.SetOnServerLogCount(this,
                             [](void* data, int32_t& count) { count = static_cast<ServerHost*>(data)->log_.Count(); });
  events.SetOnServerLogRecord(this, [](void* data, int32_t number, ServerLogRecord& record) {
    static_cast<ServerHost*>(data)->log_.Get(number, record);
  });
  events.SetOnServerScheduledEvent(this, [](void* data, std::string_view name, bool& completed) {
    completed = static_cast<ServerHost*>(data)->RunEvent(name);
  });
}

ServerHost::~ServerHost() { Stop(); }

void ServerHost::Start() {
  RegisterLocalKinds();
  TDataServer::RegisterWithEngine();
  engine_.Start(SettingValues{}.LockFileName, settings_.server);
  // If the main port fails after the administration port has opened, the engine is stopped before
  // the error goes on.
  try {
    engine_.StartAdminServer();
    engine_.StartMainServer();
  } catch (...) {
    engine_.Stop();
    throw;
  }
}

void ServerHost::Stop() {
  // The check lets Stop run twice, as it does when RunServerProgram calls it and the destructor
  // follows.
  if (engine_.Active()) engine_.Stop();
}

int ServerHost::MainPort() const {
  const auto* server = dynamic_cast<const TDataServer*>(engine_.Server());
  return server == nullptr ? 0 : server->MainPort();
}

int ServerHost::AdminPort() const {
  const auto* server = dynamic_cast<const TDataServer*>(engine_.Server());
  return server == nullptr ? 0 : server->AdminPort();
}

bool ServerHost::RunEvent(std::string_view name) {
  std::string program;
  for (const auto& [event, path] : settings_.event_programs) {
    // There is no early exit, so if two keys differ only in case, the later in map order wins:
    // "nightly" over "Nightly".
    if (SameName(event, name)) program = path;
  }
  if (program.empty()) return false;
  // A string_view need not end in a null, and argv wants writable characters, hence the copy.
  std::string argument(name);
  std::vector<char*> argv{program.data(), argument.data(), nullptr};
  // The program gets the server's environment without its secrets, and the stop signals unblocked
  // and at their defaults (the server's threads block them for sigwait), so a stop reaches it.
  std::vector<char*> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!IsSecretEntry(*entry)) environment.push_back(*entry);
  }
  environment.push_back(nullptr);
  sigset_t none, stops;
  sigemptyset(&none);
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &stops);
  // Without these flags posix_spawn ignores the mask and the default set given above.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, program.c_str(), nullptr, &attributes, argv.data(), environment.data());
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) return false;
  int status = 0;
  // Blocks the calling thread until the program ends; an interrupted wait is simply repeated.
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  // A program killed by a signal has no exit code and counts as not completed.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int RunServerProgram(int argc, char** argv) {
  const std::string path = argc > 1 ? argv[1] : "cairnsrv.ini";
  // The stop signals are taken by sigwait below; every thread the server starts inherits the
  // mask, so none of them is interrupted by one.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);

  HostSettings settings;
  try {
    settings = ReadHostSettings(path, ProcessEnvironment());
  } catch (const std::exception& error) {
    std::cerr << "cairn-server: " << error.what() << '\n';
    return 2;
  }
  ServerHost host(std::move(settings));
  try {
    host.Start();
  } catch (const std::exception& error) {
    std::cerr << "cairn-server: the server did not start: " << error.what() << '\n';
    return 1;
  }
  // std::endl flushes, so a reader of redirected output sees the ports while the server runs.
  std::cout << "cairn-server: main port " << host.MainPort() << ", administration port " << host.AdminPort()
            << std::endl;
  int signal = 0;
  // A stop signal that arrived during startup is still pending and is taken here at once.
  sigwait(&stops, &signal);
  std::cout << "cairn-server: stopping" << std::endl;
  host.Stop();
  return 0;
}

}  // namespace cairn
