/*
 * Forwards engine and server events to installed hooks, and does nothing, or returns an empty
 * result, when the hook is missing. Record events depend only on their hook, while server events
 * also need the ServerEngine setting, which is read again at each event. Hooks that receive a
 * session run inside a scope object that puts the session into application mode and restores it on
 * return or on an exception.
 */
#include "engine/core/engine/engine_events.h"

#include "engine/core/engine/engine_settings.h"

namespace cairn {
namespace {

// Switches a session into application mode for the length of a hook call, and back only when
// it was switched here (or always, with alwaysSwitchOff), also when the hook raises.
class ApplicationModeScope {
 public:
  // A null session is accepted and makes both constructor and destructor do nothing. With
  // alwaysSwitchOff false, a session already in application mode gives switched_ = false, so a
  // nested event leaves the mode on for the outer hook still running. With alwaysSwitchOff true,
  // the same session is switched off at the end.
  ApplicationModeScope(EngineSessionState* session, bool alwaysSwitchOff) : session_(session) {
    if (session_ == nullptr) return;
    switched_ = alwaysSwitchOff || !session_->ApplicationMode();
    if (!session_->ApplicationMode()) session_->SetApplicationMode(true);
  }
  ~ApplicationModeScope() {
    if (session_ != nullptr && switched_) session_->SetApplicationMode(false);
  }
  // A copy would run the destructor a second time and could switch the mode off while the hook is
  // still running.
  ApplicationModeScope(const ApplicationModeScope&) = delete;
  ApplicationModeScope& operator=(const ApplicationModeScope&) = delete;

 private:
  EngineSessionState* session_;
  bool switched_ = false;
};

}  // namespace

bool EngineEvents::ServerEngine() const { return settings_.Values().ServerEngine; }

void EngineEvents::DoTrigger(TriggerKind kind, EngineSessionState* session, const uint8_t* oldRecord,
                             const uint8_t* newRecord, int32_t recordNumber, TDataCursor* cursor,
                             TDataDirectory* database) {
  // The check comes before the scope, so without a hook the session's mode is never touched.
  if (!hooks_.Triggers.Installed()) return;
  ApplicationModeScope mode(session, false);
  hooks_.Triggers(kind, session, oldRecord, newRecord, recordNumber, cursor, database);
}

// The hook gets action by reference and answers through it. Without a hook, action keeps the value
// the caller put there, so the caller must set a default first.
void EngineEvents::DoRecordError(RecordErrorKind kind, EngineSessionState* session, RecordErrorAction& action,
                                 const std::exception_ptr& error, const uint8_t* record, int32_t recordNumber,
                                 TDataCursor* cursor, TDataDirectory* database) {
  if (!hooks_.RecordErrors.Installed()) return;
  ApplicationModeScope mode(session, false);
  hooks_.RecordErrors(kind, session, action, error, record, recordNumber, cursor, database);
}

void EngineEvents::DoServerStart() {
  if (ServerEngine() && hooks_.OnServerStart.Installed()) hooks_.OnServerStart();
}

void EngineEvents::DoServerStop() {
  if (ServerEngine() && hooks_.OnServerStop.Installed()) hooks_.OnServerStop();
}

void EngineEvents::DoServerLogEvent(const ServerLogRecord& record) {
  if (!ServerEngine() || !hooks_.OnServerLogEvent.Installed()) return;
  // The hook is handed a local copy, so whatever it does to the record's own fields does not reach
  // the caller's record.
  const ServerLogRecord copy = record;
  hooks_.OnServerLogEvent(copy);
}

int32_t EngineEvents::DoServerLogCount() {
  // Zero is the answer when no hook runs or when the hook leaves the count alone.
  int32_t count = 0;
  if (ServerEngine() && hooks_.OnServerLogCount.Installed()) hooks_.OnServerLogCount(count);
  return count;
}

ServerLogRecord EngineEvents::DoServerLogRecord(int32_t recordNumber) {
  // Value-initialized, so a caller gets a defined record even if no hook fills it.
  ServerLogRecord record{};
  if (ServerEngine() && hooks_.OnServerLogRecord.Installed()) hooks_.OnServerLogRecord(recordNumber, record);
  return record;
}

// The hook may store a pointer of its own in userData. The engine side only carries it: the caller
// keeps the returned value and passes it to the later reconnect, login, logout and disconnect
// events. It is null if no hook sets it.
void* EngineEvents::DoServerConnect(bool encrypted, std::string_view clientAddress) {
  void* userData = nullptr;
  if (ServerEngine() && hooks_.OnServerConnect.Installed()) hooks_.OnServerConnect(encrypted, clientAddress, userData);
  return userData;
}

void EngineEvents::DoServerReconnect(bool encrypted, std::string_view clientAddress, void* userData) {
  if (ServerEngine() && hooks_.OnServerReconnect.Installed())
    hooks_.OnServerReconnect(encrypted, clientAddress, userData);
}

void EngineEvents::DoServerLogin(std::string_view userName, void* userData) {
  if (ServerEngine() && hooks_.OnServerLogin.Installed()) hooks_.OnServerLogin(userName, userData);
}

// Unlike the other events after connect, this one passes userData by reference, so the hook can
// replace or null the caller's pointer before the disconnect event receives it.
void EngineEvents::DoServerLogout(void*& userData) {
  if (ServerEngine() && hooks_.OnServerLogout.Installed()) hooks_.OnServerLogout(userData);
}

void EngineEvents::DoServerDisconnect(void* userData, std::string_view lastClientAddress) {
  if (ServerEngine() && hooks_.OnServerDisconnect.Installed()) hooks_.OnServerDisconnect(userData, lastClientAddress);
}

void EngineEvents::DoServerScheduledEvent(std::string_view eventName, bool& completed) {
  if (ServerEngine() && hooks_.OnServerScheduledEvent.Installed()) hooks_.OnServerScheduledEvent(eventName, completed);
}

void EngineEvents::DoServerProcedure(EngineSessionState* serverSession, std::string_view procedureName,
                                     ServerProcedureAreas& areas) {
  // Cleared before the hook check, so results of an earlier call cannot be taken for this one's
  // when no hook is installed.
  areas.ResultCount = 0;
  areas.ResultSize = 0;
  areas.Results.clear();
  if (!ServerEngine() || !hooks_.OnServerProcedure.Installed()) return;
  // Passing true means the session leaves application mode even if it was in it on entry. This
  // happens only when a hook is installed, since the return above skips the scope.
  ApplicationModeScope mode(serverSession, true);
  hooks_.OnServerProcedure(serverSession, procedureName, areas);
}

}  // namespace cairn
