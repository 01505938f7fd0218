// The server program's settings: a settings file in the profile format (platform/locale's
// SettingsFile), its secrets from the environment or an owner-only file.
//
//   [Server]                 the database server (defaults: the engine's server settings)
//   Name, Description, MainAddress, MainPort, MainThreadCacheSize, AdminAddress, AdminPort,
//   AdminThreadCacheSize, EncryptedOnly, ConfigFile, AdminName, TransferFolder
//   SecretsFile              a file of the secrets below, readable by its owner only
//   [Log]
//   File                     the log file, appended to (default "cairnsrv.log")
//   MemoryRecords            records kept for the administrators' log requests (default 10000)
//   [Events]
//   <event name>=<program>   what a scheduled event runs: the program, without a shell, with the
//                            event's name as its one argument; completed when it exits with 0
//
// Relative file names count from the settings file's folder. The secrets (EncryptionPassword,
// ConfigPassword, AdminPassword) are never read from the settings file: they come from the
// environment (CAIRN_ENCRYPTION_PASSWORD, CAIRN_CONFIG_PASSWORD, CAIRN_ADMIN_PASSWORD), which wins,
// or from the [Secrets] section of SecretsFile. A secrets file that its group or others may read
// is refused. A secret given nowhere keeps the server's default, and the server warns of it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/core/engine/server_interface.h"

namespace cairn {

// A settings or secrets file the program cannot run on; the message says which and why.
class HostSettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct HostSettings {
  ServerSettings server;
  std::string log_file;
  size_t memory_records = 10'000;
  // Scheduled event name (as typed, matched without regard to case) -> the program it runs.
  std::map<std::string, std::string> event_programs;
};

// The environment's value of a name, or none.
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string& name)>;
EnvironmentLookup ProcessEnvironment();
// Whether an environment entry ("NAME=value") carries one of the server's secrets.
bool IsSecretEntry(std::string_view entry);

// Raises HostSettingsError for a missing settings file or a secrets file that is missing,
// unreadable or readable by others.
HostSettings ReadHostSettings(const std::string& path, const EnvironmentLookup& environment);

}  // namespace cairn
