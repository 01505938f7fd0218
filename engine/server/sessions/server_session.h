// A session of the main port: the server session of one client, with the engine session that runs
// the client's requests and the host's user data.
//
// The engine session's own hooks reach the client through this session, never through a thread
// kept from earlier: a callback finds the connection attached now (or none), since connection
// threads serve one client after another and a session moves to a new connection on reconnect.
//
// The session's in-memory tables live under a folder of its own in the memory registry, named
// after the server's session, never after anything the client says.
//
// Freeing the session frees its engine session; its databases go with it, and a database that is
// in a transaction rolls it back as it goes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/database/data_session.h"
#include "engine/server/configuration/configuration.h"
#include "engine/server/configuration/configuration_data.h"
#include "engine/server/sessions/base_session.h"
#include "engine/server/sessions/session_handles.h"

namespace cairn {

class TServerSession final : public TBaseSession {
 public:
  // Has the engine make the engine session; its private folder is the configuration's temporary
  // directory, expanded to a full path. The session gives out at most `maxHandles` handles.
  TServerSession(int32_t id, TDataEngine& engine, TConfiguration& configuration, size_t maxHandles);
  ~TServerSession() override;

  TDataSession& EngineSession() const { return *engine_session_; }
  void* UserData() const { return user_data_; }
  // The folder of this session's in-memory tables (inside the memory registry).
  std::string MemoryDirectory() const;

  // The objects the session's requests opened or made, by the handles its client names them with;
  // they go, the last first, before the engine session that made them.
  SessionHandles& Handles() { return handles_; }

  // What the engine session asks of the server for this session's user.
  // The folder of a configured database; 11294 for a name the configuration does not offer.
  std::string DatabaseDirectory(std::string_view database) const;

  // The one gate of this session's rights: every road to a database through the server, a request
  // or an SQL statement, asks here for what it does. Each check asks the configuration for the
  // user's rights on that database now, so an administrator's change holds from the session's
  // next request or execution, and nothing the session opened, made or ran carries rights of its
  // own. The session's in-memory database allows everything.
  // The user's rights now on the named database, or on an open one by the name it was opened under.
  int32_t DatabaseRights(std::string_view database) const;
  int32_t DatabaseRights(const TDataDirectory& database) const;
  // Raises 11288 with the user's and the database's names (and the table's, when given) unless the
  // rights now meet the need.
  void CheckRights(std::string_view database, RightsNeed need, std::string_view table = {}) const;
  void CheckRights(const TDataDirectory& database, RightsNeed need, std::string_view table = {}) const;

 protected:
  void Free() override;
  void DoConnect() override;
  void DoReconnect() override;
  void DoLogin() override;
  void DoLogout() override;
  void DoDisconnect() override;

 private:
  friend class SessionList;
  // The engine session's password hook: asks the attached client (callback kind 0).
  bool AskClientPassword();
  void NameEngineSession();

  TDataEngine& engine_;
  TConfiguration& configuration_;
  SessionHandles handles_;
  TDataSession* engine_session_ = nullptr;
  void* user_data_ = nullptr;
};

}  // namespace cairn
