/*
 * Fills a HostSettings from a settings file, starting at the engine's defaults and replacing what
 * the file names. Secrets are layered in a fixed order: the default, then the secrets file, then
 * the environment lookup, each overwriting the one before. The same table of secrets drives both
 * sources and IsSecretEntry, by which the server host strips these variables from the programs it
 * spawns. A missing settings file or a refused secrets file ends the read with HostSettingsError.
 */
#include "engine/server/host/host_settings.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/locale/settings_file.h"

namespace cairn {
namespace {

constexpr char kServer[] = "Server";

struct Secret {
  const char* key;
  const char* variable;
  std::string ServerSettings::*field;
};

const Secret kSecrets[] = {
    {"EncryptionPassword", "CAIRN_ENCRYPTION_PASSWORD", &ServerSettings::ServerEncryptionPassword},
    {"ConfigPassword", "CAIRN_CONFIG_PASSWORD", &ServerSettings::ServerConfigPassword},
    {"AdminPassword", "CAIRN_ADMIN_PASSWORD", &ServerSettings::ServerAdminPassword},
};

// A relative name counts from the settings file's folder.
std::string Beside(const std::filesystem::path& folder, const std::string& name) {
  // An empty name stays empty, so it still means "none given"; joined to the folder it would name
  // the folder itself.
  if (name.empty() || std::filesystem::path(name).is_absolute()) return name;
  return (folder / name).string();
}

void ReadSecretsFile(const std::string& path, ServerSettings& server) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    throw HostSettingsError("The secrets file " + path + " cannot be read");
  }
  // Mode 0640 masked with 0044 leaves 0040 and is refused; 0600 leaves 0 and passes.
  if ((status.st_mode & (S_IRGRP | S_IROTH)) != 0) {
    throw HostSettingsError("The secrets file " + path +
                            " may be read by others: make it readable by its owner only (chmod 600)");
  }
  const platform::SettingsFile file(path);
  for (const Secret& secret : kSecrets) {
    // A key absent from the file must not touch the field, which still holds the default.
    if (file.ValueExists("Secrets", secret.key)) server.*secret.field = file.ReadString("Secrets", secret.key, "");
  }
}

}  // namespace

EnvironmentLookup ProcessEnvironment() {
  return [](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

bool IsSecretEntry(std::string_view entry) {
  for (const Secret& secret : kSecrets) {
    const std::string_view variable = secret.variable;
    // The size test keeps the index in range, and the '=' rejects longer names: in
    // "CAIRN_CONFIG_PASSWORDS=x" the character at index 21 is 'S'.
    if (entry.size() > variable.size() && entry.substr(0, variable.size()) == variable && entry[variable.size()] == '=')
      return true;
  }
  return false;
}

HostSettings ReadHostSettings(const std::string& path, const EnvironmentLookup& environment) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error))
    throw HostSettingsError("The settings file " + path + " is missing");
  // Made absolute first, because a bare "cairnsrv.ini" has an empty parent path.
  const std::filesystem::path folder = std::filesystem::absolute(path, error).parent_path();
  const platform::SettingsFile file(path);
  HostSettings settings;
  ServerSettings& server = settings.server;
  // The field's present value serves as the fallback, so a key left out keeps the default.
  const auto text = [&](const char* key, std::string& value) { value = file.ReadString(kServer, key, value); };
  const auto number = [&](const char* key, int32_t& value) { value = file.ReadInteger(kServer, key, value); };
  text("Name", server.ServerName);
  text("Description", server.ServerDescription);
  text("MainAddress", server.ServerMainAddress);
  number("MainPort", server.ServerMainPort);
  number("MainThreadCacheSize", server.ServerMainThreadCacheSize);
  text("AdminAddress", server.ServerAdminAddress);
  number("AdminPort", server.ServerAdminPort);
  number("AdminThreadCacheSize", server.ServerAdminThreadCacheSize);
  server.ServerEncryptedOnly = file.ReadBool(kServer, "EncryptedOnly", server.ServerEncryptedOnly);
  text("ConfigFile", server.ServerConfigFileName);
  server.ServerConfigFileName = Beside(folder, server.ServerConfigFileName);
  text("AdminName", server.ServerAdminName);
  text("TransferFolder", server.ServerTransferFolder);

  const std::string secrets = file.ReadString(kServer, "SecretsFile", "");
  if (!secrets.empty()) ReadSecretsFile(Beside(folder, secrets), server);
  // Must follow the secrets file, since the later assignment wins.
  for (const Secret& secret : kSecrets) {
    if (std::optional<std::string> value = environment(secret.variable)) server.*secret.field = std::move(*value);
  }

  settings.log_file = Beside(folder, file.ReadString("Log", "File", "cairnsrv.log"));
  // Clamped before the cast: -1 would otherwise become a huge size_t.
  settings.memory_records = static_cast<size_t>(std::max(1, file.ReadInteger("Log", "MemoryRecords", 10'000)));
  for (const std::string& event : file.ReadSection("Events")) {
    settings.event_programs[event] = Beside(folder, file.ReadString("Events", event, ""));
  }
  return settings;
}

}  // namespace cairn
