// The main port's connection thread and its dispatcher.
//
// Dispatch, in order: connect (0), ping (1, no reply), reconnect (10) and logout (30) need no
// session; every other code needs a live session, whose lock is taken for the whole request
// (unless the request arrives inside a callback wait, when the interrupted request holds it
// already); login (20) needs no user yet; every other code needs a logged-in user and its
// handler: the session's own requests here (session parameters 40, in-memory tables 41, a user's
// own password 840), the data requests from the handler table, and the invalid-request reply
// (11308) for a code without a handler.
//
// A lost reply. The session keeps its last request and reply. The first request after a
// reconnect that repeats the kept request byte for byte is answered with the kept reply instead
// of running again: a client whose connection dropped between the request and the reply sends
// the request once more, and an append, a commit or a posting must not happen twice.
#pragma once

#include <cstdint>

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

 private:
  void Dispatch(uint16_t code);
  void SetSessionParams();
  void DeleteAllMemoryTables();
  void ChangePassword();

  TServerSession* session_ = nullptr;
};

}  // namespace cairn
