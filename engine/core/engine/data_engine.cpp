// The engine object: settings, start and stop, errors, sessions, services and hooks.
#include "engine/core/engine/data_engine.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <utility>

#include "engine/core/engine/blowfish_services.h"
#include "engine/core/engine/compression_services.h"
#include "engine/core/engine/data_engine_registry.h"
#include "engine/core/files/os_layer.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/md5.h"
#include "engine/core/values/request_codes.h"

namespace cairn {

std::atomic<TDataEngine*> TDataEngine::instance_{nullptr};

namespace {

TDataEngine::TSessionFactory& SessionFactory() {
  static TDataEngine::TSessionFactory factory;
  return factory;
}

TDataServerFactory& ServerFactory() {
  static TDataServerFactory factory;
  return factory;
}

TSignatureDigest DigestOf(std::string_view text) {
  TSignatureDigest digest{};
  const auto md5 = MD5DigestOfString(text);
  std::copy(md5.begin(), md5.end(), digest.begin());
  return digest;
}

// Case-insensitive equality of single-byte texts, as function names are compared.
bool SameTextIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string UpperCaseAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Switches a session into application mode for the length of a hook call, and back
// only when it was switched here, also when the hook raises.
class TApplicationModeScope {
 public:
  TApplicationModeScope(TEngineSessionState* session, bool alwaysSwitchOff) : session_(session) {
    if (session_ == nullptr) return;
    switched_ = alwaysSwitchOff || !session_->ApplicationMode();
    if (!session_->ApplicationMode()) session_->SetApplicationMode(true);
  }
  ~TApplicationModeScope() {
    if (session_ != nullptr && switched_) session_->SetApplicationMode(false);
  }
  TApplicationModeScope(const TApplicationModeScope&) = delete;
  TApplicationModeScope& operator=(const TApplicationModeScope&) = delete;

 private:
  TEngineSessionState* session_;
  bool switched_ = false;
};

}  // namespace

TDataEngine::TDataEngine() : error_context_(std::make_unique<TErrorContext>()) {
  engine_signature_ = std::string(kDefaultEngineSignature);
  signature_digest_ = DefaultSignatureDigest();
  InitRegistries();
  TDataEngine* expected = nullptr;
  instance_.compare_exchange_strong(expected, this);
}

TDataEngine::~TDataEngine() {
  try {
    Stop();
  } catch (...) {
    // A destructor has no one to report to; Stop frees what it can before it raises.
  }
  FreeSessions();
  FreeLocales();
  TDataEngine* expected = this;
  instance_.compare_exchange_strong(expected, nullptr);
}

TDataEngine* TDataEngine::Instance() { return instance_.load(); }

// ---------------------------------------------------------------------------------------
// Settings

void TDataEngine::CheckInactive() const {
  if (active_) throw EEngineActiveError();
}

void TDataEngine::SetServerEngine(bool on) {
  if (settings_.ServerEngine == on) return;
  CheckInactive();
  settings_.ServerEngine = on;
}

void TDataEngine::SetLargeFileSupport(bool on) {
  if (settings_.LargeFileSupport == on) return;
  CheckInactive();
  settings_.LargeFileSupport = on;
}

void TDataEngine::SetLockFileNameSetting(std::string_view name) {
  if (settings_.LockFileName == name) return;
  CheckInactive();
  settings_.LockFileName = std::string(name);
}

namespace {

std::string& ExtensionField(TEngineSettings& s, TEngineExtension which) {
  switch (which) {
    case TEngineExtension::kTableData:
      return s.TableDataExtension;
    case TEngineExtension::kTableIndex:
      return s.TableIndexExtension;
    case TEngineExtension::kTableBlob:
      return s.TableBlobExtension;
    case TEngineExtension::kTableDataBackup:
      return s.TableDataBackupExtension;
    case TEngineExtension::kTableIndexBackup:
      return s.TableIndexBackupExtension;
    case TEngineExtension::kTableBlobBackup:
      return s.TableBlobBackupExtension;
    case TEngineExtension::kTableDataUpgrade:
      return s.TableDataUpgradeExtension;
    case TEngineExtension::kTableIndexUpgrade:
      return s.TableIndexUpgradeExtension;
    case TEngineExtension::kTableBlobUpgrade:
      return s.TableBlobUpgradeExtension;
    case TEngineExtension::kTableDataTemp:
      return s.TableDataTempExtension;
    case TEngineExtension::kTableIndexTemp:
      return s.TableIndexTempExtension;
    case TEngineExtension::kTableBlobTemp:
      return s.TableBlobTempExtension;
  }
  return s.TableDataExtension;
}

template <typename T>
void SetWithMinimum(T& field, T value, T minimum) {
  field = std::max(value, minimum);
}

}  // namespace

void TDataEngine::SetExtension(TEngineExtension which, std::string_view extension) {
  std::string value(extension);
  if (value.empty() || value.front() != '.') value.insert(value.begin(), '.');
  std::string& field = ExtensionField(settings_, which);
  if (field == value) return;
  CheckInactive();
  field = std::move(value);
}

const std::string& TDataEngine::Extension(TEngineExtension which) const {
  return ExtensionField(const_cast<TEngineSettings&>(settings_), which);
}

void TDataEngine::SetCreateTempTablesInDatabase(bool on) {
  if (settings_.CreateTempTablesInDatabase == on) return;
  CheckInactive();
  settings_.CreateTempTablesInDatabase = on;
}

#define KESTAL_BUFFER_SETTER(name, minimum)                  \
  void TDataEngine::Set##name(int32_t value) {               \
    if (settings_.name == value) return;                     \
    CheckInactive();                                         \
    SetWithMinimum<int32_t>(settings_.name, value, minimum); \
  }

