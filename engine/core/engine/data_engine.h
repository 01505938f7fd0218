// The one storage-engine object of a process.
//
// It holds the engine settings (file extensions, lock file name, buffer limits, lock
// retry settings, the engine signature and its digest), the limits and lock layout that
// Start fixes, the locale list and the process-wide format settings, the error context
// and the raise path, the open-file registry that gives every path one shared TBaseFile
// per process, temporary names and compressed file copies, the service hooks, and the
// database server of a server engine.
//
// Settings change only while the engine is inactive and are read without locks while it
// is active. Locks of the object: the error section, the format-settings lock, one
// section per registry (disk files, memory files) and the sessions section; no
// operation holds two of them.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/engine/component_interface.h"
#include "engine/core/engine/data_engine_locales.h"
#include "engine/core/engine/engine_hooks.h"
#include "engine/core/engine/server_interface.h"
#include "engine/core/values/text_index_words.h"

namespace cairn {

class TBaseFile;
class TLocaleStringList;
struct TErrorContext;

using TSignatureDigest = std::array<uint8_t, 16>;

// The built-in engine signature (ten characters). Table headers, streams, backups and
// remote messages carrying its digest are accepted by every engine, whatever signature
// it is configured with.
constexpr std::string_view kDefaultEngineSignature = "CAIRN_SIGN";

// Raised by a setter while the engine is active.
class EEngineActiveError : public std::logic_error {
 public:
  EEngineActiveError() : std::logic_error("Cannot perform this operation when the engine is active") {}
};

// Progress of a file copy: (progress data, file name, percent).
using TCopyProgressProc = void (*)(void* data, std::string_view fileName, int32_t percent);

// Limits and byte-range lock layout fixed by Start (see the lock file for their use).
struct TLockLayout {
  int64_t RegionLength = 65'535;  // a table or directory region
  int64_t GapLength = 4'096;      // transaction bytes between regions
  int64_t AllTableRegionsLength = 4'096LL * 65'535;
  int64_t MaxRecords = 0;   // M
  int64_t LockFileTop = 0;  // the byte itself is never locked
  int64_t DataFileTop = 0;
  int64_t DirectoryRegionStart = 0;  // A = lock top - 65,535
  int64_t TableReadBase = 0;         // A - 4,096
  int64_t TableWriteBase = 0;        // A - 4,096
  int64_t TransactionBase = 0;       // A - 4,096
  int64_t SemaphoreBase = 0;         // data-file lock top - M
  int64_t SemaphoreCount = 1'024;
};

// The engine settings with their defaults.
struct TEngineSettings {
  bool ServerEngine = false;
  bool LargeFileSupport = false;
  std::string LockFileName = "cairn.lck";
  std::string TableDataExtension = ".dat";
  std::string TableIndexExtension = ".idx";
  std::string TableBlobExtension = ".blb";
  std::string TableDataBackupExtension = ".dbk";
  std::string TableIndexBackupExtension = ".ibk";
  std::string TableBlobBackupExtension = ".bbk";
  std::string TableDataUpgradeExtension = ".dup";
  std::string TableIndexUpgradeExtension = ".iup";
  std::string TableBlobUpgradeExtension = ".bup";
  std::string TableDataTempExtension = ".dat";
  std::string TableIndexTempExtension = ".idx";
  std::string TableBlobTempExtension = ".blb";
  bool CreateTempTablesInDatabase = false;
  int32_t MaxTableDataBufferSize = 32'768;
  int32_t MaxTableDataBufferCount = 8'192;
  int32_t MaxTableIndexBufferSize = 65'536;
  int32_t MaxTableIndexBufferCount = 8'192;
  int32_t MaxTableBlobBufferSize = 32'768;
  int32_t MaxTableBlobBufferCount = 8'192;
  uint8_t TableFilterIndexThreshhold = 1;  // a percentage, 0 to 100
  uint16_t TableReadLockWaitTime = 3;      // ms
  uint16_t TableReadLockRetryCount = 32'768;
  uint16_t TableWriteLockWaitTime = 3;
  uint16_t TableWriteLockRetryCount = 32'768;
  uint16_t TableTransLockWaitTime = 3;
  uint16_t TableTransLockRetryCount = 32'768;
  uint16_t TableMaxReadLockCount = 100;  // never 0
};

// Names of the twelve file extensions, for SetExtension.
enum class TEngineExtension {
  kTableData,
  kTableIndex,
  kTableBlob,
  kTableDataBackup,
  kTableIndexBackup,
  kTableBlobBackup,
  kTableDataUpgrade,
  kTableIndexUpgrade,
  kTableBlobUpgrade,
  kTableDataTemp,
  kTableIndexTemp,
  kTableBlobTemp,
};

class TDataEngine {
 public:
  TDataEngine();
  ~TDataEngine();
  TDataEngine(const TDataEngine&) = delete;
  TDataEngine& operator=(const TDataEngine&) = delete;

