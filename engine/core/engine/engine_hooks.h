// The service hooks of the engine object: (data, procedure) pairs that the engine
// component installs. Every call passes the stored data first. A pair without a
// procedure is not installed, and the engine then takes its built-in behaviour or
// does nothing.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/engine/component_interface.h"
#include "engine/core/values/custom_function.h"

namespace cairn {

class TDataCursor;
class TDataDirectory;

template <typename Signature>
struct Hook;

template <typename R, typename... Args>
struct Hook<R(Args...)> {
  using Procedure = R (*)(void* data, Args... args);
  void* Data = nullptr;
  Procedure Proc = nullptr;

  bool Installed() const { return Proc != nullptr; }
  R operator()(Args... args) const { return Proc(Data, args...); }
};

// Size of a server log record, handed through unread.
constexpr size_t kServerLogRecordSize = 416;
using ServerLogRecord = std::array<uint8_t, kServerLogRecordSize>;

// Crypto: the context is an opaque block of bytes made by the init hook.
using CryptoInitHook = Hook<void(const uint8_t* key, int32_t keyLength, std::vector<uint8_t>& context)>;
using CryptoBlockHook = Hook<void(std::vector<uint8_t>& context, uint8_t* block8)>;
using CryptoResetHook = Hook<void(std::vector<uint8_t>& context)>;
// Compression: returns a new buffer.
using CompressHook = Hook<std::vector<uint8_t>(std::span<const uint8_t> input, int32_t level)>;
using DecompressHook = Hook<std::vector<uint8_t>(std::span<const uint8_t> input)>;
// Full text.
using TextIndexFilterHook = Hook<void(std::string_view tableName, std::string_view fieldName, std::string& text)>;
using TextIndexTokenFilterHook =
    Hook<void(std::string_view tableName, std::string_view fieldName, std::string_view token, bool& include)>;
// Custom functions: the call record (custom_function.h) and the capacity of the function list;
// a result left empty is "no result".
using CustomFunctionHook =
    Hook<void(const CustomFunctionCall& call, int32_t capacity, std::optional<std::vector<uint8_t>>& result)>;
using FunctionsHook =
    Hook<void(uint16_t& count, std::vector<std::unique_ptr<CustomFunctionDescriptor>>& descriptors, int32_t capacity)>;
// Record events.
using TriggerHook =
    Hook<void(TriggerKind kind, EngineSessionState* session, const uint8_t* oldRecord, const uint8_t* newRecord,
              int32_t recordNumber, TDataCursor* cursor, TDataDirectory* database)>;
using RecordErrorHook = Hook<void(RecordErrorKind kind, EngineSessionState* session, RecordErrorAction& action,
                                  const std::exception_ptr& error, const uint8_t* record, int32_t recordNumber,
                                  TDataCursor* cursor, TDataDirectory* database)>;
// Server events.
using ServerEventHook = Hook<void()>;
using ServerLogEventHook = Hook<void(const ServerLogRecord& record)>;
using ServerLogCountHook = Hook<void(int32_t& count)>;
using ServerLogRecordHook = Hook<void(int32_t recordNumber, ServerLogRecord& record)>;
using ServerConnectHook = Hook<void(bool encrypted, std::string_view clientAddress, void*& userData)>;
using ServerReconnectHook = Hook<void(bool encrypted, std::string_view clientAddress, void* userData)>;
using ServerLoginHook = Hook<void(std::string_view userName, void* userData)>;
using ServerLogoutHook = Hook<void(void*& userData)>;
using ServerDisconnectHook = Hook<void(void* userData, std::string_view lastClientAddress)>;
using ServerScheduledEventHook = Hook<void(std::string_view eventName, bool& completed)>;
using ServerProcedureHook =
    Hook<void(EngineSessionState* serverSession, std::string_view procedureName, ServerProcedureAreas& areas)>;

// The 24 hooks of the engine object.
struct EngineHooks {
  CryptoInitHook OnCryptoInit;
  CryptoBlockHook OnEncryptBlock;
  CryptoBlockHook OnDecryptBlock;
  CryptoResetHook OnCryptoReset;
  CompressHook OnCompress;
  DecompressHook OnDecompress;
  TextIndexFilterHook OnTextIndexFilter;
  TextIndexTokenFilterHook OnTextIndexTokenFilter;
  CustomFunctionHook OnCustomFunction;
  FunctionsHook Functions;
  TriggerHook Triggers;
  RecordErrorHook RecordErrors;
  ServerEventHook OnServerStart;
  ServerEventHook OnServerStop;
  ServerLogEventHook OnServerLogEvent;
  ServerLogCountHook OnServerLogCount;
  ServerLogRecordHook OnServerLogRecord;
  ServerConnectHook OnServerConnect;
  ServerReconnectHook OnServerReconnect;
  ServerLoginHook OnServerLogin;
  ServerLogoutHook OnServerLogout;
  ServerDisconnectHook OnServerDisconnect;
  ServerScheduledEventHook OnServerScheduledEvent;
  ServerProcedureHook OnServerProcedure;
};

}  // namespace cairn
