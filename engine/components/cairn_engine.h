// The engine component: the one component face of the process's storage engine (TDataEngine), and
// the registry of every session component of the process.
//
// One per process. TCairnEngine::NewInstance hands out counted instances of the same object: the
// first builds it (with its storage engine), the second is the engine component an application
// places itself, a third is refused ("An engine component already exists"). The object goes with
// its last instance: sessions are deactivated and freed, the storage engine stops and is freed.
// DatasetComponents holds the instance the program starts with, and the session "Default".
//
// Settings. The storage engine's own settings (buffer limits, extensions, lock timing...) are kept
// once, in the storage engine, and read from there; the lock file name and the server settings are
// handed to it when it starts. Every setter refuses while the engine is active ("Cannot perform
// this operation when the engine is active"), except for the value the setting already has.
//
// Events. The cipher, compression, full-text, custom-function, trigger and record-error events
// forward the storage engine's hooks: a handler installs its hook, an empty one removes it and the
// storage engine takes its built-in behaviour. (The server hooks are the database server's.)
//
// Record events. A trigger or record-error handler receives the session and database components
// of the write (the application's own, or components made to front an engine session or database
// made elsewhere, kept until the engine component goes) and the cursor's trigger record
// (cairn_record.h). Before a write the record is in edit state, so that the handler's field
// assignments are written; after it the record shows what was written. An exception of a trigger
// handler that is not an engine error becomes engine error 11314 naming the table. A record-error
// handler answers daFail, daAbort or daRetry; on daRetry the record stays in edit state, so that
// its changes are used by the retry.
//
// Custom functions. Functions holds the declarations the storage engine takes when it starts;
// OnCustomFunction answers a call with the arguments as parameters and a Variant result, which is
// converted to the declared result type (NULL when it does not convert).
//
// Locks. The registry section guards the list of sessions, their names and the automatic session
// numbers. The activation section is held while the engine or any session changes Active, so
// that two threads activating sessions at once start the storage engine and the default session
// once; it is taken before the registry section, never after it. Deactivating the engine (and the
// end of the last instance) belongs to one thread while no other uses a session.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/engine/data_engine.h"
#include "platform/dataset/db_types.h"
#include "platform/dataset/variant.h"

namespace cairn {

class TCairnSession;
class TCairnEngine;
class TCairnDatabase;
class TCairnFunctions;
class TCairnParams;
class TCairnRecord;
class TDataCursor;

// What every component reports as its EngineVersion.
inline constexpr const char* kEngineVersionText = "4.29 Build 4";

enum TEngineType { etClient, etServer };

// One counted instance of the process's engine component; the instance is given back when the
// handle goes.
class EngineInstance {
 public:
  EngineInstance() = default;
  ~EngineInstance() { Release(); }
  EngineInstance(EngineInstance&& other) noexcept : engine_(std::exchange(other.engine_, nullptr)) {}
  EngineInstance& operator=(EngineInstance&& other) noexcept;
  EngineInstance(const EngineInstance&) = delete;
  EngineInstance& operator=(const EngineInstance&) = delete;

  // Gives the instance back now (the engine component goes with its last instance).
  void Release();
  TCairnEngine* get() const { return engine_; }
  TCairnEngine* operator->() const { return engine_; }
  TCairnEngine& operator*() const { return *engine_; }

 private:
  friend class TCairnEngine;
  explicit EngineInstance(TCairnEngine* engine) : engine_(engine) {}
  TCairnEngine* engine_ = nullptr;
};

class TCairnEngine {
 public:
  using TNotifyEvent = std::function<void(TCairnEngine&)>;
  using TCryptoInitEvent =
      std::function<void(TCairnEngine&, std::span<const uint8_t> key, std::vector<uint8_t>& context)>;
  using TCryptoBlockEvent = std::function<void(TCairnEngine&, std::vector<uint8_t>& context, uint8_t* block8)>;
  using TCryptoResetEvent = std::function<void(TCairnEngine&, std::vector<uint8_t>& context)>;
  using TCompressEvent =
      std::function<void(TCairnEngine&, std::span<const uint8_t> input, uint8_t level, std::vector<uint8_t>& output)>;
  using TDecompressEvent =
      std::function<void(TCairnEngine&, std::span<const uint8_t> input, std::vector<uint8_t>& output)>;
  using TTextIndexFilterEvent =
      std::function<void(TCairnEngine&, std::string_view table_name, std::string_view field_name, std::string& text)>;
  using TTextIndexTokenFilterEvent = std::function<void(
      TCairnEngine&, std::string_view table_name, std::string_view field_name, std::string_view token, bool& include)>;

