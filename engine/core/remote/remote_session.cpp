/*
 * Turns the operations of a session into requests, one RemoteCall per request: items are written
 * in the order the server expects, Send passes them over the connection, and the reply is then
 * read item by item. Opened databases sit in a list that shares one object per name and calls back
 * here when the last use of one goes, which closes it on the server. New sessions are connected
 * and logged in before the engine adopts them.
 */
#include "engine/core/remote/remote_session.h"

#include "engine/core/remote/remote_call.h"
#include "engine/core/remote/request_versions.h"
#include "engine/core/remote/session_exchange.h"
#include "engine/core/remote/session_kinds.h"
#include "engine/core/remote/tcp_remote_connection.h"
#include "engine/core/values/engine_utils.h"
#include "engine/core/values/locale_compare.h"
#include "engine/core/values/request_codes.h"

namespace cairn {

RemoteSession::RemoteSession(TDataEngine& engine, std::unique_ptr<RemoteConnection> connection)
    : TDataSession(engine),
      connection_(std::move(connection)),
      databases_([this](RemoteDatabase& database) { CloseOnServer(database); }) {
  connection_->BindSession(*this);
}

RemoteSession::~RemoteSession() {
  // Databases go first, because closing one sends a request and so needs a connection that is
  // still logged in.
  databases_.Clear();
  if (logout_when_freed_) connection_->Logout();
}

void RemoteSession::AddPassword(std::string_view text) {
  RemoteCall call(*connection_, REQUEST_ADDPASSWORD);
  call.WriteText(text);
  call.Send();
}

void RemoteSession::RemovePassword(std::string_view text) {
  RemoteCall call(*connection_, REQUEST_DELPASSWORD);
  call.WriteText(text);
  call.Send();
}

void RemoteSession::RemoveAllPasswords() {
  RemoteCall call(*connection_, REQUEST_DELALLPASSWORDS);
  call.Send();
}

RemoteDatabaseHandle RemoteSession::OpenRemoteDatabase(std::string_view name, const DatabaseOptions& options) {
  const std::string trimmed = TrimText(name).substr(0, TDataDirectory::kMaxNameLength);
  // A database this session holds is shared without a request: every server handle is one the
  // server keeps until it is closed, and only the object's last use closes it.
  RemoteDatabaseHandle shared = databases_.Share(
      [&](const RemoteDatabase& database) { return CompareShortText(database.GivenName(), trimmed) == 0; });
  // A shared object with handle 0 came from a look-up, so a real open falls through and asks the
  // server. With handle 77 it is returned at once.
  if (shared && (options.lookup_only || shared->ServerHandle() != 0)) return shared;
  int32_t handle = 0;
  bool readOnly = false;
  if (!options.lookup_only) {
    RemoteCall call(*connection_, REQUEST_OPENDATADIR);
    call.WriteText(trimmed);
    if (ServerVersion() >= kKeepTablesOpenVersion) call.WriteBool(options.keep_tables_open);
    call.Send();
    handle = call.ReadInt32();
    readOnly = call.ReadBool();
  }
  // The existing object takes the handle instead of being replaced, so those already holding it
  // see the database as opened too.
  if (shared) {
    shared->OpenedOnServer(handle, readOnly);
    return shared;
  }
  return databases_.Add(std::make_shared<RemoteDatabase>(*this, trimmed, handle, readOnly, options.keep_tables_open));
}

void RemoteSession::CloseOnServer(RemoteDatabase& database) {
  // Handle 0 means the server never opened this database, so there is nothing to close.
  if (database.ServerHandle() == 0) return;
  // Closing on the server is best effort: the server drops the handle with the session.
  try {
    // This also runs while the session is being destroyed, where an escaping exception would end
    // the program.
    RemoteCall call(*connection_, REQUEST_CLOSEDATADIR);
    call.WriteInt32(database.ServerHandle());
    call.Send();
  } catch (...) {
  }
}

void RemoteSession::SendSessionParams() {
  std::vector<uint8_t> items;
  ItemWriter writer(items);
  WriteSessionParams(writer, {.force_buffer_flush = ForceBufferFlush,
                              .strict_change_detection = StrictChangeDetection,
                              .lock_retry_count = LockRetryCount,
                              .lock_wait_time = LockWaitTime,
                              .lock_protocol = LockProtocol,
                              .progress_steps = ProgressSteps});
  RemoteCall call(*connection_, REQUEST_SESSIONPARAMS);
  call.WriteItems(items);
  call.Send();
}

std::vector<std::string> RemoteSession::GetRemoteDatabaseNames() {
  RemoteCall call(*connection_, REQUEST_GETDBNAMES);
  call.Send();
  return call.ReadTexts();
}

void RemoteSession::RemoteAdminRequest() {
  RemoteCall call(*connection_, REQUEST_STARTSERVER);
  call.Send();
}

namespace {

TDataSession& ConnectRemoteSession(TDataEngine& engine, SessionStart start) {
  auto link = std::make_unique<TcpRemoteConnection>(engine, std::move(start.link), std::move(start.hooks));
  TcpRemoteConnection& connection = *link;
  auto session = std::make_unique<RemoteSession>(engine, std::move(link));
  // The session already exists here, so the connection is bound to it before any traffic. If
  // connecting or logging in throws, the session is freed without a logout, since that is switched
  // on after both succeed.
  connection.Connect();
  connection.Login();
  session->LogoutWhenFreed();
  RemoteSession& made = *session;
  engine.Sessions().AdoptSession(std::move(session));
  return made;
}

}  // namespace

void InstallRemoteSessionKind() {
  SessionKinds::Install(stRemote, {.make = ConnectRemoteSession, .in_server_engine = false, .server_databases = true});
}

}  // namespace cairn
