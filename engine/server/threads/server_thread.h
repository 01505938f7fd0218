// The main port's connection thread and its dispatcher.
//
// Dispatch, in order: connect (0), ping (1, no reply), reconnect (10) and logout (30) need no
// session; every other code needs a live session, whose lock is taken for the whole request
// (unless the request arrives inside a callback wait, when the interrupted request holds it
// already, and what that request stands on is busy for this one: session_handles.h; a connect,
// reconnect, login or logout inside a wait is the connection thread's, base_thread.h); login (20)
// needs no user yet; every other code needs a logged-in user and its
// handler: the session's own requests here (session parameters 40, in-memory tables 41, a user's
// own password 840, which need no right on a database: they touch only the session's own settings,
// its own in-memory folder and its own user's password), the data requests from the request table
// (request_table.h: the handle, what the request needs, then the handler), and the invalid-request
// reply (11308) for a code the table lacks.
//
// A lost reply. The session keeps its last request and reply. A client whose connection dropped
// between the request and the reply sends the request once more after a reconnect, and an
// append, a commit or a posting must not happen twice; a client that had the reply and sends
// the same request again means it, and it must run. The wire does not mark a repeat, so the
// connection that sent the kept reply tells, when it ends, whether the reply arrived: it did
// when another message followed it, or when the client's system acknowledged every byte of it;
// it did not when it was never sent whole, or went to a client that had already closed (whose
// system refuses it). The first request after a reconnect that repeats the kept request byte
// for byte is answered with the kept reply only when that reply did not arrive.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "engine/server/sessions/server_session.h"
#include "engine/server/threads/base_thread.h"

namespace cairn {

class TServerThread final : public TBaseThread {
 public:
  TServerThread(ServerParts& server, platform::TcpConnection& socket);

  // Inside a request: the session served (valid while the request runs, locked by it).
  TServerSession& Session() const { return *session_; }

 protected:
  void ProcessRequest(uint16_t code, bool inCallback) override;
  void ReplySent(bool whole) override;
  void EndConnection() override;

 private:
  // The session's kept reply that this connection answered with last, until it is told whether
  // it arrived.
  struct SentKept {
    std::weak_ptr<TBaseSession> session;
    uint64_t serial = 0;
    bool whole = false;     // went out whole
    bool followed = false;  // another message came after it
  };

  void Dispatch(uint16_t code);
  // After a request, and after a reconnect: whether the session now holds what keeps other users
  // out, for the watcher of the sessions' links (session_list.h). Under the session's lock.
  void NoteHolds(TServerSession& session);
  void NoteReattachedHolds();
  // The kept reply is the one about to go out.
  void Sending(TBaseSession::KeptExchange& kept);
  void SetSessionParams();
  void DeleteAllMemoryTables();
  void ChangePassword();

  TServerSession* session_ = nullptr;
  std::optional<SentKept> sent_kept_;
  bool sending_kept_ = false;
};

}  // namespace cairn
