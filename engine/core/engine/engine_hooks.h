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
struct THook;

template <typename R, typename... Args>
struct THook<R(Args...)> {
  using Procedure = R (*)(void* data, Args... args);
  void* Data = nullptr;
  Procedure Proc = nullptr;

  bool Installed() const { return Proc != nullptr; }
  R operator()(Args... args) const { return Proc(Data, args...); }
};

// Size of a server log record, handed through unread.
constexpr size_t kServerLogRecordSize = 416;
using TServerLogRecord = std::array<uint8_t, kServerLogRecordSize>;

// Crypto: the context is an opaque block of bytes made by the init hook.
using TCryptoInitHook = THook<void(const uint8_t* key, int32_t keyLength, std::vector<uint8_t>& context)>;
using TCryptoBlockHook = THook<void(std::vector<uint8_t>& context, uint8_t* block8)>;
using TCryptoResetHook = THook<void(std::vector<uint8_t>& context)>;
// Compression: returns a new buffer.
using TCompressHook = THook<std::vector<uint8_t>(std::span<const uint8_t> input, int32_t level)>;
using TDecompressHook = THook<std::vector<uint8_t>(std::span<const uint8_t> input)>;
// Full text.
using TTextIndexFilterHook = THook<void(std::string_view tableName, std::string_view fieldName, std::string& text)>;
using TTextIndexTokenFilterHook =
    THook<void(std::string_view tableName, std::string_view fieldName, std::string_view token, bool& include)>;
// Custom functions: the call record (custom_function.h) and the capacity of the function list;
// a result left empty is "no result".
using TCustomFunctionHook =
    THook<void(const TCustomFunctionCall& call, int32_t capacity, std::optional<std::vector<uint8_t>>& result)>;
using TFunctionsHook = THook<void(uint16_t& count, std::vector<std::unique_ptr<TCustomFunctionDescriptor>>& descriptors,
                                  int32_t capacity)>;
// Record events.
using TTriggerHook =
    THook<void(TTriggerKind kind, TEngineSessionState* session, const uint8_t* oldRecord, const uint8_t* newRecord,
               int32_t recordNumber, TDataCursor* cursor, TDataDirectory* database)>;
using TRecordErrorHook = THook<void(TRecordErrorKind kind, TEngineSessionState* session, TRecordErrorAction& action,
                                    const std::exception_ptr& error, const uint8_t* record, int32_t recordNumber,
                                    TDataCursor* cursor, TDataDirectory* database)>;
// Server events.
using TServerEventHook = THook<void()>;
using TServerLogEventHook = THook<void(const TServerLogRecord& record)>;
using TServerLogCountHook = THook<void(int32_t& count)>;
using TServerLogRecordHook = THook<void(int32_t recordNumber, TServerLogRecord& record)>;
using TServerConnectHook = THook<void(bool encrypted, std::string_view clientAddress, void*& userData)>;
using TServerReconnectHook = THook<void(bool encrypted, std::string_view clientAddress, void* userData)>;
using TServerLoginHook = THook<void(std::string_view userName, void* userData)>;
using TServerLogoutHook = THook<void(void*& userData)>;
using TServerDisconnectHook = THook<void(void* userData, std::string_view lastClientAddress)>;
using TServerScheduledEventHook = THook<void(std::string_view eventName, bool& completed)>;
using TServerProcedureHook =
    THook<void(TEngineSessionState* serverSession, std::string_view procedureName, TServerProcedureAreas& areas)>;

// The 24 hooks of the engine object.
struct TEngineHooks {
  TCryptoInitHook OnCryptoInit;
  TCryptoBlockHook OnEncryptBlock;
  TCryptoBlockHook OnDecryptBlock;
  TCryptoResetHook OnCryptoReset;
  TCompressHook OnCompress;
  TDecompressHook OnDecompress;
  TTextIndexFilterHook OnTextIndexFilter;
  TTextIndexTokenFilterHook OnTextIndexTokenFilter;
  TCustomFunctionHook OnCustomFunction;
  TFunctionsHook Functions;
  TTriggerHook Triggers;
  TRecordErrorHook RecordErrors;
  TServerEventHook OnServerStart;
  TServerEventHook OnServerStop;
  TServerLogEventHook OnServerLogEvent;
  TServerLogCountHook OnServerLogCount;
  TServerLogRecordHook OnServerLogRecord;
  TServerConnectHook OnServerConnect;
  TServerReconnectHook OnServerReconnect;
  TServerLoginHook OnServerLogin;
  TServerLogoutHook OnServerLogout;
  TServerDisconnectHook OnServerDisconnect;
  TServerScheduledEventHook OnServerScheduledEvent;
  TServerProcedureHook OnServerProcedure;
};

}  // namespace cairn
