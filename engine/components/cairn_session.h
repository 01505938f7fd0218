// The session component: one storage-engine session (TDataSession) of the application, its
// settings, the password callback, and the database components that belong to it.
//
// A session is active exactly while it has an engine session. Activation starts the engine
// component and the default session first, makes the engine session and copies the settings into
// it; deactivation frees or closes the session's databases (temporary ones are freed), then frees
// the engine session. "Live" settings reach an active engine session at once; "closed" ones
// refuse while the session is active ("Cannot perform this operation on an active session").
//
// Databases by name (OpenDatabase, used by the datasets): a name no database component of the
// session has makes a temporary database, owned by the session, which goes when its last user
// closes it (unless KeepConnections) and when the session deactivates.
//
// Kinds: the session type names a kind of the registry the program's composition root installs
// (engine/core/remote/session_kinds.h), which makes the engine session and says how databases are
// named; a type no kind is installed for raises "Remote sessions are not available in this
// program" at activation. The remote password is held only until the next activation hands it to
// the kind, and wiped then whatever the outcome; it has no getter.
//
// Remote relays: a remote activation hands the kind seven hooks that call the component's events
// (login, timeout, send and receive progress, trace, reconnect, procedure progress). The login
// relay answers only while the activation logs in: it asks OnRemoteLogin (Continue starting true)
// or else the installed login dialog, else declines; the server's refusal makes the link ask again
// (three tries in all), and a declined ask ends the activation with the server's code. Trace
// records carry no request payload, so no login item ever reaches a trace handler. Deactivation
// logs the server session out before the engine session goes.
//
// Threads: a session serves one thread at a time; Active changes run under the engine
// component's activation section, lookups by name under its registry section (cairn_engine.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/components/component.h"
#include "engine/core/database/data_session.h"
#include "engine/core/remote/remote_link_settings.h"
#include "engine/core/remote/session_kinds.h"

namespace cairn {

class TCairnDatabase;
class TCairnEngine;

enum TLockProtocol { lpPessimistic, lpOptimistic };

class TCairnSession : public TComponent {
 public:
  using TNotifyEvent = std::function<void(TCairnSession&)>;
  // go_on starts false; the handler sets it after adding a password (AddPassword).
  using TPasswordEvent = std::function<void(TCairnSession&, bool& go_on)>;
  // The user interface's password dialog for a session (it adds the passwords the user types);
  // true to look again.
  using PasswordDialog = std::function<bool(TCairnSession&)>;
  // Remote events; go_on starts true. User and password come back cut to 255 characters.
  using TRemoteLoginEvent = std::function<void(TCairnSession&, std::string& user, std::string& password, bool& go_on)>;
  using TRemoteTimeoutEvent = std::function<void(TCairnSession&, bool& stay_connected)>;
  using TRemoteProgressEvent = std::function<void(TCairnSession&, int32_t bytes, uint16_t percent_done)>;
  using TRemoteTraceRecordEvent = std::function<void(TCairnSession&, const RemoteTraceRecord& record)>;
  using TRemoteReconnectEvent = std::function<void(TCairnSession&, bool& go_on, bool& stop_asking)>;
  using TRemoteProcedureProgressEvent =
      std::function<void(TCairnSession&, std::string_view status, uint16_t percent_done, bool& abort)>;
  // The user interface's remote login dialog: it may change user and password; true logs in.
  using RemoteLoginDialog = std::function<bool(TCairnSession&, std::string& user, std::string& password)>;

  // Registers with the engine component; "This auto-session already exists" when another session
  // of the owner has AutoSessionName.
  explicit TCairnSession(TComponent* owner = nullptr);
  ~TCairnSession() override;

  const char* EngineVersion() const;
  bool Active() const { return engine_session_ != nullptr; }
  void SetActive(bool active);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  // "Cannot perform this operation on an inactive session" / "... on an active session".
  void CheckActive() const;
  void CheckInactive() const;
  // The engine session while active; nullptr otherwise.
  TDataSession* EngineSession() const { return engine_session_; }

