// A session whose databases live on a database server. Every operation is a request over the
// session's connection (remote_connection.h); passwords are kept by the server's session.
//
// The requests and the items each carries (all through RemoteCall):
//   80  REQUEST_ADDPASSWORD      text
//   90  REQUEST_DELPASSWORD      text
//   100 REQUEST_DELALLPASSWORDS  -
//   60  REQUEST_OPENDATADIR      name; from servers of version 4.17 on the keep-tables-open byte
//                                reply: database handle (int32), read-only (byte)
//   70  REQUEST_CLOSEDATADIR     database handle; its failures are ignored
//   900 REQUEST_GETDBNAMES       -; reply: count (int32) and that many names
//   1110 REQUEST_STARTSERVER     -; empty reply. It belongs to the administration port: the main
//                                port a session speaks to refuses it with 11308, raised as any
//                                other refusal
//   40  REQUEST_SESSIONPARAMS    the six lock and flush settings (session_exchange.h)
// The database requests are RemoteDatabase's.
//
// Error convention of the remote layer: that of the database layer (data_session.h). A request
// the server refuses raises the server's code with its context; a reply that lacks an item or
// holds one of another width raises 15002; closing a database on the server never raises.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/database/data_session.h"
#include "engine/core/database/database_list.h"
#include "engine/core/remote/remote_connection.h"
#include "engine/core/remote/remote_database.h"

namespace cairn {

using RemoteDatabaseHandle = DatabaseList<RemoteDatabase>::Handle;

class RemoteSession final : public TDataSession {
 public:
  RemoteSession(TDataEngine& engine, std::unique_ptr<RemoteConnection> connection);
  ~RemoteSession() override;

  RemoteConnection& Connection() const { return *connection_; }
  int64_t ServerVersion() const override { return connection_->ServerVersion(); }
  bool ServerSessionLost() const override { return connection_->ServerSessionLost(); }

  void AddPassword(std::string_view text) override;
  void RemovePassword(std::string_view text) override;
  void RemoveAllPasswords() override;
  bool HasPassword(std::string_view /*text*/) const override { return false; }

  // Opens the database on the server (unless lookup_only: an SQL statement finding the database
  // it runs in shares or makes the object without a request) and shares the object of the same
  // name. When its last use goes, a database opened on the server is closed there.
  RemoteDatabaseHandle OpenRemoteDatabase(std::string_view name, const DatabaseOptions& options = {});
  DatabaseHandle OpenDatabase(std::string_view name, std::string_view /*directory*/,
                              const DatabaseOptions& options = {}) override {
    return OpenRemoteDatabase(name, options);
  }
  std::vector<std::string> GetRemoteDatabaseNames() override;
  void RemoteAdminRequest() override;
  // Sends ForceBufferFlush, StrictChangeDetection, LockRetryCount, LockWaitTime, LockProtocol and
  // ProgressSteps to the server's session, after the login and whenever one of them changes.
  void SendSessionParams();
  void SettingsChanged() override { SendSessionParams(); }
  // One more use of a database this session has open (an empty handle for another).
  RemoteDatabaseHandle ShareDatabase(const RemoteDatabase& database) { return databases_.ShareObject(database); }
  size_t DatabaseCount() const override { return databases_.Count(); }
  // The session's going logs its connection out, so the server frees its session at once rather
  // than keeping it for a reconnect that cannot come (the session kind's sessions do).
  void LogoutWhenFreed() { logout_when_freed_ = true; }

 private:
  void CloseOnServer(RemoteDatabase& database);

  std::unique_ptr<RemoteConnection> connection_;
  DatabaseList<RemoteDatabase> databases_;
  bool logout_when_freed_ = false;
};

// Installs the remote session kind (session_kinds.h): a session on a TCP link with the component's
// settings and hooks, connected and logged in before it is handed out; the component then gives it
// its settings (SettingsChanged sends them).
// A program that works with database servers calls it once from its composition root.
void InstallRemoteSessionKind();

}  // namespace cairn
