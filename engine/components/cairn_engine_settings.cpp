// The engine component's settings and the storage-engine hooks its events forward.
#include <tuple>

#include "engine/components/cairn_engine.h"
#include "engine/components/cairn_functions.h"

namespace cairn {
namespace {

// Ties references to the members instead of copying them, so the result must not outlive s.
// Comparing two ties compares the settings member by member, in this order. A field missing here
// would go unnoticed by SetServerSettings: a change to that field alone would compare equal and be
// dropped.
auto ServerSettingsTie(const ServerSettings& s) {
  return std::tie(s.ServerName, s.ServerDescription, s.ServerMainAddress, s.ServerMainPort, s.ServerMainThreadCacheSize,
                  s.ServerAdminAddress, s.ServerAdminPort, s.ServerAdminThreadCacheSize, s.ServerEncryptedOnly,
                  s.ServerEncryptionPassword, s.ServerConfigFileName, s.ServerConfigPassword);
}

// The extensions SetDefaults resets; one missing from this list would keep its changed value
// there.
constexpr EngineExtension kExtensions[] = {
    EngineExtension::kTableData,        EngineExtension::kTableIndex,        EngineExtension::kTableBlob,
    EngineExtension::kTableDataBackup,  EngineExtension::kTableIndexBackup,  EngineExtension::kTableBlobBackup,
    EngineExtension::kTableDataUpgrade, EngineExtension::kTableIndexUpgrade, EngineExtension::kTableBlobUpgrade,
    EngineExtension::kTableDataTemp,    EngineExtension::kTableIndexTemp,    EngineExtension::kTableBlobTemp,
};

}  // namespace

// Shared path of the guarded setters: compare, check, then store. Both values deduce the same T,
// which is why the text setters wrap the stored string in a string_view before calling. The setter
// runs within this call, so the callers' lambdas can capture their arguments by reference.
template <typename T, typename Setter>
void TCairnEngine::ChangeSetting(const T& current, const T& value, Setter setter) {
  // Comes before the check, so that assigning the value already held succeeds even while the
  // engine is active.
  if (current == value) return;
  CheckInactive();
  // Reached only when CheckInactive did not throw, so a refused change leaves the setting as it
  // was.
  setter();
}

// Goes through the public setters, so their checks apply here too. On an active engine the first
// guarded setting that differs from its default throws, and the steps after it, including the
// clearing of the events, do not run.
void TCairnEngine::SetDefaults() {
  // A default-constructed SettingValues supplies the defaults, so they are not repeated here. The
  // signature and the extensions are not read from it and have their own sources below.
  const SettingValues defaults;
  SetEngineType(defaults.ServerEngine ? etServer : etClient);
  SetEngineSignature(kDefaultEngineSignature);
  SetLargeFileSupport(defaults.LargeFileSupport);
  SetFilterRecordCounts(true);
  SetLockFileName(defaults.LockFileName);
  SetMaxTableDataBufferSize(defaults.MaxTableDataBufferSize);
  SetMaxTableDataBufferCount(defaults.MaxTableDataBufferCount);
  SetMaxTableIndexBufferSize(defaults.MaxTableIndexBufferSize);
  SetMaxTableIndexBufferCount(defaults.MaxTableIndexBufferCount);
  SetMaxTableBlobBufferSize(defaults.MaxTableBlobBufferSize);
  SetMaxTableBlobBufferCount(defaults.MaxTableBlobBufferCount);
  // The extensions are read through EngineSettings::Extension, so a newly built settings object
  // provides their defaults.
  const EngineSettings fresh;
  for (EngineExtension which : kExtensions) SetTableExtension(which, fresh.Extension(which));
  SetCreateTempTablesInDatabase(defaults.CreateTempTablesInDatabase);
  SetTableFilterIndexThreshhold(defaults.TableFilterIndexThreshhold);
  SetTableReadLockWaitTime(defaults.TableReadLockWaitTime);
  SetTableReadLockRetryCount(defaults.TableReadLockRetryCount);
  SetTableWriteLockWaitTime(defaults.TableWriteLockWaitTime);
  SetTableWriteLockRetryCount(defaults.TableWriteLockRetryCount);
  SetTableTransLockWaitTime(defaults.TableTransLockWaitTime);
  SetTableTransLockRetryCount(defaults.TableTransLockRetryCount);
  SetTableMaxReadLockCount(defaults.TableMaxReadLockCount);
  SetServerSettings(ServerSettings{});
  SetOnCryptoInit({});
  SetOnEncryptBlock({});
  SetOnDecryptBlock({});
  SetOnCryptoReset({});
  SetOnCompress({});
  SetOnDecompress({});
  SetOnTextIndexFilter({});
  SetOnTextIndexTokenFilter({});
  functions_->Clear();
  SetOnCustomFunction({});
  // SetTrigger checks all six slots after storing one, so the shared trigger hook stays installed
  // until the last assigned handler has been emptied. With only an after-delete handler set, that
  // is the sixth pass.
  for (const TriggerKind kind : {TriggerKind::kBeforeInsert, TriggerKind::kAfterInsert, TriggerKind::kBeforeUpdate,
                                 TriggerKind::kAfterUpdate, TriggerKind::kBeforeDelete, TriggerKind::kAfterDelete}) {
    SetTrigger(kind, {});
  }
  // The three error handlers share one hook in the same way; it is removed once none of them is
  // left.
  for (const RecordErrorKind kind : {RecordErrorKind::kInsert, RecordErrorKind::kUpdate, RecordErrorKind::kDelete}) {
    SetRecordError(kind, {});
  }
}

TEngineType TCairnEngine::EngineType() const { return engine_->Settings().Values().ServerEngine ? etServer : etClient; }

void TCairnEngine::SetEngineType(TEngineType type) {
  ChangeSetting(EngineType(), type, [&] { engine_->Settings().SetServerEngine(type == etServer); });
}

const std::string& TCairnEngine::EngineSignature() const { return engine_->Settings().EngineSignature(); }

// Compares the characters exactly, so a signature differing only in case counts as a change.
void TCairnEngine::SetEngineSignature(std::string_view signature) {
  ChangeSetting(std::string_view(EngineSignature()), signature,
                [&] { engine_->Settings().SetEngineSignature(signature); });
}

bool TCairnEngine::LargeFileSupport() const { return engine_->Settings().Values().LargeFileSupport; }

void TCairnEngine::SetLargeFileSupport(bool on) {
  ChangeSetting(LargeFileSupport(), on, [&] { engine_->Settings().SetLargeFileSupport(on); });
}

const std::string& TCairnEngine::LockFileName() const { return engine_->Settings().Values().LockFileName; }

void TCairnEngine::SetLockFileName(std::string_view name) {
  ChangeSetting(std::string_view(LockFileName()), name, [&] { engine_->Settings().SetLockFileNameSetting(name); });
}

// The settings kept by the storage engine under their own names, with its rules.
#define KESTAL_ENGINE_SETTING(Type, Name)                                        \
  Type TCairnEngine::Name() const { return engine_->Settings().Values().Name; }  \
  void TCairnEngine::Set##Name(Type value) {                                     \
    ChangeSetting(Name(), value, [&] { engine_->Settings().Set##Name(value); }); \
  }

// Each line defines a getter and setter pair, and Name must match both the SettingValues member
// and the Set method of the storage engine's settings. The value is compared as given, before the
// storage engine applies its limits. With a data buffer size of 8192 stored, setting 4096 is
// therefore a change: it is refused while the engine is active, and otherwise raised to the
// minimum, 8192 again.
KESTAL_ENGINE_SETTING(int32_t, MaxTableDataBufferSize)
KESTAL_ENGINE_SETTING(int32_t, MaxTableDataBufferCount)
KESTAL_ENGINE_SETTING(int32_t, MaxTableIndexBufferSize)
KESTAL_ENGINE_SETTING(int32_t, MaxTableIndexBufferCount)
KESTAL_ENGINE_SETTING(int32_t, MaxTableBlobBufferSize)
KESTAL_ENGINE_SETTING(int32_t, MaxTableBlobBufferCount)
KESTAL_ENGINE_SETTING(bool, CreateTempTablesInDatabase)
KESTAL_ENGINE_SETTING(uint8_t, TableFilterIndexThreshhold)
KESTAL_ENGINE_SETTING(uint16_t, TableReadLockWaitTime)
KESTAL_ENGINE_SETTING(uint16_t, TableReadLockRetryCount)
KESTAL_ENGINE_SETTING(uint16_t, TableWriteLockWaitTime)
KESTAL_ENGINE_SETTING(uint16_t, TableWriteLockRetryCount)
KESTAL_ENGINE_SETTING(uint16_t, TableTransLockWaitTime)
KESTAL_ENGINE_SETTING(uint16_t, TableTransLockRetryCount)
KESTAL_ENGINE_SETTING(uint16_t, TableMaxReadLockCount)

#undef KESTAL_ENGINE_SETTING

const std::string& TCairnEngine::TableExtension(EngineExtension which) const {
  return engine_->Settings().Extension(which);
}

// The text is brought into its stored form before the comparison. With ".dat" stored, passing
// "dat" becomes ".dat", compares equal and is accepted even on an active engine.
void TCairnEngine::SetTableExtension(EngineExtension which, std::string_view extension) {
  std::string value(extension.substr(0, 255));
  // The empty test must come first, because front() on an empty string is undefined. An empty
  // extension becomes ".".
  if (value.empty() || value.front() != '.') value.insert(value.begin(), '.');
  ChangeSetting(TableExtension(which), value, [&] { engine_->Settings().SetExtension(which, value); });
}

// Follows the same order as ChangeSetting, but compares through ServerSettingsTie and stores in
// the component itself, not in the storage engine's settings.
void TCairnEngine::SetServerSettings(const ServerSettings& settings) {
  if (ServerSettingsTie(server_settings_) == ServerSettingsTie(settings)) return;
  CheckInactive();
  server_settings_ = settings;
}

// ---- Forwarded events. A handler installs its forwarding routine with the storage engine; an
// empty one installs none, so the storage engine takes its built-in behaviour.

namespace {

// Hook cannot be deduced from Hook::Procedure, so callers name it, and their lambda then converts
// to that procedure type. The lambdas capture nothing and find the component through their data
// argument.
template <typename Hook>
typename Hook::Procedure RoutineWhen(bool assigned, typename Hook::Procedure routine) {
  return assigned ? routine : nullptr;
}

// The pointer must be the TCairnEngine* that the setters below pass as this; the cast from void*
// checks nothing.
TCairnEngine& HandlerEngine(void* data) { return *static_cast<TCairnEngine*>(data); }

}  // namespace

// The handler is stored first and the stored member is then tested, since a moved-from
// std::function has an unspecified state. The setters below keep this order. None of them calls
// CheckInactive.
void TCairnEngine::SetOnCryptoInit(TCryptoInitEvent handler) {
  on_crypto_init_ = std::move(handler);
  engine_->Events().SetOnCryptoInit(
      this, RoutineWhen<CryptoInitHook>(
                bool(on_crypto_init_), [](void* data, const uint8_t* key, int32_t length, std::vector<uint8_t>& ctx) {
                  // The span views length bytes at key without copying them. The handler fills ctx
                  // directly in the storage engine's vector.
                  HandlerEngine(data).on_crypto_init_(HandlerEngine(data),
                                                      std::span<const uint8_t>(key, static_cast<size_t>(length)), ctx);
                }));
}

// The handler gets a bare pointer with no length and returns nothing, so it has to write the
// encrypted bytes over the block itself.
void TCairnEngine::SetOnEncryptBlock(TCryptoBlockEvent handler) {
  on_encrypt_block_ = std::move(handler);
  engine_->Events().SetOnEncryptBlock(
      this,
      RoutineWhen<CryptoBlockHook>(bool(on_encrypt_block_), [](void* data, std::vector<uint8_t>& ctx, uint8_t* block) {
        HandlerEngine(data).on_encrypt_block_(HandlerEngine(data), ctx, block);
      }));
}

// Decryption likewise replaces the block's bytes in place, and is installed independently of the
// encryption handler.
void TCairnEngine::SetOnDecryptBlock(TCryptoBlockEvent handler) {
  on_decrypt_block_ = std::move(handler);
  engine_->Events().SetOnDecryptBlock(
      this,
      RoutineWhen<CryptoBlockHook>(bool(on_decrypt_block_), [](void* data, std::vector<uint8_t>& ctx, uint8_t* block) {
        HandlerEngine(data).on_decrypt_block_(HandlerEngine(data), ctx, block);
      }));
}

void TCairnEngine::SetOnCryptoReset(TCryptoResetEvent handler) {
  on_crypto_reset_ = std::move(handler);
  engine_->Events().SetOnCryptoReset(
      this, RoutineWhen<CryptoResetHook>(bool(on_crypto_reset_), [](void* data, std::vector<uint8_t>& ctx) {
        HandlerEngine(data).on_crypto_reset_(HandlerEngine(data), ctx);
      }));
}

void TCairnEngine::SetOnCompress(TCompressEvent handler) {
  on_compress_ = std::move(handler);
  engine_->Events().SetOnCompress(
      this,
      RoutineWhen<CompressHook>(bool(on_compress_), [](void* data, std::span<const uint8_t> input, int32_t level) {
        // Starts empty for each call, so a handler that writes nothing yields an empty result, not
        // the input.
        std::vector<uint8_t> output;
        // The level arrives as 32 bits and is narrowed to the event's 8 bits; values from 0 to 255
        // pass unchanged.
        HandlerEngine(data).on_compress_(HandlerEngine(data), input, static_cast<uint8_t>(level), output);
        return output;
      }));
}

void TCairnEngine::SetOnDecompress(TDecompressEvent handler) {
  on_decompress_ = std::move(handler);
  engine_->Events().SetOnDecompress(
      this, RoutineWhen<DecompressHook>(bool(on_decompress_), [](void* data, std::span<const uint8_t> input) {
        std::vector<uint8_t> output;
        HandlerEngine(data).on_decompress_(HandlerEngine(data), input, output);
        return output;
      }));
}

// The handler edits text in place through the reference; leaving it alone passes the text on
// unfiltered.
void TCairnEngine::SetOnTextIndexFilter(TTextIndexFilterEvent handler) {
  on_text_index_filter_ = std::move(handler);
  engine_->Events().SetOnTextIndexFilter(
      this,
      RoutineWhen<TextIndexFilterHook>(bool(on_text_index_filter_), [](void* data, std::string_view table,
                                                                       std::string_view field, std::string& text) {
        HandlerEngine(data).on_text_index_filter_(HandlerEngine(data), table, field, text);
      }));
}

// The decision travels back through include, so a handler that does not assign it keeps the value
// the storage engine passed in.
void TCairnEngine::SetOnTextIndexTokenFilter(TTextIndexTokenFilterEvent handler) {
  on_text_index_token_filter_ = std::move(handler);
  engine_->Events().SetOnTextIndexTokenFilter(
      this, RoutineWhen<TextIndexTokenFilterHook>(
                bool(on_text_index_token_filter_),
                [](void* data, std::string_view table, std::string_view field, std::string_view token, bool& include) {
                  HandlerEngine(data).on_text_index_token_filter_(HandlerEngine(data), table, field, token, include);
                }));
}

}  // namespace cairn
