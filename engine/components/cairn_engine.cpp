// The engine component: its instances, Active, and the session registry.
#include "engine/components/cairn_engine.h"

#include <algorithm>
#include <atomic>

#include "engine/components/cairn_database.h"
#include "engine/components/cairn_functions.h"
#include "engine/components/cairn_session.h"
#include "engine/components/component_messages.h"
#include "platform/dataset/db_errors.h"
#include "platform/locale/cp1252.h"

namespace cairn {
namespace {

// Keeps one engine object for the whole process behind a counted handle, together with the
// registry of sessions that run on it. NewInstance creates the engine for the first handle and
// FreeInstance tears it down with the last, both under InstanceSection, while Engine() reads the
// atomic pointer without that lock. SetActive starts and stops the storage engine and deactivates
// the sessions before a stop. The registry holds plain pointers to the sessions, and where both
// recursive locks are needed here, the activation lock is taken before the registry lock.
std::atomic<TCairnEngine*> the_engine{nullptr};
int instance_count = 0;  // guarded by InstanceSection

std::mutex& InstanceSection() {
  // A function-local static is built on first use, so the lock is ready even for a handle made
  // during static initialization elsewhere.
  static std::mutex section;
  return section;
}

constexpr int kMaxInstances = 2;

std::string CutEngineSetting(std::string_view text) { return std::string(text.substr(0, 255)); }

}  // namespace

TCairnEngine* Engine() { return the_engine.load(); }

TCairnSession* DefaultSession() {
  TCairnEngine* engine = Engine();
  return engine != nullptr ? engine->DefaultSession() : nullptr;
}

TCairnEngine& RequireEngine() {
  TCairnEngine* engine = Engine();
  if (engine == nullptr) platform::DatabaseError(component_messages::kComponentsNotStarted);
  return *engine;
}

// ---- Instances.

EngineInstance& EngineInstance::operator=(EngineInstance&& other) noexcept {
  if (this != &other) {
    // The handle's own count is given back before it takes over the other's. The moved-from handle
    // is left null, so its Release does nothing.
    Release();
    engine_ = std::exchange(other.engine_, nullptr);
  }
  return *this;
}

void EngineInstance::Release() {
  if (std::exchange(engine_, nullptr) != nullptr) TCairnEngine::FreeInstance();
}

TCairnEngine::TCairnEngine()
    : engine_(std::make_unique<TDataEngine>()), functions_(std::make_unique<TCairnFunctions>(this)) {
  engine_->Locales().LoadLocales();
  engine_->Events().SetFunctionsHook(this, &ForwardFunctions);
}

TCairnEngine::~TCairnEngine() = default;

EngineInstance TCairnEngine::NewInstance() {
  std::lock_guard<std::mutex> guard(InstanceSection());
  // The limit is on handles, not engines: the first two share one engine and a third raises. The
  // count goes up after the constructor has succeeded, so a failed creation leaves it unchanged.
  if (instance_count >= kMaxInstances) platform::DatabaseError(component_messages::kEngineExists);
  if (the_engine.load() == nullptr) the_engine.store(new TCairnEngine());  // freed by the last FreeInstance
  ++instance_count;
  return EngineInstance(the_engine.load());
}

void TCairnEngine::FreeInstance() {
  std::lock_guard<std::mutex> guard(InstanceSection());
  if (--instance_count > 0) return;
  // Declared after the guard and so destroyed before it: the engine is gone by the time another
  // thread can enter NewInstance.
  std::unique_ptr<TCairnEngine> engine(the_engine.load());
  try {
    engine->SetActive(false);
  } catch (...) {
    // The last instance goes at the program's end; sessions and the storage engine are freed
    // below whatever the stop reported.
  }
  engine->FreeSessions();
  // Cleared after the sessions are freed, so code that runs while they go can still reach the
  // engine through Engine().
  the_engine.store(nullptr);
}

void TCairnEngine::CreateDefaultSession() {
  if (default_session_ != nullptr) return;
  auto session = std::make_unique<TCairnSession>(nullptr);
  session->SetSessionName("Default");
  default_session_ = std::move(session);
}

// The handle comes first because a session needs an engine to register with; a second
// DatasetComponents finds the default session already there.
DatasetComponents::DatasetComponents() : instance_(TCairnEngine::NewInstance()) { instance_->CreateDefaultSession(); }

// ---- Active.

bool TCairnEngine::Active() const {
  std::lock_guard<std::recursive_mutex> guard(activation_section_);
  return engine_->Active();
}

void TCairnEngine::SetActive(bool active) {
  std::lock_guard<std::recursive_mutex> guard(activation_section_);
  if (engine_->Active() == active) return;
  if (active) {
    // Runs before the settings are read, so what the handler changes in them still applies to this
    // start.
    if (OnStartup) OnStartup(*this);
    ServerSettings server = server_settings_;
    // The texts are cut to 255 characters in the local copy; server_settings_ keeps them in full.
    for (std::string* text :
         {&server.ServerName, &server.ServerDescription, &server.ServerMainAddress, &server.ServerAdminAddress,
          &server.ServerEncryptionPassword, &server.ServerConfigFileName, &server.ServerConfigPassword}) {
      *text = CutEngineSetting(*text);
    }
    engine_->Start(CutEngineSetting(LockFileName()), server);
    engine_->StartAdminServer();
    engine_->StartMainServer();
  } else {
    // Sessions work on the running engine, so they are deactivated before it stops. OnShutdown
    // follows the stop.
    DeactivateSessions();
    engine_->Stop();
    if (OnShutdown) OnShutdown(*this);
  }
}

void TCairnEngine::CheckInactive() const {
  if (Active()) platform::DatabaseError(component_messages::kEngineActive);
}

// ---- The session registry.

void TCairnEngine::AddSession(TCairnSession& session) {
  std::lock_guard<std::recursive_mutex> guard(registry_section_);
  sessions_.push_back(&session);
  session.registered_ = true;
}

void TCairnEngine::RemoveSession(TCairnSession& session) {
  std::lock_guard<std::recursive_mutex> guard(registry_section_);
  std::erase(sessions_, &session);
  session.registered_ = false;
}

TCairnSession* TCairnEngine::FindSession(std::string_view name) const {
  std::lock_guard<std::recursive_mutex> guard(registry_section_);
  // The empty name stands for the default session, and the result is null if none has been
  // created.
  if (name.empty()) return default_session_.get();
  for (TCairnSession* session : sessions_) {
    if (platform::Cp1252SameText(session->SessionName(), name)) return session;
  }
  return nullptr;
}

TCairnSession& TCairnEngine::GetSession(std::string_view name) const {
  TCairnSession* session = FindSession(name);
  if (session == nullptr) platform::DatabaseErrorFmt(component_messages::kSessionNameInvalid, {name});
  return *session;
}

void TCairnEngine::RenameSession(TCairnSession& session, const std::string& name) {
  std::lock_guard<std::recursive_mutex> guard(registry_section_);
  // Empty names are not compared, so several sessions may be unnamed. A session is not compared
  // with itself either, which lets it change just the case of its own name.
  if (!name.empty()) {
    for (const TCairnSession* other : sessions_) {
      if (other != &session && platform::Cp1252SameText(other->SessionName(), name)) {
        platform::DatabaseErrorFmt(component_messages::kSessionNameExists, {name});
      }
    }
  }
  session.session_name_ = name;
}

void TCairnEngine::DeactivateSessions() {
  // SetActive already holds this lock when it calls here, which works because the mutex is
  // recursive.
  std::lock_guard<std::recursive_mutex> activation(activation_section_);
  std::lock_guard<std::recursive_mutex> guard(registry_section_);
  for (size_t k = sessions_.size(); k-- > 0;) {
    // Deactivating a session may shrink the list. With five sessions, if stopping number 4 removes
    // two entries, three remain: k = 3 is skipped and k = 2 comes next.
    if (k < sessions_.size()) sessions_[k]->SetActive(false);
  }
}

void TCairnEngine::FreeSessions() {
  std::lock_guard<std::recursive_mutex> activation(activation_section_);
  std::lock_guard<std::recursive_mutex> guard(registry_section_);
  wrapped_databases_.clear();
  wrapped_sessions_.clear();  // their destructors leave the registry
  // Every pass has to take one entry off the list or the loop would not end. The default session
  // is owned here and destroyed; the others belong to someone else, so they are deactivated and
  // struck off but not deleted.
  while (!sessions_.empty()) {
    TCairnSession* last = sessions_.back();
    if (last == default_session_.get()) {
      default_session_.reset();  // its destructor leaves the registry
    } else {
      last->SetActive(false);
      // FreeSessionNumber ignores negative numbers, so -1 marks a session with no number to
      // return.
      last->auto_number_ = -1;
      RemoveSession(*last);
    }
  }
  session_numbers_.clear();
}

int TCairnEngine::AllocSessionNumber() {
  std::lock_guard<std::recursive_mutex> guard(registry_section_);
  // The lowest free number is used again: with 0 and 2 taken the answer is 1, and with 0 and 1
  // taken the list grows and the answer is 2.
  auto free = std::find(session_numbers_.begin(), session_numbers_.end(), false);
  const int number = static_cast<int>(free - session_numbers_.begin());
  if (free == session_numbers_.end()) {
    session_numbers_.push_back(true);
  } else {
    *free = true;
  }
  return number;
}

void TCairnEngine::FreeSessionNumber(int number) {
  if (number < 0) return;
  std::lock_guard<std::recursive_mutex> guard(registry_section_);
  // FreeSessions empties the list, so a number handed back after that is out of range and is
  // ignored.
  if (static_cast<size_t>(number) < session_numbers_.size()) session_numbers_[static_cast<size_t>(number)] = false;
}

}  // namespace cairn