  using TTriggerEvent = std::function<void(TCairnEngine&, TCairnSession& session, TCairnDatabase& database,
                                           const std::string& table_name, TCairnRecord& record)>;
  using TRecordErrorEvent =
      std::function<void(TCairnEngine&, TCairnSession& session, TCairnDatabase& database, const std::string& table_name,
                         TCairnRecord& record, const std::exception& error, platform::TDataAction& action)>;
  using TCustomFunctionEvent = std::function<void(TCairnEngine&, const std::string& function_name, TCairnParams& params,
                                                  platform::Variant& result)>;

  // The existing engine component, or a new one; "An engine component already exists" when two
  // instances are held already.
  static EngineInstance NewInstance();
  ~TCairnEngine();
  TCairnEngine(const TCairnEngine&) = delete;
  TCairnEngine& operator=(const TCairnEngine&) = delete;

  TDataEngine& DataEngine() const { return *engine_; }
  const char* EngineVersion() const { return kEngineVersionText; }

  // ---- Active: the storage engine runs. True fires OnStartup and starts it (and, in a server
  // engine, the server); False deactivates every session, stops it and fires OnShutdown.
  bool Active() const;
  void SetActive(bool active);
  // "Cannot perform this operation when the engine is active".
  void CheckInactive() const;
  std::recursive_mutex& ActivationSection() const { return activation_section_; }

  // ---- Settings. Every setting back to its default, and the forwarded events cleared.
  void SetDefaults();
  TEngineType EngineType() const;
  void SetEngineType(TEngineType type);
  const std::string& EngineSignature() const;
  void SetEngineSignature(std::string_view signature);
  bool LargeFileSupport() const;
  void SetLargeFileSupport(bool on);
  // Read by the datasets; may change at any time.
  bool FilterRecordCounts() const { return filter_record_counts_; }
  void SetFilterRecordCounts(bool on) { filter_record_counts_ = on; }
  const std::string& LockFileName() const;
  void SetLockFileName(std::string_view name);
  // Raised to their minimums: data size 8,192 and count 16, index size 32,768 and count 8, BLOB
  // size 8,192 and count 32.
  int32_t MaxTableDataBufferSize() const;
  void SetMaxTableDataBufferSize(int32_t value);
  int32_t MaxTableDataBufferCount() const;
  void SetMaxTableDataBufferCount(int32_t value);
  int32_t MaxTableIndexBufferSize() const;
  void SetMaxTableIndexBufferSize(int32_t value);
  int32_t MaxTableIndexBufferCount() const;
  void SetMaxTableIndexBufferCount(int32_t value);
  int32_t MaxTableBlobBufferSize() const;
  void SetMaxTableBlobBufferSize(int32_t value);
  int32_t MaxTableBlobBufferCount() const;
  void SetMaxTableBlobBufferCount(int32_t value);
  // The twelve file extensions; one without a leading "." gets it.
  const std::string& TableExtension(EngineExtension which) const;
  void SetTableExtension(EngineExtension which, std::string_view extension);
  bool CreateTempTablesInDatabase() const;
  void SetCreateTempTablesInDatabase(bool on);
  // A value above 100 is not stored.
  uint8_t TableFilterIndexThreshhold() const;
  void SetTableFilterIndexThreshhold(uint8_t value);
  uint16_t TableReadLockWaitTime() const;
  void SetTableReadLockWaitTime(uint16_t value);
  uint16_t TableReadLockRetryCount() const;
  void SetTableReadLockRetryCount(uint16_t value);
  uint16_t TableWriteLockWaitTime() const;
  void SetTableWriteLockWaitTime(uint16_t value);
  uint16_t TableWriteLockRetryCount() const;
  void SetTableWriteLockRetryCount(uint16_t value);
  uint16_t TableTransLockWaitTime() const;
  void SetTableTransLockWaitTime(uint16_t value);
  uint16_t TableTransLockRetryCount() const;
  void SetTableTransLockRetryCount(uint16_t value);
  // 0 is ignored.
  uint16_t TableMaxReadLockCount() const;
  void SetTableMaxReadLockCount(uint16_t value);
  // Server name, description, addresses, ports, thread caches, encryption and configuration file,
  // handed to the storage engine when it starts (texts cut to 255 characters).
  const ServerSettings& GetServerSettings() const { return server_settings_; }
  void SetServerSettings(const ServerSettings& settings);

