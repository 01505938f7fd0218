#include "engine/core/engine/engine_sessions.h"

#include <algorithm>
#include <stdexcept>

namespace cairn {
namespace {

EngineSessions::TSessionFactory& SessionFactory() {
  static EngineSessions::TSessionFactory factory;
  return factory;
}

}  // namespace

void EngineSessions::SetSessionFactory(TSessionFactory factory) { SessionFactory() = std::move(factory); }

TEngineSessionState* EngineSessions::CreateSession() {
  if (!SessionFactory()) throw std::runtime_error("No engine sessions are available in this program");
  std::lock_guard<std::recursive_mutex> guard(sessions_section_);
  sessions_.push_back(SessionFactory()(engine_));
  return sessions_.back().get();
}

void EngineSessions::FreeSession(TEngineSessionState* session) {
  std::unique_ptr<TEngineSessionState> freed;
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
