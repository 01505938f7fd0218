// Registering the local session and cursor kinds.
#include "engine/cursor/local/local_kinds.h"

#include "engine/core/database/local_session.h"
#include "engine/cursor/local/local_cursor.h"

namespace cairn {

void RegisterLocalKinds() {
  LocalSession::RegisterWithEngine();
  LocalCursor::RegisterWithDatabases();
}

std::unique_ptr<TDataSession> NewLocalSession(TDataEngine& engine) { return std::make_unique<LocalSession>(engine); }

}  // namespace cairn
