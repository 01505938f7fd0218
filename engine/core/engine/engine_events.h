// The engine's hooks and the events that call them: record events (triggers, record errors),
// the database server's events, and the installation of every hook.
//
// Installing a pair without a procedure removes the hook. Exceptions of these hooks propagate to
// the caller. Server events call their hook only in a server engine.
#pragma once

#include <cstdint>
#include <exception>
#include <string_view>

#include "engine/core/engine/component_interface.h"
#include "engine/core/engine/engine_hooks.h"

namespace cairn {

class EngineSettings;

class EngineEvents {
 public:
  explicit EngineEvents(const EngineSettings& settings) : settings_(settings) {}

  EngineHooks& Hooks() { return hooks_; }
  const EngineHooks& Hooks() const { return hooks_; }

  // ---- Record events: the session is in application mode for the length of the hook, and is
  // switched back only when the event switched it, also when the hook raises.
  void DoTrigger(TriggerKind kind, EngineSessionState* session, const uint8_t* oldRecord, const uint8_t* newRecord,
                 int32_t recordNumber, TDataCursor* cursor, TDataDirectory* database);
  void DoRecordError(RecordErrorKind kind, EngineSessionState* session, RecordErrorAction& action,
                     const std::exception_ptr& error, const uint8_t* record, int32_t recordNumber, TDataCursor* cursor,
                     TDataDirectory* database);

  // ---- Server events.
  void DoServerStart();
  void DoServerStop();
  void DoServerLogEvent(const ServerLogRecord& record);
  int32_t DoServerLogCount();
  ServerLogRecord DoServerLogRecord(int32_t recordNumber);
  void* DoServerConnect(bool encrypted, std::string_view clientAddress);
  void DoServerReconnect(bool encrypted, std::string_view clientAddress, void* userData);
  void DoServerLogin(std::string_view userName, void* userData);
  void DoServerLogout(void*& userData);
  void DoServerDisconnect(void* userData, std::string_view lastClientAddress);
  void DoServerScheduledEvent(std::string_view eventName, bool& completed);
  // Empties the result areas first; the session is in application mode for the hook and
  // always leaves it afterwards.
  void DoServerProcedure(EngineSessionState* serverSession, std::string_view procedureName,
                         ServerProcedureAreas& areas);

  // ---- Installation.
  void SetOnCryptoInit(void* data, CryptoInitHook::Procedure proc) { hooks_.OnCryptoInit = {data, proc}; }
  void SetOnEncryptBlock(void* data, CryptoBlockHook::Procedure proc) { hooks_.OnEncryptBlock = {data, proc}; }
  void SetOnDecryptBlock(void* data, CryptoBlockHook::Procedure proc) { hooks_.OnDecryptBlock = {data, proc}; }
  void SetOnCryptoReset(void* data, CryptoResetHook::Procedure proc) { hooks_.OnCryptoReset = {data, proc}; }
  void SetOnCompress(void* data, CompressHook::Procedure proc) { hooks_.OnCompress = {data, proc}; }
  void SetOnDecompress(void* data, DecompressHook::Procedure proc) { hooks_.OnDecompress = {data, proc}; }
  void SetOnTextIndexFilter(void* data, TextIndexFilterHook::Procedure proc) {
    hooks_.OnTextIndexFilter = {data, proc};
  }
  void SetOnTextIndexTokenFilter(void* data, TextIndexTokenFilterHook::Procedure proc) {
    hooks_.OnTextIndexTokenFilter = {data, proc};
  }
  void SetOnCustomFunction(void* data, CustomFunctionHook::Procedure proc) { hooks_.OnCustomFunction = {data, proc}; }
  void SetFunctionsHook(void* data, FunctionsHook::Procedure proc) { hooks_.Functions = {data, proc}; }
  void SetTriggerHooks(void* data, TriggerHook::Procedure proc) { hooks_.Triggers = {data, proc}; }
  void SetErrorHooks(void* data, RecordErrorHook::Procedure proc) { hooks_.RecordErrors = {data, proc}; }
  void SetOnServerStart(void* data, ServerEventHook::Procedure proc) { hooks_.OnServerStart = {data, proc}; }
  void SetOnServerStop(void* data, ServerEventHook::Procedure proc) { hooks_.OnServerStop = {data, proc}; }
  void SetOnServerLogEvent(void* data, ServerLogEventHook::Procedure proc) { hooks_.OnServerLogEvent = {data, proc}; }
  void SetOnServerLogCount(void* data, ServerLogCountHook::Procedure proc) { hooks_.OnServerLogCount = {data, proc}; }
  void SetOnServerLogRecord(void* data, ServerLogRecordHook::Procedure proc) {
    hooks_.OnServerLogRecord = {data, proc};
  }
  void SetOnServerConnect(void* data, ServerConnectHook::Procedure proc) { hooks_.OnServerConnect = {data, proc}; }
  void SetOnServerReconnect(void* data, ServerReconnectHook::Procedure proc) {
    hooks_.OnServerReconnect = {data, proc};
  }
  void SetOnServerLogin(void* data, ServerLoginHook::Procedure proc) { hooks_.OnServerLogin = {data, proc}; }
  void SetOnServerLogout(void* data, ServerLogoutHook::Procedure proc) { hooks_.OnServerLogout = {data, proc}; }
  void SetOnServerDisconnect(void* data, ServerDisconnectHook::Procedure proc) {
    hooks_.OnServerDisconnect = {data, proc};
  }
  void SetOnServerScheduledEvent(void* data, ServerScheduledEventHook::Procedure proc) {
    hooks_.OnServerScheduledEvent = {data, proc};
  }
  void SetOnServerProcedure(void* data, ServerProcedureHook::Procedure proc) {
    hooks_.OnServerProcedure = {data, proc};
  }

 private:
  bool ServerEngine() const;

  const EngineSettings& settings_;
  EngineHooks hooks_;
};

}  // namespace cairn