  // ---- Names.
  const std::string& SessionName() const { return session_name_; }
  // "Session name '%s' already exists" for a name another session has, ignoring case.
  void SetSessionName(const std::string& name);
  bool AutoSessionName() const { return auto_session_name_; }
  // The session names itself "<Name>_<n>" with the lowest free automatic number n - 1, and hands
  // the name to the datasets and databases of its owner. It must be the owner's only session.
  void SetAutoSessionName(bool on);
  void SetName(const std::string& name) override;

  // ---- Live settings.
  bool ForceBufferFlush() const { return force_buffer_flush_; }
  void SetForceBufferFlush(bool on);
  bool StrictChangeDetection() const { return strict_change_detection_; }
  void SetStrictChangeDetection(bool on);
  uint8_t LockRetryCount() const { return lock_retry_count_; }
  void SetLockRetryCount(uint8_t count);
  uint16_t LockWaitTime() const { return lock_wait_time_; }  // milliseconds
  void SetLockWaitTime(uint16_t milliseconds);
  TLockProtocol LockProtocol() const { return lock_protocol_; }
  void SetLockProtocol(TLockProtocol protocol);
  // Empty: the system's temporary folder.
  const std::string& PrivateDir() const { return private_dir_; }
  void SetPrivateDir(std::string_view folder);
  // Bytes a query's canned result keeps in memory before its rows go to its result table (negative
  // values become 0: every row to the table).
  int64_t ResultMemoryLimit() const { return result_memory_limit_; }
  void SetResultMemoryLimit(int64_t bytes);
  // A value above 100 is ignored.
  uint16_t ProgressSteps() const { return progress_steps_; }
  void SetProgressSteps(uint16_t steps);
  // Copied into each temporary database's KeepConnection.
  bool KeepConnections() const { return keep_connections_; }
  void SetKeepConnections(bool on) { keep_connections_ = on; }
  uint8_t RemoteCompression() const { return remote_compression_; }
  void SetRemoteCompression(uint8_t level) { remote_compression_ = level; }
  bool RemoteTrace() const { return remote_trace_; }
  void SetRemoteTrace(bool on) { remote_trace_ = on; }
  // Seconds; values below 60 become 60.
  uint16_t RemoteTimeout() const { return remote_timeout_; }
  void SetRemoteTimeout(uint16_t seconds);
  bool RemotePing() const { return remote_ping_; }
  void SetRemotePing(bool on) { remote_ping_ = on; }
  // Seconds; values below 30 become 30.
  uint16_t RemotePingInterval() const { return remote_ping_interval_; }
  void SetRemotePingInterval(uint16_t seconds);

  // ---- Closed settings.
  TSessionType SessionType() const { return session_type_; }
  void SetSessionType(TSessionType type);
  bool RemoteEncryption() const { return remote_encryption_; }
  void SetRemoteEncryption(bool on);
  const std::string& RemoteEncryptionPassword() const { return remote_encryption_password_; }
  void SetRemoteEncryptionPassword(std::string_view password);
  const std::string& RemoteHost() const { return remote_host_; }
  void SetRemoteHost(std::string_view host);
  const std::string& RemoteAddress() const { return remote_address_; }
  void SetRemoteAddress(std::string_view address);
  int32_t RemotePort() const { return remote_port_; }
  void SetRemotePort(int32_t port);
  const std::string& RemoteService() const { return remote_service_; }
  void SetRemoteService(std::string_view service);
  const std::string& RemoteUser() const { return remote_user_; }
  void SetRemoteUser(std::string_view user);
  // Held for the next activation's login only.
  void SetRemotePassword(std::string_view password);

  // ---- Events.
  TNotifyEvent OnStartup;   // activation: after the engine is active, before the engine session
  TNotifyEvent OnShutdown;  // deactivation: after the engine session is gone
  TPasswordEvent OnPassword;
  // Installs the user interface's password dialog for every session; returns the previous one.
  static PasswordDialog SetPasswordDialog(PasswordDialog dialog);
  TRemoteLoginEvent OnRemoteLogin;
  TRemoteTimeoutEvent OnRemoteTimeout;
  TRemoteProgressEvent OnRemoteSendProgress;
  TRemoteProgressEvent OnRemoteReceiveProgress;
  TRemoteTraceRecordEvent OnRemoteTrace;
  TRemoteReconnectEvent OnRemoteReconnect;
  TRemoteProcedureProgressEvent OnRemoteProcedureProgress;
  // Installs the remote login dialog every session without OnRemoteLogin asks; returns the
  // previous one.
  static RemoteLoginDialog SetRemoteLoginDialog(RemoteLoginDialog dialog);

