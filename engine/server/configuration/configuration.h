// The server's configuration store: everything an administrator can change, in memory under one
// lock, written to the configuration file on every change.
//
// What must stay true:
// - Whole or absent. A save writes the new file under a temporary name, syncs it and renames it
//   over the old one (then syncs the folder), after copying the old file to the backup name
//   (".scb") the same way. A kill at any moment leaves the old file or the new one, never a part.
//   The temporary file is made new and owner-only at every save: nothing that waits at its name
//   (a leftover anyone may write, a symbolic link) is written through or lends its mode.
// - A file that does not load is never overwritten. Load refuses it (event 14 with the reason,
//   then ConfigurationFileError) and the server does not start; only a missing file starts from
//   the defaults, which are written at the first change. An old scrambled file is read and saved
//   anew in the current layout.
// - Limits hold on load as on change: ConnectionTimeout and DeadSessionInterval never fall below
//   their floors (StoreLimits).
// - Counting user connections and checking them happen under the one lock, so concurrent logins
//   of a user never pass MaxUserConnections.
// - No password reaches a log record or an error: save failures name the file, never the data.
//
// Every operation takes the lock for its whole length; an operation that changes something saves
// at once, and returns false, changing nothing, when the entry it names is missing (or, when
// adding, already there). A change whose save fails is undone and raises ConfigurationSaveError
// (logged, event 14), so the request that asked for it hears of it and nothing holds in memory
// that a restart would lose.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/engine/engine_services.h"
#include "engine/server/configuration/configuration_data.h"
#include "engine/server/wire/server_log.h"
#include "platform/os/file.h"

namespace cairn {

// The user a server without a configuration file starts with. The default password is the one
// the server has always had; the server warns at start while it holds.
struct FirstAdministrator {
  std::string name = "Admin";
  std::string password = "quorbix";
};

struct StoreLimits {
  uint16_t min_connection_timeout = 60;    // seconds
  uint16_t min_dead_session_interval = 1;  // seconds
};

// A change whose file could not be written: it was not made. The message names the file, never
// the data.
class ConfigurationSaveError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct DatabaseChange {
  bool done = false;
  bool directory_failed = false;
  bool name_refused = false;  // longer than kMaxDatabaseNameLength
};

class TConfiguration {
 public:
  TConfiguration(EngineServices& services, ServerLog& log, StoreLimits limits = {},
                 platform::FileSystem& fileSystem = platform::RealFileSystem());
  TConfiguration(const TConfiguration&) = delete;
  TConfiguration& operator=(const TConfiguration&) = delete;

  // ---- Store and file.
  // A password equal to the current one without regard to case changes nothing.
  void SetPassword(std::string_view password);
  void SetFileName(std::string fileName);
  std::string FileName() const;
  // The backup's name: ".scf" becomes ".scb", any other name gets ".scb" appended.
  std::string BackupFileName() const;
  // Reads the file; a missing one gives the defaults with this administrator. A file that cannot
  // be read is refused: event 14 with the reason, then ConfigurationFileError.
  void Load(const FirstAdministrator& first);
  // Writes the file when something changed (a change saved already, or an old file read);
  // false (logged, event 14) when it could not.
  bool Save();
  bool Modified() const;
  // Makes sure TemporaryDirectory exists; when it cannot be made the system's temporary
  // directory takes its place (not saved).
  void CheckTempDirectory();

  // ---- Server settings.
  ServerConfig GetServerConfig() const;
  // Replaces them all (floors applied) and saves.
  bool SetServerConfig(ServerConfig config);
  bool DenyLogins() const;
  uint16_t MaxConnections() const;
  uint16_t ConnectionTimeout() const;
  uint16_t DeadSessionInterval() const;
  uint16_t DeadSessionExpires() const;
  uint16_t MaxDeadSessions() const;
  std::string TemporaryDirectory() const;
  // Allowed when the address matches an AllowedAddresses pattern and no BlockedAddresses one.
  bool IsAddressAllowed(std::string_view address) const;

  // ---- Users.
  // Deleting a user takes its own entries of every database and procedure with it (those of
  // exactly its name; patterns stay).
  bool AddUser(std::string_view name, const ConfigUser& user);
  // Keeps the user's connection count, and the stored password when the new one is empty.
  bool ModifyUser(std::string_view name, const ConfigUser& user);
  bool SetUserPassword(std::string_view name, std::string_view password);
  bool DeleteUser(std::string_view name);
  bool GetUser(std::string_view name, ConfigUser& user) const;
  std::vector<std::string> GetUserNames() const;
  // The user exists and the password is exactly the stored one.
  bool CheckLogin(std::string_view name, std::string_view password) const;
  // Counts a connection when the user exists and is below MaxUserConnections.
  bool AddUserConnection(std::string_view name);
  // Takes back a connection of the user; with an account, only while the name is still that user.
  void RemoveUserConnection(std::string_view name, uint64_t account = 0);
  bool IsAdministrator(std::string_view name) const;
  // Which user a name stands for now: a number the store gives each user it adds or loads, never
  // given twice while the server runs (not saved); 0 for a name no user has. A session keeps its
  // user's number from its login, so a user deleted, or deleted and added again under the same
  // name, is no longer the user the session logged in as.
  uint64_t AccountOf(std::string_view name) const;