KESTAL_BUFFER_SETTER(MaxTableDataBufferSize, 8'192)
KESTAL_BUFFER_SETTER(MaxTableDataBufferCount, 16)
KESTAL_BUFFER_SETTER(MaxTableIndexBufferSize, 32'768)
KESTAL_BUFFER_SETTER(MaxTableIndexBufferCount, 8)
KESTAL_BUFFER_SETTER(MaxTableBlobBufferSize, 8'192)
KESTAL_BUFFER_SETTER(MaxTableBlobBufferCount, 32)
#undef KESTAL_BUFFER_SETTER

void TDataEngine::SetTableFilterIndexThreshhold(int32_t value) {
  if (value < 0 || value > 100) return;  // not a percentage: the old value stays
  if (settings_.TableFilterIndexThreshhold == value) return;
  CheckInactive();
  settings_.TableFilterIndexThreshhold = static_cast<uint8_t>(value);
}

#define KESTAL_LOCK_SETTER(name)                \
  void TDataEngine::Set##name(uint16_t value) { \
    if (settings_.name == value) return;        \
    CheckInactive();                            \
    settings_.name = value;                     \
  }

KESTAL_LOCK_SETTER(TableReadLockWaitTime)
KESTAL_LOCK_SETTER(TableReadLockRetryCount)
KESTAL_LOCK_SETTER(TableWriteLockWaitTime)
KESTAL_LOCK_SETTER(TableWriteLockRetryCount)
KESTAL_LOCK_SETTER(TableTransLockWaitTime)
KESTAL_LOCK_SETTER(TableTransLockRetryCount)
#undef KESTAL_LOCK_SETTER

void TDataEngine::SetTableMaxReadLockCount(uint16_t value) {
  if (value == 0 || settings_.TableMaxReadLockCount == value) return;
  CheckInactive();
  settings_.TableMaxReadLockCount = value;
}

void TDataEngine::SetEngineSignature(std::string_view signature) {
  if (engine_signature_ == signature) return;
  CheckInactive();
  engine_signature_ = std::string(signature.substr(0, 255));
  signature_digest_ = DigestOf(engine_signature_);
}

const TSignatureDigest& TDataEngine::DefaultSignatureDigest() {
  static const TSignatureDigest digest = DigestOf(kDefaultEngineSignature);
  return digest;
}

bool TDataEngine::AcceptsSignatureDigest(const TSignatureDigest& digest) const {
  return digest == signature_digest_ || digest == DefaultSignatureDigest();
}

// ---------------------------------------------------------------------------------------
// Start and stop

void TDataEngine::SetServerFactory(TDataServerFactory factory) { ServerFactory() = std::move(factory); }

void TDataEngine::Start(std::string_view lockFileName, const TServerSettings& serverSettings) {
  if (active_) return;
  std::srand(static_cast<unsigned>(std::time(nullptr)) ^ static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)));
  lock_file_name_ = std::string(lockFileName.substr(0, 255));

  const bool large = settings_.LargeFileSupport;
  max_file_size_ = large ? 128'000'000'000LL : 4'000'000'000LL;
  max_records_ = large ? 1'000'000'000 : 200'000'000;
  const int64_t top = large ? INT64_C(0x7FFFFFFFFFFFFFFF) : INT64_C(0xFFFFFFFF);

  TLockLayout layout;
  layout.MaxRecords = max_records_;
  layout.LockFileTop = top;
  layout.DataFileTop = top;
  layout.DirectoryRegionStart = top - layout.RegionLength;
  layout.TableReadBase = layout.DirectoryRegionStart - layout.GapLength;
  layout.TableWriteBase = layout.DirectoryRegionStart - layout.GapLength;
  layout.TransactionBase = layout.DirectoryRegionStart - layout.GapLength;
  layout.SemaphoreBase = layout.DataFileTop - layout.MaxRecords;
  lock_layout_ = layout;

  LoadCustomFunctions();  // may raise; the engine then stays inactive
  if (settings_.ServerEngine && !server_) {
    if (!ServerFactory()) {
      FreeCustomFunctions();
      throw std::runtime_error("No database server is available in this program");
    }
    try {
      server_ = ServerFactory()(*this, serverSettings);
    } catch (...) {
      FreeCustomFunctions();
      throw;
    }
  }
  active_ = true;
}

