// The local kinds of the engine, for a program that works on files: the sessions the engine makes
// are local sessions, and a local database's cursors are local cursors.
//
// The engine component and the SQL engine name no kind; the program's composition root calls
// RegisterLocalKinds once before its first session, and so does every test fixture that works on
// files. A fixture that holds a session of its own, outside the engine's registry, makes it with
// NewLocalSession and sees it through the session interface only.
#pragma once

#include <memory>

#include "engine/core/database/data_session.h"

namespace cairn {

void RegisterLocalKinds();

std::unique_ptr<TDataSession> NewLocalSession(TDataEngine& engine);

}  // namespace cairn