  // ---- Events.
  TNotifyEvent OnStartup;   // Active becomes True, before the storage engine starts
  TNotifyEvent OnShutdown;  // Active becomes False, after the storage engine stopped
  void SetOnCryptoInit(TCryptoInitEvent handler);
  void SetOnEncryptBlock(TCryptoBlockEvent handler);
  void SetOnDecryptBlock(TCryptoBlockEvent handler);
  void SetOnCryptoReset(TCryptoResetEvent handler);
  void SetOnCompress(TCompressEvent handler);
  void SetOnDecompress(TDecompressEvent handler);
  void SetOnTextIndexFilter(TTextIndexFilterEvent handler);
  void SetOnTextIndexTokenFilter(TTextIndexTokenFilterEvent handler);

  // ---- Custom functions: the declarations (changed only while inactive) and their answers.
  TCairnFunctions& Functions() const { return *functions_; }
  // Copies the declarations.
  void SetFunctions(const TCairnFunctions& functions);
  void SetOnCustomFunction(TCustomFunctionEvent handler);

  // ---- Record events.
  void SetBeforeInsertTrigger(TTriggerEvent handler) { SetTrigger(TriggerKind::kBeforeInsert, std::move(handler)); }
  void SetAfterInsertTrigger(TTriggerEvent handler) { SetTrigger(TriggerKind::kAfterInsert, std::move(handler)); }
  void SetBeforeUpdateTrigger(TTriggerEvent handler) { SetTrigger(TriggerKind::kBeforeUpdate, std::move(handler)); }
  void SetAfterUpdateTrigger(TTriggerEvent handler) { SetTrigger(TriggerKind::kAfterUpdate, std::move(handler)); }
  void SetBeforeDeleteTrigger(TTriggerEvent handler) { SetTrigger(TriggerKind::kBeforeDelete, std::move(handler)); }
  void SetAfterDeleteTrigger(TTriggerEvent handler) { SetTrigger(TriggerKind::kAfterDelete, std::move(handler)); }
  void SetOnInsertError(TRecordErrorEvent handler) { SetRecordError(RecordErrorKind::kInsert, std::move(handler)); }
  void SetOnUpdateError(TRecordErrorEvent handler) { SetRecordError(RecordErrorKind::kUpdate, std::move(handler)); }
  void SetOnDeleteError(TRecordErrorEvent handler) { SetRecordError(RecordErrorKind::kDelete, std::move(handler)); }

  // ---- The session registry.
  void AddSession(TCairnSession& session);
  void RemoveSession(TCairnSession& session);
  // The default session for an empty name; otherwise the first registered session of that name,
  // ignoring case; nullptr when none.
  TCairnSession* FindSession(std::string_view name) const;
  // FindSession; "Session name '%s' is not valid" when none.
  TCairnSession& GetSession(std::string_view name) const;
  TCairnSession* DefaultSession() const { return default_session_.get(); }
  // Every registered session inactive, the last registered first.
  void DeactivateSessions();
  // Frees the sessions the engine component made (the default session) and lets go of the
  // others, which stay with whoever holds them, inactive and unregistered.
  void FreeSessions();
  // The lowest automatic session number not in use, now in use; giving back a negative number
  // does nothing.
  int AllocSessionNumber();
  void FreeSessionNumber(int number);