  // The engine object of the process: the first one created and not yet destroyed.
  static TDataEngine* Instance();

  // ---- Settings. Every setter refuses while the engine is active (EEngineActiveError),
  // does nothing for an unchanged value and applies the rules of the setting.
  const TEngineSettings& Settings() const { return settings_; }
  void SetServerEngine(bool on);
  void SetLargeFileSupport(bool on);
  void SetLockFileNameSetting(std::string_view name);
  // Adds a leading "." when the extension lacks one.
  void SetExtension(TEngineExtension which, std::string_view extension);
  const std::string& Extension(TEngineExtension which) const;
  void SetCreateTempTablesInDatabase(bool on);
  // Buffer limits are raised to their minimums: data size 8,192, data count 16, index
  // size 32,768, index count 8, BLOB size 8,192, BLOB count 32.
  void SetMaxTableDataBufferSize(int32_t value);
  void SetMaxTableDataBufferCount(int32_t value);
  void SetMaxTableIndexBufferSize(int32_t value);
  void SetMaxTableIndexBufferCount(int32_t value);
  void SetMaxTableBlobBufferSize(int32_t value);
  void SetMaxTableBlobBufferCount(int32_t value);
  // A value above 100 is ignored.
  void SetTableFilterIndexThreshhold(int32_t value);
  void SetTableReadLockWaitTime(uint16_t value);
  void SetTableReadLockRetryCount(uint16_t value);
  void SetTableWriteLockWaitTime(uint16_t value);
  void SetTableWriteLockRetryCount(uint16_t value);
  void SetTableTransLockWaitTime(uint16_t value);
  void SetTableTransLockRetryCount(uint16_t value);
  // 0 is ignored.
  void SetTableMaxReadLockCount(uint16_t value);
  // Stores the text and its MD5 digest.
  void SetEngineSignature(std::string_view signature);
  const std::string& EngineSignature() const { return engine_signature_; }
  const TSignatureDigest& SignatureDigest() const { return signature_digest_; }
  // Digest of kDefaultEngineSignature.
  static const TSignatureDigest& DefaultSignatureDigest();
  // True for the digest of the configured signature or of the built-in one.
  bool AcceptsSignatureDigest(const TSignatureDigest& digest) const;

  // ---- Start and stop.
  bool Active() const { return active_; }
  bool ServerEngine() const { return settings_.ServerEngine; }
  // Case mapping through a separate buffer was needed by one old system only; never here.
  bool CopyCaseMapping() const { return false; }
  // Fixes the limits and the lock layout, loads the custom functions and, in a server
  // engine, creates the database server. An error leaves the engine inactive.
  void Start(std::string_view lockFileName, const TServerSettings& serverSettings = {});
  // In a server engine, make the server listen; otherwise nothing.
  void StartAdminServer();
  void StartMainServer();
  // Frees the custom functions, the server and every registered file (memory files too).
  void Stop();
  const std::string& LockFileName() const { return lock_file_name_; }
  int64_t MaxFileSize() const { return max_file_size_; }
  int32_t MaxRecords() const { return max_records_; }
  const TLockLayout& LockLayout() const { return lock_layout_; }
  // Registered by the server library; a server engine cannot start without it.
  static void SetServerFactory(TDataServerFactory factory);
  TDataServerInterface* Server() const { return server_.get(); }

  // ---- Sessions of the process. The session library registers how a session is made;
  // the engine owns the sessions and frees them last first.
  using TSessionFactory = std::function<std::unique_ptr<TEngineSessionState>(TDataEngine& engine)>;
  static void SetSessionFactory(TSessionFactory factory);
  TEngineSessionState* CreateSession();
  // Frees the session when it is in the list; otherwise nothing.
  void FreeSession(TEngineSessionState* session);
  void FreeSessions();
  size_t SessionCount() const;

  // ---- Private folder: made with mkdtemp (mode 0700) under the system temporary folder on
  // first use and removed by Stop when it is empty.
  std::string PrivateDirectory();

