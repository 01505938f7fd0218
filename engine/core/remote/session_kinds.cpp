#include "engine/core/remote/session_kinds.h"

#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace cairn {
namespace {

// A local session is one the engine makes, with the maker the local session library registered.
TDataSession& MakeLocalSession(TDataEngine& engine, SessionStart /*start*/) {
  auto* made = dynamic_cast<TDataSession*>(engine.Sessions().CreateSession());
  if (made == nullptr) throw std::runtime_error("No engine sessions are available in this program");
  return *made;
}

struct Registry {
  std::mutex section;
  std::map<TSessionType, SessionKind> kinds{{stLocal, SessionKind{.make = MakeLocalSession}}};
};

Registry& Kinds() {
  static Registry registry;
  return registry;
}

}  // namespace

void SessionKinds::Install(TSessionType type, SessionKind kind) {
  Registry& registry = Kinds();
  std::lock_guard<std::mutex> guard(registry.section);
  registry.kinds[type] = std::move(kind);
}

void SessionKinds::Remove(TSessionType type) {
  Registry& registry = Kinds();
  std::lock_guard<std::mutex> guard(registry.section);
  registry.kinds.erase(type);
}

const SessionKind* SessionKinds::Find(TSessionType type) {
  Registry& registry = Kinds();
  std::lock_guard<std::mutex> guard(registry.section);
  const auto found = registry.kinds.find(type);
  // Entries are never erased while a component uses one: Remove is for a test's own teardown.
  return found == registry.kinds.end() ? nullptr : &found->second;
}

}  // namespace cairn
