// The local session: it works on files directly and starts no threads. It keeps the passwords
// of encrypted tables itself and opens local and in-memory databases.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/database/data_session.h"
#include "engine/core/database/database_list.h"
#include "engine/core/database/local_database.h"

namespace cairn {

// One counted use of a local database, seen as one.
using LocalDatabaseHandle = DatabaseList<LocalDatabase>::Handle;

class LocalSession final : public TDataSession {
 public:
  explicit LocalSession(TDataEngine& engine);
  ~LocalSession() override;

  // Makes the engine's CreateSession give local sessions.
  static void RegisterWithEngine();

  int64_t ServerVersion() const override { return 0; }

  // ---- Passwords. Removed passwords are kept until the session goes: open tables may still
  // hold copies of their keys.
  void AddPassword(std::string_view text) override;
  void RemovePassword(std::string_view text) override;
  void RemoveAllPasswords() override;
  bool HasPassword(std::string_view text) const override { return FindPassword(text) != nullptr; }
  // The password in use with exactly this text.
  TDataPassword* FindPassword(std::string_view text) const;
  // The first password in use that fits the check value of an encrypted table.
  TDataPassword* FindTablePassword(const MD5Digest& check) const;
  size_t PasswordCount() const { return passwords_.size(); }
  // The passwords in use, in the order they were added.
  const TDataPassword& PasswordAt(size_t i) const { return *passwords_.at(i); }

  // ---- Databases.
  // The folder is the directory trimmed with a trailing delimiter; an empty one means the
  // current directory, except for the in-memory database. A database object of the same folder
  // (and with match_name of the same name) is shared.
  LocalDatabaseHandle OpenLocalDatabase(std::string_view name, std::string_view directory,
                                        const DatabaseOptions& options = {});
  DatabaseHandle OpenDatabase(std::string_view name, std::string_view directory,
                              const DatabaseOptions& options = {}) override {
    return OpenLocalDatabase(name, directory, options);
  }
  std::vector<std::string> GetRemoteDatabaseNames() override { return {}; }
  // One more use of a database this session has open (an empty handle for another).
  LocalDatabaseHandle ShareDatabase(const LocalDatabase& database) { return databases_.ShareObject(database); }
  size_t DatabaseCount() const override { return databases_.Count(); }

 private:
  std::vector<std::unique_ptr<TDataPassword>> passwords_;
  std::vector<std::unique_ptr<TDataPassword>> retired_passwords_;
  DatabaseList<LocalDatabase> databases_;
};

}  // namespace cairn