  // ---- Locales and format settings.
  void LoadLocales();
  void FreeLocales();
  const std::vector<std::unique_ptr<TDataLocale>>& Locales() const { return locales_; }
  bool IsLocaleAvailable(int32_t localeId) const;
  bool LocaleNameExists(std::string_view name) const;
  int32_t LocaleIdByName(std::string_view name) const;
  const TCharOrder& GetLocaleCharOrder(int32_t localeId);
  void LockFormatSettings();
  void UnlockFormatSettings();
  TLocaleSettings GetLocaleFormatSettings(int32_t localeId) const;
  TLocaleSettings GetFormatSettings() const;
  // Callers hold LockFormatSettings.
  void SetFormatSettings(const TLocaleSettings& settings);

  // ---- Table format versions.
  static bool IsKnownTableVersion(uint8_t version);
  static std::string_view TableVersionText(uint8_t version);

  // ---- Errors. RaiseError fills the context under the error section and raises
  // ECairnEngineError; it never returns.
  [[noreturn]] void RaiseError(uint16_t code, std::string_view server = {}, std::string_view user = {},
                               std::string_view database = {}, std::string_view table = {}, std::string_view field = {},
                               std::string_view index = {}, std::string_view message = {},
                               std::string_view procedure = {}, std::string_view event = {}, int32_t line = 0,
                               int32_t column = 0);
  // Raises with the file's name as the table name (errors of engine files).
  [[noreturn]] void RaiseFileError(uint16_t code, std::string_view fileName);
  // Keeps this thread's last system error pending for the next raise and returns its
  // engine code.
  uint16_t MapLastOSError();
  // The code of an exception: an engine error's own, else 11047.
  static uint16_t ErrorCodeOf(const std::exception_ptr& error);
  // The context of the last raise (a copy, taken under the error section).
  TErrorContext ErrorContext();
  void ClearErrorContext();
  // The message of the code filled from the context of the last raise.
  std::string GetErrorMessage(uint16_t code);

  // ---- Open-file registry. Results are a handle id (> 0) or 0 on success, and a
  // negative engine code on failure; nothing raises.
  // Caller holds the registry's section.
  bool FindOpenFile(std::string_view path, bool inMemory, size_t& index) const;
  bool FileExists(std::string_view path, bool inMemory);
  int32_t CreateFile(std::string_view path, bool inMemory, bool hidden, bool temporary, TBaseFile*& file);
  // A shared open never makes a read-only handle writable: readOnly comes back set when
  // it was asked for or the shared handle is read-only.
  int32_t OpenFile(std::string_view path, bool inMemory, bool hidden, bool temporary, bool exclusive, bool& readOnly,
                   bool& attributeReadOnly, TBaseFile*& file);
  int32_t CloseFile(TBaseFile* file, bool inMemory, int32_t handleId);
  int32_t RenameFile(std::string_view path, bool inMemory, std::string_view newPath);
  int32_t DeleteFile(std::string_view path, bool inMemory);
  void GetTableFileNames(bool inMemory, std::string_view mask, bool withExtension, std::vector<std::string>& names);
  // The first free name directory + prefix + n + extension, where the prefix is the first
  // five digits of the calling thread's id. A disk name is reserved by creating it
  // exclusively (an empty file), so no other thread or process gets the same name.
  std::string CreateTempFileName(std::string_view directory, std::string_view extension, bool inMemory);
  size_t RegisteredFileCount(bool inMemory) const;

  // ---- Compressed file copies (format in compressed_copy.h).
  int32_t CopyToPath(TBaseFile* source, int32_t sourceHandle, std::string_view targetPath, bool inMemory,
                     int32_t compressionLevel, int32_t progressStep, TCopyProgressProc progress, void* progressData);
  // Fills the target from a file written by CopyToPath and cuts it to what was written.
  int32_t CopyFromPath(TBaseFile* target, int32_t targetHandle, std::string_view sourcePath, bool inMemory,
                       int32_t progressStep, TCopyProgressProc progress, void* progressData);
  int32_t CopyToFile(TBaseFile* source, int32_t sourceHandle, TBaseFile* target, int32_t targetHandle,
                     int32_t compressionLevel, int32_t progressStep, TCopyProgressProc progress, void* progressData);
  int32_t CopyFromFile(TBaseFile* target, int32_t targetHandle, TBaseFile* source, int32_t sourceHandle, int64_t size,
                       int32_t progressStep, TCopyProgressProc progress, void* progressData);
  int32_t SkipFileContents(TBaseFile* source, int32_t sourceHandle, int64_t size);

