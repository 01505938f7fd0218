// A session of the engine: what every session keeps, local or remote (the lock and flush
// settings its tables obey, the private folder, the application mode and the password hook),
// and the operations whose local and remote forms differ (passwords, databases).
//
// The database layer's boundary is three interfaces and their implementations:
//   TDataSession   -> LocalSession (local_session.h)   and RemoteSession (engine/core/remote)
//   TDataDirectory -> LocalDatabase (local_database.h) and RemoteDatabase
//   TDataTable     -> LocalTable (local_table.h)       and RemoteTable
// The local classes work on the files and hold no remote branch; the remote ones build the
// server's requests and read its replies. A server serves a request by calling the local classes.
//
// Ownership: a session owns its databases and a database its tables, each shared through a
// std::shared_ptr; callers hold one counted use of each through a handle (use_handle.h), which
// gives the use back when it goes. A session outlives the database handles it gave out, and a
// database the table handles. Nobody but the owner changes a use count.
//
// Error convention of the database layer: operations raise the engine error (ECairnEngineError)
// with the database and table names through the engine's error part; they return no error
// results. Backup, backup information and restore are the exception: they never raise, they log
// the failure and answer false (or nothing).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/database/database_rights.h"
#include "engine/core/engine/component_interface.h"
#include "engine/core/engine/data_engine.h"
#include "engine/core/engine/engine_hooks.h"
#include "engine/core/values/md5.h"
#include "engine/core/values/use_handle.h"

namespace cairn {

class TDataDirectory;

// One counted use of a database.
using DatabaseHandle = UseHandle<TDataDirectory>;

// How OpenDatabase finds or makes a database besides its name and folder.
struct DatabaseOptions {
  bool match_name = false;        // local: share a database of the folder only under the same name
  bool lookup_only = false;       // remote: share or make the object without asking the server
  bool keep_tables_open = false;  // taken by a new database object only
};

// Answers true after the application added a password (the engine then looks again).
using PasswordHook = Hook<bool()>;
// Raises when the session's user lacks what the step needs on the database (`table`: the table
// the step goes to, empty when it goes to the database as a whole).
using RightsCheckHook = Hook<void(const TDataDirectory& database, RightsNeed need, std::string_view table)>;

// What a session lets a canned result keep in memory unless told otherwise.
constexpr int64_t kDefaultResultMemoryLimit = int64_t{16} << 20;

class TDataSession : public EngineSessionState {
 public:
  ~TDataSession() override = default;
  TDataSession(const TDataSession&) = delete;
  TDataSession& operator=(const TDataSession&) = delete;

  TDataEngine& Engine() const { return engine_; }
  std::string SessionName;

  // ---- Settings read by tables and cursors.
  bool ForceBufferFlush = false;
  bool StrictChangeDetection = false;
  uint8_t LockRetryCount = 15;
  int16_t LockWaitTime = 100;  // ms
  uint8_t LockProtocol = 0;
  uint16_t ProgressSteps = 20;
  // The bytes the rows of a SELECT's canned result may take in memory before they go to its result
  // table (engine/sql/run/kept_rows.h); 0 writes every row to the table.
  int64_t ResultMemoryLimit = kDefaultResultMemoryLimit;
  // The auto-increment value the last insert of an SQL statement on this session was given
  // (SELECT @@IDENTITY).
  int32_t LastIdentity = 0;
  // 100 div ProgressSteps; 100 when ProgressSteps is 0.
  int32_t GetProgressStep() const { return ProgressSteps == 0 ? 100 : 100 / ProgressSteps; }
  // Empty stays empty; otherwise trimmed, with a trailing path delimiter.
  void SetPrivateDir(std::string_view directory);
  // The private folder, or the current directory with a trailing delimiter.
  std::string GetPrivateDir() const;

  bool ApplicationMode() const override { return application_mode_; }
  void SetApplicationMode(bool on) override;
  // True only in a server engine while the session serves a remote client.
  bool IsServingRemoteClient() const { return engine_.Settings().Values().ServerEngine && !application_mode_; }
  // The lock and flush settings above changed: a remote session sends them to its server's session.
  virtual void SettingsChanged() {}
  // The server's version from the connect reply (e.g. 42900); 0 for a local session.
  virtual int64_t ServerVersion() const = 0;
  // True for a remote session whose server no longer holds it (it refused to give the session back
  // after the connection was lost, as after a restart): none of its calls can succeed again, and
  // only a new session logs in anew. Never for a local session.
  virtual bool ServerSessionLost() const { return false; }

  // ---- Passwords: kept by a local session, by the server for a remote one.
  virtual void AddPassword(std::string_view text) = 0;
  virtual void RemovePassword(std::string_view text) = 0;
  virtual void RemoveAllPasswords() = 0;
  // True when the session itself holds this password text. A remote session's passwords are kept
  // by the server, which it does not ask: it answers false.
  virtual bool HasPassword(std::string_view text) const = 0;
  bool DoPassword();
  void SetPasswordHook(PasswordHook hook) { password_hook_ = hook; }

  // ---- Rights. A database server checks its client's rights on a database, for the requests and
  // for the SQL statements it runs for that client, through the one check it installs here; a
  // session without one (a program on its own files) may do whatever its files allow.
  void SetRightsCheckHook(RightsCheckHook hook) { rights_check_hook_ = hook; }
  void CheckRights(const TDataDirectory& database, RightsNeed need, std::string_view table = {}) const {
    if (rights_check_hook_.Installed()) rights_check_hook_(database, need, table);
  }
  void CheckRight(const TDataDirectory& database, DatabaseRight right, std::string_view table = {}) const {
    CheckRights(database, Need(right), table);
  }

  // ---- Databases.
  // Shares an open database object (local: of the same folder, and of the same name with
  // match_name; remote: of the same name) or makes one; either way one use more.
  virtual DatabaseHandle OpenDatabase(std::string_view name, std::string_view directory,
                                      const DatabaseOptions& options = {}) = 0;
  // The database names the server offers (a local session has none).
  virtual std::vector<std::string> GetRemoteDatabaseNames() = 0;
  // The administrative start-server request (a local session has no server: nothing is sent).
  virtual void RemoteAdminRequest() {}
  virtual size_t DatabaseCount() const = 0;

 protected:
  explicit TDataSession(TDataEngine& engine) : engine_(engine) {}

 private:
  TDataEngine& engine_;
  std::string private_dir_;
  bool application_mode_ = false;
  PasswordHook password_hook_;
  PasswordHook saved_password_hook_;
  RightsCheckHook rights_check_hook_;
};

// One password text known to a local session: its MD5 digest and the cipher key built from it.
class TDataPassword {
 public:
  explicit TDataPassword(TDataEngine& engine) : engine_(&engine) {}

  void SetText(std::string_view text);
  // Deciphers a copy of the check value with the key and compares it with the digest.
  bool MatchesCheck(const MD5Digest& check) const;
  bool HasText(std::string_view text) const { return text_ == text; }
  // Copies text, digest and key.
  void Assign(const TDataPassword& other);
  // The digest enciphered with the key: what an encrypted table stores.
  MD5Digest CheckValue() const;
  void Encipher(uint8_t* data, size_t size) const;
  void Decipher(uint8_t* data, size_t size) const;

  const std::string& Text() const { return text_; }
  const MD5Digest& Digest() const { return digest_; }

 private:
  TDataEngine* engine_;
  std::string text_;
  MD5Digest digest_{};
  mutable std::vector<uint8_t> key_;
};

}  // namespace cairn
