// The sessions of the process. The session library registers how a session is made; the engine
// owns the sessions and frees them last first.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/core/engine/component_interface.h"

namespace cairn {

class TDataEngine;

class EngineSessions {
 public:
  using SessionFactory = std::function<std::unique_ptr<EngineSessionState>(TDataEngine& engine)>;

  explicit EngineSessions(TDataEngine& engine) : engine_(engine) {}
  ~EngineSessions() { FreeSessions(); }

  static void SetSessionFactory(SessionFactory factory);
  EngineSessionState* CreateSession();
  // Takes a session made elsewhere (a remote one, connected by its kind) into the list.
  EngineSessionState* AdoptSession(std::unique_ptr<EngineSessionState> session);
  // Frees the session when it is in the list; otherwise nothing.
  void FreeSession(EngineSessionState* session);
  void FreeSessions();
  size_t SessionCount() const;

 private:
  TDataEngine& engine_;
  // Recursive: freeing a session may free the sessions it made.
  mutable std::recursive_mutex sessions_section_;
  std::vector<std::unique_ptr<EngineSessionState>> sessions_;
};

}  // namespace cairn