  // ---- Crypto and compression services: the hook when installed, else the built-in.
  std::vector<uint8_t> CryptoInit(const uint8_t* key, int32_t keyLength);
  void EncryptBlock(std::vector<uint8_t>& context, uint8_t* block8);
  void DecryptBlock(std::vector<uint8_t>& context, uint8_t* block8);
  void CryptoReset(std::vector<uint8_t>& context);
  // Whole 8-byte blocks in place; the tail stays as it is; the chain is reset afterwards.
  void EncryptBuffer(std::vector<uint8_t>& context, uint8_t* buffer, size_t length);
  void DecryptBuffer(std::vector<uint8_t>& context, uint8_t* buffer, size_t length);
  // Raise 15001 / 15002 on any failure. Inflating stops at maxOutputLength bytes: a
  // stream that would give more is refused with 15002.
  std::vector<uint8_t> CompressBuffer(std::span<const uint8_t> input, int32_t level);
  std::vector<uint8_t> DecompressBuffer(std::span<const uint8_t> input, size_t maxOutputLength);

  // ---- Full text.
  // Count mode: each word's value is its count (up to 65,535); position mode: the position
  // of its first occurrence.
  void SplitTextIndexWords(std::string_view tableName, std::string_view fieldName, std::string_view text,
                           TTextIndexWordList& words, const TTextIndexCharSet& spaceSet,
                           const TTextIndexCharSet& includeSet, bool countMode, bool allowWildcard);
  void GetDefaultTextIndexParams(std::vector<std::string>& stopWords, TTextIndexCharSet& spaceSet,
                                 TTextIndexCharSet& includeSet) const;
  // The hook's text, or the input itself without the hook or when the hook raises.
  std::string DoTextIndexFilter(std::string_view tableName, std::string_view fieldName, std::string_view text);
  void DoTextIndexTokenFilter(std::string_view tableName, std::string_view fieldName, std::string_view token,
                              bool& include);

  // ---- Custom functions. Loading refuses a descriptor that declares more parameters
  // than it can hold (64).
  void LoadCustomFunctions();
  void FreeCustomFunctions();
  uint16_t CustomFunctionCount() const { return static_cast<uint16_t>(custom_functions_.size()); }
  const TCustomFunctionDescriptor* FindCustomFunction(std::string_view name) const;
  // The result stays empty without the hook.
  std::optional<std::vector<uint8_t>> CallCustomFunction(std::string_view name, int32_t parameterCount,
                                                         std::span<const uint8_t> parameterDescriptors,
                                                         std::span<const uint8_t> arguments, uint8_t resultType,
                                                         uint8_t resultSubtype);

  // ---- Record events.
  void DoTrigger(TTriggerKind kind, TEngineSessionState* session, const uint8_t* oldRecord, const uint8_t* newRecord,
                 int32_t recordNumber, TDataCursor* cursor, TDataDirectory* database);
  void DoRecordError(TRecordErrorKind kind, TEngineSessionState* session, TRecordErrorAction& action,
                     const std::exception_ptr& error, const uint8_t* record, int32_t recordNumber, TDataCursor* cursor,
                     TDataDirectory* database);

  // ---- Server events (the procedure is called only in a server engine).
  void DoServerStart();
  void DoServerStop();
  void DoServerLogEvent(const TServerLogRecord& record);
  int32_t DoServerLogCount();
  TServerLogRecord DoServerLogRecord(int32_t recordNumber);
  void* DoServerConnect(bool encrypted, std::string_view clientAddress);
  void DoServerReconnect(bool encrypted, std::string_view clientAddress, void* userData);
  void DoServerLogin(std::string_view userName, void* userData);
  void DoServerLogout(void*& userData);
  void DoServerDisconnect(void* userData, std::string_view lastClientAddress);
  void DoServerScheduledEvent(std::string_view eventName, bool& completed);
  void DoServerProcedure(TEngineSessionState* serverSession, std::string_view procedureName,
                         TServerProcedureAreas& areas);

