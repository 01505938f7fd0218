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
// Its results and other private files live in a folder of its own on disk too, which the session
// makes when it begins (the configuration's temporary directory, expanded to a full path, holds
// it: "cairnsrv-" and six random characters, made new and owner-only) and removes, with whatever
// is left in it, when it is freed. No other session or program shares it. The folder carries the
// mark of the live server that owns it (platform/os/folder_owner.h): a server killed before it
// could remove its sessions' folders leaves marks nobody holds, and the next server to start on
// that temporary directory removes those folders (RemoveLeftSessionFolders).
//
// A session whose connection is gone gives back, after a short bound (GiveBackHolds), everything
// that keeps other users out: its transactions first (rolled back, which ends the locks taken in
// them), then every cursor it has open (record locks, table locks and semaphores given back, and
// the cursor closed, whether it held its table exclusively, only read it, or is a statement's
// result; a cursor's filters go with its close, as with the client's own). So a crashed client's
// plain open keeps no other user's exclusive open or change of structure out past the bound.
//
// The client that comes back hears 11276 (the connection was lost) for what it lost:
// - a database whose transaction went answers every request of it (its cursors' and statements'
//   included) with 11276 until the client rolls back too, so it neither commits half of its work
//   nor writes the rest outside a transaction;
// - a cursor that was open answers every request that names it with 11276, with its database and
//   table, until the client lets go of it: closing it (160) ends the loss and leaves a cursor the
//   client may open again, freeing it (170) ends the cursor. A statement's result cursor is no
//   different.
// A cursor that was not open, and every other handle, works on as before. While a session holds
// anything that keeps others out, its link is watched for a silent peer (base_session.h), so a
// link that dies without a word ends within a like bound and the bound above follows.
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
#include "platform/os/folder_owner.h"

namespace cairn {

class TServerSession final : public TBaseSession {
 public:
  // Makes the session's private folder and has the engine make the engine session, which keeps
  // its private files there. The session gives out at most `maxHandles` handles. Raises when the
  // folder cannot be made.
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
  // The folder of a configured database; 11294 for a name the configuration does not offer this
  // user (one it may not read, or any, once the user is gone).
  std::string DatabaseDirectory(std::string_view database) const;

  // The one gate of this session's rights: every road to a database through the server, a request
  // or an SQL statement, asks here for what it does. Each check asks the configuration for the
  // user's rights on that database now, so an administrator's change holds from the session's
  // next request or execution, and nothing the session opened, made or ran carries rights of its
  // own. The session's in-memory database allows everything. A user deleted since the login (or
  // deleted and added again under the name, a user of its own) has no right at all, on no
  // database, the in-memory one included (UserKept).
  // Whether the user the session logged in as is still the configuration's user of that name.
  bool UserKept() const;
  // The user's rights now on the named database, or on an open one by the name it was opened under.
  int32_t DatabaseRights(std::string_view database) const;
  int32_t DatabaseRights(const TDataDirectory& database) const;
  // Raises 11288 unless the rights now meet the need, with the user's and the database's names, the
  // table's when given, and the rights missing in words as its message (MissingRightsText), so that
  // the client can tell its user what is missing and that trying again will not help.
  void CheckRights(std::string_view database, RightsNeed need, std::string_view table = {}) const;
  void CheckRights(const TDataDirectory& database, RightsNeed need, std::string_view table = {}) const;

  // Raises 11276 with the database's name while the server's rollback of its transaction stands;
  // a rollback the client asks for ends it instead.
  void CheckTransactionKept(const TDataDirectory& database, bool rollingBack);
  // Raises 11276 with the object's database (and a cursor's table) while the server's give-back of
  // what a cursor or statement held stands; the client's letting go of it (a close or a free) ends
  // it instead.
  void CheckObjectKept(ServedObject& object, bool lettingGo);
  // Whether the session holds anything that keeps other users out: a transaction, or a cursor whose
  // table holds a record or table lock, a semaphore or an exclusive open.
  bool HoldsOthersOut() const;

 protected:
  void Free() override;
  void GiveBackHolds() override;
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
  std::string private_folder_;
  std::unique_ptr<platform::FolderOwnerMark> owner_mark_;
  // Database handles marked for a transaction the server rolled back and not yet cleared by the
  // client's rollback (a handle freed meanwhile stays counted): while there are none, a request's
  // check walks no handles.
  int32_t lost_transactions_ = 0;
  void* user_data_ = nullptr;
};

// Removes the session folders of the configuration's temporary directory that no live server
// owns: their mark is free, as a server killed before it removed them left it. Folders a live
// server marks, and folders without a mark, stay. Returns how many went.
int32_t RemoveLeftSessionFolders(const TConfiguration& configuration);

}  // namespace cairn
