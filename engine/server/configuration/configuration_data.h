// What the server's configuration holds: the server settings, the address lists, the users, the
// databases with the rights of users on them, the procedures with theirs, and the scheduled
// events. The store (configuration.h) guards one ConfigurationData; the file codec
// (configuration_file.h) writes and reads one.
//
// The four named lists are sorted by name without regard to case, and a name is unique without
// regard to case: adding "admin" beside "Admin" finds "Admin". The user entries of databases and
// procedures are name patterns in which "*" stands for any run of characters.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/database/database_rights.h"

namespace cairn {

// Orders names by their characters without regard to ASCII case.
struct NameLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};
template <typename T>
using NameMap = std::map<std::string, T, NameLess>;
bool SameName(std::string_view a, std::string_view b);

// Database rights (DatabaseRight) are bits 0 to 10 of a user's rights word.
// The one right of a procedure.
constexpr int32_t kExecuteRight = 1;

struct ConfigUser {
  std::string full_name;
  std::string password;
  std::string description;
  bool administrator = false;
  uint16_t max_user_connections = 100;
  uint16_t user_connections = 0;  // in memory only
  uint64_t account = 0;           // in memory only: which user of that name (TConfiguration::AccountOf)
};

// The longest name of a database: as many characters as an open database keeps of its name, so
// that the name it was opened by and the name its rights are looked up by are one.
constexpr size_t kMaxDatabaseNameLength = 60;

struct ConfigDatabase {
  std::string description;
  std::string directory;   // as given, with the platform's path delimiter
  NameMap<int32_t> users;  // name pattern -> rights
};

struct ConfigProcedure {
  std::string description;
  NameMap<int32_t> users;  // name pattern -> rights (kExecuteRight)
};

struct ConfigEvent {
  std::string description;
  uint8_t run_type = 0;
  double start_date = 0;
  double end_date = 0;
  double start_time = 0;
  double end_time = 0;
  uint16_t interval = 0;
  std::array<bool, 7> weekdays{};  // Sunday first
  uint8_t day_of_month = 0;
  uint8_t weekday = 0;
  std::array<bool, 12> months{};  // January first
  double last_run = 0;
  bool running = false;       // in memory only
  double scheduled_time = 0;  // in memory only
};

struct ServerConfig {
  bool deny_logins = false;
  uint16_t max_connections = 100;
  uint16_t connection_timeout = 300;      // seconds
  uint16_t dead_session_interval = 30;    // seconds
  uint16_t dead_session_expires = 43200;  // seconds; 0: no age limit
  uint16_t max_dead_sessions = 64;
  std::string temporary_directory;
  std::vector<std::string> allowed_addresses;
  std::vector<std::string> blocked_addresses;
};

struct ConfigurationData {
  ServerConfig server;
  NameMap<ConfigUser> users;
  NameMap<ConfigDatabase> databases;
  NameMap<ConfigProcedure> procedures;
  NameMap<ConfigEvent> events;
};

// The rights a user name gets from a list of patterns: an entry with exactly the user's name
// first, else the longest pattern that matches (the earlier in sorted order on a tie); 0 when
// none matches.
int32_t RightsOf(const NameMap<int32_t>& users, std::string_view user);

}  // namespace cairn