  // ---- Hooks: installing a pair without a procedure removes the hook.
  TEngineHooks& Hooks() { return hooks_; }
  const TEngineHooks& Hooks() const { return hooks_; }
  void SetOnCryptoInit(void* data, TCryptoInitHook::Procedure proc) { hooks_.OnCryptoInit = {data, proc}; }
  void SetOnEncryptBlock(void* data, TCryptoBlockHook::Procedure proc) { hooks_.OnEncryptBlock = {data, proc}; }
  void SetOnDecryptBlock(void* data, TCryptoBlockHook::Procedure proc) { hooks_.OnDecryptBlock = {data, proc}; }
  void SetOnCryptoReset(void* data, TCryptoResetHook::Procedure proc) { hooks_.OnCryptoReset = {data, proc}; }
  void SetOnCompress(void* data, TCompressHook::Procedure proc) { hooks_.OnCompress = {data, proc}; }
  void SetOnDecompress(void* data, TDecompressHook::Procedure proc) { hooks_.OnDecompress = {data, proc}; }
  void SetOnTextIndexFilter(void* data, TTextIndexFilterHook::Procedure proc) {
    hooks_.OnTextIndexFilter = {data, proc};
  }
  void SetOnTextIndexTokenFilter(void* data, TTextIndexTokenFilterHook::Procedure proc) {
    hooks_.OnTextIndexTokenFilter = {data, proc};
  }
  void SetOnCustomFunction(void* data, TCustomFunctionHook::Procedure proc) { hooks_.OnCustomFunction = {data, proc}; }
  void SetFunctionsHook(void* data, TFunctionsHook::Procedure proc) { hooks_.Functions = {data, proc}; }
  void SetTriggerHooks(void* data, TTriggerHook::Procedure proc) { hooks_.Triggers = {data, proc}; }
  void SetErrorHooks(void* data, TRecordErrorHook::Procedure proc) { hooks_.RecordErrors = {data, proc}; }
  void SetOnServerStart(void* data, TServerEventHook::Procedure proc) { hooks_.OnServerStart = {data, proc}; }
  void SetOnServerStop(void* data, TServerEventHook::Procedure proc) { hooks_.OnServerStop = {data, proc}; }
  void SetOnServerLogEvent(void* data, TServerLogEventHook::Procedure proc) { hooks_.OnServerLogEvent = {data, proc}; }
  void SetOnServerLogCount(void* data, TServerLogCountHook::Procedure proc) { hooks_.OnServerLogCount = {data, proc}; }
  void SetOnServerLogRecord(void* data, TServerLogRecordHook::Procedure proc) {
    hooks_.OnServerLogRecord = {data, proc};
  }
  void SetOnServerConnect(void* data, TServerConnectHook::Procedure proc) { hooks_.OnServerConnect = {data, proc}; }
  void SetOnServerReconnect(void* data, TServerReconnectHook::Procedure proc) {
    hooks_.OnServerReconnect = {data, proc};
  }
  void SetOnServerLogin(void* data, TServerLoginHook::Procedure proc) { hooks_.OnServerLogin = {data, proc}; }
  void SetOnServerLogout(void* data, TServerLogoutHook::Procedure proc) { hooks_.OnServerLogout = {data, proc}; }
  void SetOnServerDisconnect(void* data, TServerDisconnectHook::Procedure proc) {
    hooks_.OnServerDisconnect = {data, proc};
  }
  void SetOnServerScheduledEvent(void* data, TServerScheduledEventHook::Procedure proc) {
    hooks_.OnServerScheduledEvent = {data, proc};
  }
  void SetOnServerProcedure(void* data, TServerProcedureHook::Procedure proc) {
    hooks_.OnServerProcedure = {data, proc};
  }

  // ---- Request names of the remote protocol.
  static std::string_view RequestName(uint16_t code);

 private:
  struct TFileRegistry;

  void CheckInactive() const;
  void InitRegistries();
  void FreeRegisteredFiles();
  void RemovePrivateDirectory();
  TFileRegistry& Registry(bool inMemory) const;

  static std::atomic<TDataEngine*> instance_;

  TEngineSettings settings_;
  std::string engine_signature_;
  TSignatureDigest signature_digest_{};
  bool active_ = false;
  std::string lock_file_name_;
  int64_t max_file_size_ = 0;
  int32_t max_records_ = 0;
  TLockLayout lock_layout_;
  std::unique_ptr<TDataServerInterface> server_;
  std::string private_directory_;
  std::mutex private_directory_mutex_;

  std::recursive_mutex error_section_;
  std::unique_ptr<TErrorContext> error_context_;
  std::vector<std::unique_ptr<TDataLocale>> locales_;

  std::unique_ptr<TFileRegistry> disk_files_;
  std::unique_ptr<TFileRegistry> memory_files_;

  std::vector<std::unique_ptr<TCustomFunctionDescriptor>> custom_functions_;
  mutable std::recursive_mutex sessions_section_;
  std::vector<std::unique_ptr<TEngineSessionState>> sessions_;
  TEngineHooks hooks_;
};

}  // namespace cairn