 private:
  friend class EngineInstance;
  friend class DatasetComponents;
  friend class TCairnSession;  // names itself through RenameSession

  TCairnEngine();
  static void FreeInstance();
  void CreateDefaultSession();
  // Stores the name under the registry section, refusing a name another session has.
  void RenameSession(TCairnSession& session, const std::string& name);
  template <typename T, typename Setter>
  void ChangeSetting(const T& current, const T& value, Setter setter);

  // The components a record event hands its handler.
  struct RecordEventParties {
    TCairnSession* session = nullptr;
    TCairnDatabase* database = nullptr;
    TCairnRecord* record = nullptr;
  };
  RecordEventParties PartiesOf(EngineSessionState* session, TDataDirectory* database, TDataCursor& cursor);
  void SetTrigger(TriggerKind kind, TTriggerEvent handler);
  void SetRecordError(RecordErrorKind kind, TRecordErrorEvent handler);
  TRecordErrorEvent& RecordErrorHandler(RecordErrorKind kind);
  static void ForwardTrigger(void* data, TriggerKind kind, EngineSessionState* session, const uint8_t* old_record,
                             const uint8_t* new_record, int32_t record_number, TDataCursor* cursor,
                             TDataDirectory* database);
  static void ForwardRecordError(void* data, RecordErrorKind kind, EngineSessionState* session,
                                 RecordErrorAction& action, const std::exception_ptr& error, const uint8_t* record,
                                 int32_t record_number, TDataCursor* cursor, TDataDirectory* database);
  static void ForwardCustomFunction(void* data, const CustomFunctionCall& call, int32_t capacity,
                                    std::optional<std::vector<uint8_t>>& result);
  static void ForwardFunctions(void* data, uint16_t& count,
                               std::vector<std::unique_ptr<CustomFunctionDescriptor>>& descriptors, int32_t capacity);

  std::unique_ptr<TDataEngine> engine_;
  ServerSettings server_settings_;
  bool filter_record_counts_ = true;

  mutable std::recursive_mutex activation_section_;
  mutable std::recursive_mutex registry_section_;
  std::vector<TCairnSession*> sessions_;  // in creation order
  std::vector<bool> session_numbers_;
  std::unique_ptr<TCairnSession> default_session_;

  TCryptoInitEvent on_crypto_init_;
  TCryptoBlockEvent on_encrypt_block_;
  TCryptoBlockEvent on_decrypt_block_;
  TCryptoResetEvent on_crypto_reset_;
  TCompressEvent on_compress_;
  TDecompressEvent on_decompress_;
  TTextIndexFilterEvent on_text_index_filter_;
  TTextIndexTokenFilterEvent on_text_index_token_filter_;

  std::unique_ptr<TCairnFunctions> functions_;
  TCustomFunctionEvent on_custom_function_;
  std::array<TTriggerEvent, 6> triggers_;  // by TriggerKind
  TRecordErrorEvent on_insert_error_;
  TRecordErrorEvent on_update_error_;
  TRecordErrorEvent on_delete_error_;
  // Components fronting engine sessions and databases made elsewhere, for record events.
  std::vector<std::unique_ptr<TCairnDatabase>> wrapped_databases_;
  std::vector<std::unique_ptr<TCairnSession>> wrapped_sessions_;
};

// The process's engine component and its default session; nullptr before the dataset components
// start and after they end.
TCairnEngine* Engine();
TCairnSession* DefaultSession();
// Engine(), or "The dataset components have not been started".
TCairnEngine& RequireEngine();

// The dataset components of a program: made once by the program's entry before any component is
// used, and gone at its end. They hold an instance of the engine component and make the session
// named "Default"; nothing is active yet.
class DatasetComponents {
 public:
  DatasetComponents();
  ~DatasetComponents() = default;
  DatasetComponents(const DatasetComponents&) = delete;
  DatasetComponents& operator=(const DatasetComponents&) = delete;

  TCairnEngine& Engine() const { return *instance_; }

 private:
  EngineInstance instance_;
};

}  // namespace cairn
