// The kinds of engine session a session component can make, and the registry the program's
// composition root installs them into.
//
// A component names the kind it wants (TSessionType) and asks the registry; it holds no branch of
// its own on the kind. The local kind is always there: its sessions are the ones the engine makes
// (EngineSessions, with the maker the local session library registers). The remote kind is there
// only in a program that installed it (InstallRemoteSessionKind, remote_session.h); a component of
// a kind nobody installed cannot be activated.
#pragma once

#include <functional>

#include "engine/core/database/data_session.h"
#include "engine/core/remote/remote_link_settings.h"

namespace cairn {

enum TSessionType { stLocal, stRemote };

// What a component knows when it activates: the link of a remote session (a local one reads none).
struct SessionStart {
  RemoteLinkSettings link;
  RemoteLinkHooks hooks;
};

struct SessionKind {
  // Makes the session into the engine's list, which owns it, ready for use (a remote one connected
  // and logged in); raises what the making raises.
  std::function<TDataSession&(TDataEngine& engine, SessionStart start)> make;
  // Whether a server engine's program may make it: a server serves its clients from local sessions.
  bool in_server_engine = true;
  // Whether its databases are the server's, named by the server's name rather than by a folder.
  bool server_databases = false;
};

class SessionKinds {
 public:
  // Installs the kind of that type, in place of one installed before (tests restore the previous).
  static void Install(TSessionType type, SessionKind kind);
  static void Remove(TSessionType type);
  // The installed kind; nullptr for a type nobody installed.
  static const SessionKind* Find(TSessionType type);
};

}  // namespace cairn