  // ---- Databases. A directory that is not empty must exist or be made; it is stored with the
  // platform's path delimiter and expanded to a full path only when asked for. A name is at most
  // kMaxDatabaseNameLength characters: a longer one is refused, and one a file written before
  // holds names no database to the server's look-ups (GetDatabaseDirectory, GetDatabaseRights).
  DatabaseChange AddDatabase(std::string_view name, std::string_view description, std::string_view directory);
  DatabaseChange ModifyDatabase(std::string_view name, std::string_view description, std::string_view directory);
  bool DeleteDatabase(std::string_view name);
  bool GetDatabase(std::string_view name, std::string& description, std::string& directory) const;
  bool AddDatabaseUser(std::string_view database, std::string_view pattern, int32_t rights);
  bool ModifyDatabaseUser(std::string_view database, std::string_view pattern, int32_t rights);
  bool DeleteDatabaseUser(std::string_view database, std::string_view pattern);
  // The entry of exactly this pattern (case ignored).
  bool GetDatabaseUser(std::string_view database, std::string_view pattern, int32_t& rights) const;
  // Every name, or with readableOnly those the user administers or may read.
  std::vector<std::string> GetDatabaseNames(std::string_view user, bool readableOnly) const;
  bool GetDatabaseUserNames(std::string_view database, std::vector<std::string>& names) const;
  // The full directory, when the database exists and the user may read it.
  bool GetDatabaseDirectory(std::string_view user, std::string_view database, std::string& directory) const;
  // Every right for an administrator (whatever the database); else the user's entry (RightsOf),
  // 0 when the database is missing or nothing matches.
  int32_t GetDatabaseRights(std::string_view user, std::string_view database) const;

  // ---- Procedures.
  bool AddProcedure(std::string_view name, std::string_view description);
  bool ModifyProcedure(std::string_view name, std::string_view description);
  bool DeleteProcedure(std::string_view name);
  bool GetProcedure(std::string_view name, std::string& description) const;
  bool AddProcedureUser(std::string_view procedure, std::string_view pattern, int32_t rights);
  bool ModifyProcedureUser(std::string_view procedure, std::string_view pattern, int32_t rights);
  bool DeleteProcedureUser(std::string_view procedure, std::string_view pattern);
  bool GetProcedureUser(std::string_view procedure, std::string_view pattern, int32_t& rights) const;
  std::vector<std::string> GetProcedureNames(std::string_view user, bool executableOnly) const;
  bool GetProcedureUserNames(std::string_view procedure, std::vector<std::string>& names) const;
  // The procedure exists, and the user administers the server or may execute it.
  bool CanExecuteProcedure(std::string_view user, std::string_view procedure) const;

  // ---- Scheduled events. A new event has never run; a modified one keeps its last run.
  bool AddEvent(std::string_view name, const ConfigEvent& event);
  bool ModifyEvent(std::string_view name, const ConfigEvent& event);
  bool DeleteEvent(std::string_view name);
  bool GetEvent(std::string_view name, ConfigEvent& event) const;
  std::vector<std::string> GetEventNames() const;
  // Not saved: running is memory only.
  void SetEventRunning(std::string_view name, bool running, double scheduledTime = 0);
  // LastRun := the run's scheduled time; saved.
  void SetEventCompleted(std::string_view name);
  // Under the store's lock: an event that exists and is not running is marked running with the
  // scheduled time `due` answers for it; none from `due` leaves it idle. True when marked, so a
  // run is claimed before its thread starts and two checks never start it twice.
  bool ClaimEvent(std::string_view name, const std::function<std::optional<double>(const ConfigEvent&)>& due);

 private:
  void SetDefaults(const FirstAdministrator& first);
  // Gives every user that has no account number yet one of its own.
  void NumberAccounts();
  void ApplyFloors(ServerConfig& config) const;
  // Applies a change (apply answers whether there was one) and saves it; a failed save puts
  // everything back and raises ConfigurationSaveError.
  template <typename Apply>
  bool Change(Apply apply);
  // Writes the file when something changed; the failure's text (logged, event 14), or empty.
  std::string SaveLocked();
  DatabaseChange ChangeDatabase(std::string_view name, std::string_view description, std::string_view directory,
                                bool adding);
  bool ReadableBy(std::string_view user, const ConfigDatabase& database) const;
  // The database of a name the server can open by, or none.
  const ConfigDatabase* FindServed(std::string_view database) const;

  EngineServices& services_;
  ServerLog& log_;
  StoreLimits limits_;
  platform::FileSystem& file_system_;
  mutable std::recursive_mutex lock_;
  std::string password_;
  std::vector<uint8_t> cipher_;
  std::string file_name_;
  ConfigurationData data_;
  bool modified_ = false;
  uint64_t last_account_ = 0;
};

}  // namespace cairn
