/*
 * Keeps the engine's sessions in one owning list, filled by a process-wide factory or by adopting
 * sessions made elsewhere. Callers get plain pointers, which end when the session is freed. The
 * list is guarded by a recursive mutex, but the factory is not, so it must be set before sessions
 * are created.
 */
#include "engine/core/engine/engine_sessions.h"

#include <algorithm>
#include <stdexcept>

namespace cairn {
namespace {

EngineSessions::SessionFactory& Factory() {
  // Built on first use, so a factory can be registered even during static initialisation.
  static EngineSessions::SessionFactory factory;
  return factory;
}

}  // namespace

void EngineSessions::SetSessionFactory(SessionFactory factory) { Factory() = std::move(factory); }

EngineSessionState* EngineSessions::CreateSession() {
  if (!Factory()) throw std::runtime_error("No engine sessions are available in this program");
  std::lock_guard<std::recursive_mutex> guard(sessions_section_);
  sessions_.push_back(Factory()(engine_));
  return sessions_.back().get();
}

EngineSessionState* EngineSessions::AdoptSession(std::unique_ptr<EngineSessionState> session) {
  std::lock_guard<std::recursive_mutex> guard(sessions_section_);
  sessions_.push_back(std::move(session));
  return sessions_.back().get();
}

void EngineSessions::FreeSession(EngineSessionState* session) {
  // Declared outside the locked block, so the session's destructor runs after this call has
  // released the lock and the entry has left the list.
  std::unique_ptr<EngineSessionState> freed;
  {
    std::lock_guard<std::recursive_mutex> guard(sessions_section_);
    const auto it = std::find_if(sessions_.begin(), sessions_.end(),
                                 [session](const auto& entry) { return entry.get() == session; });
    if (it == sessions_.end()) return;
    freed = std::move(*it);
    sessions_.erase(it);
  }
}

void EngineSessions::FreeSessions() {
  std::lock_guard<std::recursive_mutex> guard(sessions_section_);
  while (!sessions_.empty()) sessions_.pop_back();
}

size_t EngineSessions::SessionCount() const {
  std::lock_guard<std::recursive_mutex> guard(sessions_section_);
  return sessions_.size();
}

}  // namespace cairn