void TDataEngine::StartAdminServer() {
  if (settings_.ServerEngine && server_) server_->StartAdminServer();
}

void TDataEngine::StartMainServer() {
  if (settings_.ServerEngine && server_) server_->StartMainServer();
}

void TDataEngine::Stop() {
  FreeCustomFunctions();
  server_.reset();
  FreeRegisteredFiles();
  RemovePrivateDirectory();
  active_ = false;
}

// ---------------------------------------------------------------------------------------
// Errors

void TDataEngine::RaiseError(uint16_t code, std::string_view server, std::string_view user, std::string_view database,
                             std::string_view table, std::string_view field, std::string_view index,
                             std::string_view message, std::string_view procedure, std::string_view event, int32_t line,
                             int32_t column) {
  std::lock_guard<std::recursive_mutex> guard(error_section_);
  *error_context_ =
      MakeErrorContext(code, server, user, database, table, field, index, message, procedure, event, line, column);
  RaiseEngineError(code, *error_context_);
}

void TDataEngine::RaiseFileError(uint16_t code, std::string_view fileName) { RaiseError(code, {}, {}, {}, fileName); }

uint16_t TDataEngine::MapLastOSError() {
  const uint32_t osError = LastOSError();
  SetPendingOSError(static_cast<int32_t>(osError));
  return OSErrorToEngineCode(osError);
}

uint16_t TDataEngine::ErrorCodeOf(const std::exception_ptr& error) { return cairn::ErrorCodeOf(error); }

TErrorContext TDataEngine::ErrorContext() {
  std::lock_guard<std::recursive_mutex> guard(error_section_);
  return *error_context_;
}