  // ---- Databases.
  // Activates the session, finds the database component of that name or makes a temporary one,
  // opens it and counts one use. A database made here is freed again when opening fails.
  TCairnDatabase& OpenDatabase(std::string_view name);
  // One use less; at none the database closes, or a temporary one is freed, unless it keeps its
  // connection.
  void CloseDatabase(TCairnDatabase& database);
  // The first database component whose DatabaseName is the name, ignoring case (paths by the
  // engine's short-text compare); FindNamedDatabase looks only at those with a name or temporary.
  TCairnDatabase* FindDatabase(std::string_view name) const;
  TCairnDatabase* FindNamedDatabase(std::string_view name) const;
  int GetDatabaseCount() const { return static_cast<int>(databases_.size()); }
  TCairnDatabase& GetDatabase(int index) const;
  // Called by a database component as it joins or leaves the session.
  void AddDatabase(TCairnDatabase& database);
  void RemoveDatabase(TCairnDatabase& database);

  // ---- Table passwords of the engine session (the session must be active); never kept here.
  void AddPassword(std::string_view password);
  void RemovePassword(std::string_view password);
  void RemoveAllPasswords();
  // The database names a server offers; none for a local session.
  std::vector<std::string> GetRemoteDatabaseNames();
  // The administrative start-server request; a database server answers it only on its
  // administration port, so through a session it raises the server's refusal (11308). Nothing for
  // a local session.
  void RemoteAdminRequest();

  // Binds an inactive component to an engine session made elsewhere (a server's or a trigger's):
  // it takes the engine session's name and settings, and never frees it.
  void WrapEngineSession(TDataSession& engine_session);

 private:
  friend class TCairnEngine;    // names, registration and automatic numbers
  friend class TCairnDatabase;  // a temporary namesake gives way; the kind names its database

  void Activate();
  void Deactivate();
  void CopySettingsIntoEngineSession();
  void MakeAutoSessionName();
  void UpdateSessionNames();
  bool AskPassword();
  bool AskRemoteLogin(std::string& user, std::string& password);
  RemoteLinkHooks MakeRemoteRelays();
  void FreeTemporary(TCairnDatabase& database);
  // The installed kind of the session's type; "Remote sessions are not available in this program"
  // for a type nobody installed.
  const SessionKind& Kind() const;
  // The link settings of the kind's session; the remote password is wiped here.
  SessionStart TakeSessionStart();
  template <typename T>
  void SetClosed(T& field, const T& value);

  TDataSession* engine_session_ = nullptr;
  bool wrapper_ = false;
  bool registered_ = false;
  bool logging_in_ = false;  // the login relay answers only while the activation logs in
  std::string session_name_;
  bool auto_session_name_ = false;
  bool auto_naming_ = false;
  int auto_number_ = -1;
  const uint64_t serial_;  // names the engine session uniquely in the process

  std::vector<TCairnDatabase*> databases_;                    // in the order they joined
  std::vector<std::unique_ptr<TCairnDatabase>> temporaries_;  // the ones this session made

  bool force_buffer_flush_ = false;
  bool strict_change_detection_ = false;
  uint8_t lock_retry_count_ = 15;
  uint16_t lock_wait_time_ = 100;
  TLockProtocol lock_protocol_ = lpPessimistic;
  std::string private_dir_;
  uint16_t progress_steps_ = 20;
  int64_t result_memory_limit_ = kDefaultResultMemoryLimit;
  bool keep_connections_ = true;
  TSessionType session_type_ = stLocal;
  bool remote_encryption_ = false;
  std::string remote_encryption_password_ = "mornquistel";
  uint8_t remote_compression_ = 0;
  std::string remote_host_;
  std::string remote_address_ = "127.0.0.1";
  int32_t remote_port_ = 12005;
  std::string remote_service_;
  bool remote_trace_ = false;
  std::string remote_user_;
  std::string remote_password_;
  uint16_t remote_timeout_ = 300;
  bool remote_ping_ = false;
  uint16_t remote_ping_interval_ = 60;
};

}  // namespace cairn