void TDataEngine::ClearErrorContext() {
  std::lock_guard<std::recursive_mutex> guard(error_section_);
  error_context_->Clear();
}

std::string TDataEngine::GetErrorMessage(uint16_t code) {
  std::lock_guard<std::recursive_mutex> guard(error_section_);
  return cairn::GetErrorMessage(code, *error_context_);
}

// ---------------------------------------------------------------------------------------
// Sessions

void TDataEngine::SetSessionFactory(TSessionFactory factory) { SessionFactory() = std::move(factory); }

TEngineSessionState* TDataEngine::CreateSession() {
  if (!SessionFactory()) throw std::runtime_error("No engine sessions are available in this program");
  std::lock_guard<std::recursive_mutex> guard(sessions_section_);
  sessions_.push_back(SessionFactory()(*this));
  return sessions_.back().get();
}

void TDataEngine::FreeSession(TEngineSessionState* session) {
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

void TDataEngine::FreeSessions() {
  std::lock_guard<std::recursive_mutex> guard(sessions_section_);
  while (!sessions_.empty()) sessions_.pop_back();
}

size_t TDataEngine::SessionCount() const {
  std::lock_guard<std::recursive_mutex> guard(sessions_section_);
  return sessions_.size();
}

// ---------------------------------------------------------------------------------------
// Table format versions

bool TDataEngine::IsKnownTableVersion(uint8_t version) { return version <= 6; }

std::string_view TDataEngine::TableVersionText(uint8_t version) {
  static constexpr std::string_view kTexts[] = {"1.00", "1.02", "1.04", "1.08", "2.00", "3.00", "4.00"};
  return version <= 6 ? kTexts[version] : std::string_view{};
}

std::string_view TDataEngine::RequestName(uint16_t code) { return cairn::RequestName(code); }

// ---------------------------------------------------------------------------------------
// Crypto and compression

std::vector<uint8_t> TDataEngine::CryptoInit(const uint8_t* key, int32_t keyLength) {
  return HookedCryptoInit(hooks_, key, keyLength);
}

void TDataEngine::EncryptBlock(std::vector<uint8_t>& context, uint8_t* block8) {
  HookedEncryptBlock(hooks_, context, block8);
}

void TDataEngine::DecryptBlock(std::vector<uint8_t>& context, uint8_t* block8) {
  HookedDecryptBlock(hooks_, context, block8);
}

void TDataEngine::CryptoReset(std::vector<uint8_t>& context) { HookedCryptoReset(hooks_, context); }

void TDataEngine::EncryptBuffer(std::vector<uint8_t>& context, uint8_t* buffer, size_t length) {
  HookedEncryptBuffer(hooks_, context, buffer, length);
}

void TDataEngine::DecryptBuffer(std::vector<uint8_t>& context, uint8_t* buffer, size_t length) {
  HookedDecryptBuffer(hooks_, context, buffer, length);
}

std::vector<uint8_t> TDataEngine::CompressBuffer(std::span<const uint8_t> input, int32_t level) {
  return HookedCompressBuffer(hooks_, input, level);
}

std::vector<uint8_t> TDataEngine::DecompressBuffer(std::span<const uint8_t> input, size_t maxOutputLength) {
  return HookedDecompressBuffer(hooks_, input, maxOutputLength);
}

// ---------------------------------------------------------------------------------------
// Full text

void TDataEngine::SplitTextIndexWords(std::string_view tableName, std::string_view fieldName, std::string_view text,
                                      TTextIndexWordList& words, const TTextIndexCharSet& spaceSet,
                                      const TTextIndexCharSet& includeSet, bool countMode, bool allowWildcard) {
  words.Clear();
  SplitTextIntoWords(text, spaceSet, includeSet, allowWildcard, [&](const std::string& word, int32_t first) {
    bool include = true;
    DoTextIndexTokenFilter(tableName, fieldName, word, include);
    if (!include) return;
    if (countMode) {
      int32_t& count = words.Add(word, 0);
      if (count < static_cast<int32_t>(kMaxTextIndexWordCount)) ++count;
    } else {
      words.Add(word, first);  // a word already present keeps its first position
    }
  });
}

void TDataEngine::GetDefaultTextIndexParams(std::vector<std::string>& stopWords, TTextIndexCharSet& spaceSet,
                                            TTextIndexCharSet& includeSet) const {
  stopWords = DefaultTextIndexStopWords();
  spaceSet = DefaultTextIndexSpaceSet();
  includeSet = DefaultTextIndexIncludeSet();
}

std::string TDataEngine::DoTextIndexFilter(std::string_view tableName, std::string_view fieldName,
                                           std::string_view text) {
  if (!hooks_.OnTextIndexFilter.Installed()) return std::string(text);
  std::string value(text);
  try {
    hooks_.OnTextIndexFilter(tableName, fieldName, value);
  } catch (...) {
    return std::string(text);  // the full-text hooks never let an exception out
  }
  return value;
}

void TDataEngine::DoTextIndexTokenFilter(std::string_view tableName, std::string_view fieldName, std::string_view token,
                                         bool& include) {
  include = true;
  if (!hooks_.OnTextIndexTokenFilter.Installed()) return;
  try {
    hooks_.OnTextIndexTokenFilter(tableName, fieldName, token, include);
  } catch (...) {
    include = true;
  }
}

// ---------------------------------------------------------------------------------------
// Custom functions

void TDataEngine::LoadCustomFunctions() {
  FreeCustomFunctions();
  if (!hooks_.Functions.Installed()) return;
  uint16_t count = 0;
  std::vector<std::unique_ptr<TCustomFunctionDescriptor>> descriptors;
  hooks_.Functions(count, descriptors, kMaxCustomFunctions);
  // Keep only what the hook both counted and handed over, and never more than the capacity.
  const size_t kept = std::min<size_t>({count, descriptors.size(), kMaxCustomFunctions});
  descriptors.resize(kept);
  for (auto& descriptor : descriptors) {
    if (!descriptor) continue;
    if (descriptor->Name.size() > kMaxCustomFunctionNameLength) descriptor->Name.resize(kMaxCustomFunctionNameLength);
    // Readers index the parameter pairs by the count, so a count the descriptor cannot
    // hold is refused here rather than read past its end.
    if (descriptor->ParameterCount > kMaxCustomFunctionParameters)
      throw std::runtime_error("Too many parameters for function '" + descriptor->Name + "'");
  }
  std::erase(descriptors, nullptr);
  custom_functions_ = std::move(descriptors);
}

void TDataEngine::FreeCustomFunctions() { custom_functions_.clear(); }

const TCustomFunctionDescriptor* TDataEngine::FindCustomFunction(std::string_view name) const {
  for (const auto& descriptor : custom_functions_)
    if (SameTextIgnoringCase(descriptor->Name, name)) return descriptor.get();
  return nullptr;
}

std::optional<std::vector<uint8_t>> TDataEngine::CallCustomFunction(std::string_view name, int32_t parameterCount,
                                                                    std::span<const uint8_t> parameterDescriptors,
                                                                    std::span<const uint8_t> arguments,
                                                                    uint8_t resultType, uint8_t resultSubtype) {
  std::optional<std::vector<uint8_t>> result;
  if (!hooks_.OnCustomFunction.Installed()) return result;
  hooks_.OnCustomFunction(UpperCaseAscii(name), parameterCount, parameterDescriptors, kMaxCustomFunctions, arguments,
                          resultType, resultSubtype, result);
  return result;
}

// ---------------------------------------------------------------------------------------
// Record events

void TDataEngine::DoTrigger(TTriggerKind kind, TEngineSessionState* session, const uint8_t* oldRecord,
                            const uint8_t* newRecord, int32_t recordNumber, TDataCursor* cursor,
                            TDataDirectory* database) {
  if (!hooks_.Triggers.Installed()) return;
  TApplicationModeScope mode(session, false);
  hooks_.Triggers(kind, session, oldRecord, newRecord, recordNumber, cursor, database);
}

void TDataEngine::DoRecordError(TRecordErrorKind kind, TEngineSessionState* session, TRecordErrorAction& action,
                                const std::exception_ptr& error, const uint8_t* record, int32_t recordNumber,
                                TDataCursor* cursor, TDataDirectory* database) {
  if (!hooks_.RecordErrors.Installed()) return;
  TApplicationModeScope mode(session, false);
  hooks_.RecordErrors(kind, session, action, error, record, recordNumber, cursor, database);
}

// ---------------------------------------------------------------------------------------
// Server events

void TDataEngine::DoServerStart() {
  if (settings_.ServerEngine && hooks_.OnServerStart.Installed()) hooks_.OnServerStart();
}

void TDataEngine::DoServerStop() {
  if (settings_.ServerEngine && hooks_.OnServerStop.Installed()) hooks_.OnServerStop();
}

void TDataEngine::DoServerLogEvent(const TServerLogRecord& record) {
  if (!settings_.ServerEngine || !hooks_.OnServerLogEvent.Installed()) return;
  const TServerLogRecord copy = record;
  hooks_.OnServerLogEvent(copy);
}

int32_t TDataEngine::DoServerLogCount() {
  int32_t count = 0;
  if (settings_.ServerEngine && hooks_.OnServerLogCount.Installed()) hooks_.OnServerLogCount(count);
  return count;
}

TServerLogRecord TDataEngine::DoServerLogRecord(int32_t recordNumber) {
  TServerLogRecord record{};
  if (settings_.ServerEngine && hooks_.OnServerLogRecord.Installed()) hooks_.OnServerLogRecord(recordNumber, record);
  return record;
}

void* TDataEngine::DoServerConnect(bool encrypted, std::string_view clientAddress) {
  void* userData = nullptr;
  if (settings_.ServerEngine && hooks_.OnServerConnect.Installed())
    hooks_.OnServerConnect(encrypted, clientAddress, userData);
  return userData;
}

void TDataEngine::DoServerReconnect(bool encrypted, std::string_view clientAddress, void* userData) {
  if (settings_.ServerEngine && hooks_.OnServerReconnect.Installed())
    hooks_.OnServerReconnect(encrypted, clientAddress, userData);
}

void TDataEngine::DoServerLogin(std::string_view userName, void* userData) {
  if (settings_.ServerEngine && hooks_.OnServerLogin.Installed()) hooks_.OnServerLogin(userName, userData);
}

void TDataEngine::DoServerLogout(void*& userData) {
  if (settings_.ServerEngine && hooks_.OnServerLogout.Installed()) hooks_.OnServerLogout(userData);
}

void TDataEngine::DoServerDisconnect(void* userData, std::string_view lastClientAddress) {
  if (settings_.ServerEngine && hooks_.OnServerDisconnect.Installed())
    hooks_.OnServerDisconnect(userData, lastClientAddress);
}

void TDataEngine::DoServerScheduledEvent(std::string_view eventName, bool& completed) {
  if (settings_.ServerEngine && hooks_.OnServerScheduledEvent.Installed())
    hooks_.OnServerScheduledEvent(eventName, completed);
}

void TDataEngine::DoServerProcedure(TEngineSessionState* serverSession, std::string_view procedureName,
                                    TServerProcedureAreas& areas) {
  areas.ResultCount = 0;
  areas.ResultSize = 0;
  areas.Results.clear();
  if (!settings_.ServerEngine || !hooks_.OnServerProcedure.Installed()) return;
  TApplicationModeScope mode(serverSession, true);
  hooks_.OnServerProcedure(serverSession, procedureName, areas);
}

}  // namespace cairn
