/*
 * Holds the engine settings and applies the rule of each one when it changes. Most setters go
 * through Change, which compares first, then checks for the freeze, then assigns; setting the
 * current value again is therefore accepted even while the engine runs. The buffer and signature
 * setters keep the same order by hand, because what they store can differ from what they were
 * given. The signature and its digest are always replaced together.
 */
#include "engine/core/engine/engine_settings.h"

#include <algorithm>

namespace cairn {
namespace {

// Gives a reference into the passed values, so one switch serves both reading and changing an
// extension.
std::string& ExtensionField(SettingValues& s, EngineExtension which) {
  switch (which) {
    case EngineExtension::kTableData:
      return s.TableDataExtension;
    case EngineExtension::kTableIndex:
      return s.TableIndexExtension;
    case EngineExtension::kTableBlob:
      return s.TableBlobExtension;
    case EngineExtension::kTableDataBackup:
      return s.TableDataBackupExtension;
    case EngineExtension::kTableIndexBackup:
      return s.TableIndexBackupExtension;
    case EngineExtension::kTableBlobBackup:
      return s.TableBlobBackupExtension;
    case EngineExtension::kTableDataUpgrade:
      return s.TableDataUpgradeExtension;
    case EngineExtension::kTableIndexUpgrade:
      return s.TableIndexUpgradeExtension;
    case EngineExtension::kTableBlobUpgrade:
      return s.TableBlobUpgradeExtension;
    case EngineExtension::kTableDataTemp:
      return s.TableDataTempExtension;
    case EngineExtension::kTableIndexTemp:
      return s.TableIndexTempExtension;
    case EngineExtension::kTableBlobTemp:
      return s.TableBlobTempExtension;
  }
  // Reached only by a value outside the enumeration, since every enumerator returns above.
  return s.TableDataExtension;
}

}  // namespace

// Text and digest start as a matching pair, so SetEngineSignature may skip both when the text is
// unchanged.
EngineSettings::EngineSettings()
    : engine_signature_(kDefaultEngineSignature), signature_digest_(DefaultSignatureDigest()) {}

void EngineSettings::CheckThawed() const {
  if (frozen_) throw EngineActiveError();
}

template <typename T>
void EngineSettings::Change(T& field, T value) {
  if (field == value) return;
  CheckThawed();
  field = std::move(value);
}

const std::string& EngineSettings::Extension(EngineExtension which) const {
  // The cast only lets the shared switch be used; the result is handed out as const and nothing is
  // written.
  return ExtensionField(const_cast<SettingValues&>(values_), which);
}

void EngineSettings::SetServerEngine(bool on) { Change(values_.ServerEngine, on); }
void EngineSettings::SetLargeFileSupport(bool on) { Change(values_.LargeFileSupport, on); }
void EngineSettings::SetLockFileNameSetting(std::string_view name) { Change(values_.LockFileName, std::string(name)); }

void EngineSettings::SetExtension(EngineExtension which, std::string_view extension) {
  std::string value(extension);
  // Done before the comparison in Change, so "dat" counts as equal to a stored ".dat". An empty
  // extension becomes a lone ".".
  if (value.empty() || value.front() != '.') value.insert(value.begin(), '.');
  Change(ExtensionField(values_, which), std::move(value));
}

void EngineSettings::SetCreateTempTablesInDatabase(bool on) { Change(values_.CreateTempTablesInDatabase, on); }

// The comparison uses the value as given, before it is raised to the minimum. With a data buffer
// count of 8,192, a request for 10 passes the freeze check and stores 16; negative values end at
// the minimum too.
#define KESTAL_BUFFER_SETTER(name, minimum)           \
  void EngineSettings::Set##name(int32_t value) {     \
    if (values_.name == value) return;                \
    CheckThawed();                                    \
    values_.name = std::max<int32_t>(value, minimum); \
  }

KESTAL_BUFFER_SETTER(MaxTableDataBufferSize, 8'192)
KESTAL_BUFFER_SETTER(MaxTableDataBufferCount, 16)
KESTAL_BUFFER_SETTER(MaxTableIndexBufferSize, 32'768)
KESTAL_BUFFER_SETTER(MaxTableIndexBufferCount, 8)
KESTAL_BUFFER_SETTER(MaxTableBlobBufferSize, 8'192)
KESTAL_BUFFER_SETTER(MaxTableBlobBufferCount, 32)
#undef KESTAL_BUFFER_SETTER

void EngineSettings::SetTableFilterIndexThreshhold(int32_t value) {
  // This must come before the cast to 8 bits, which would turn 300 into 44. Such values return
  // quietly even while the settings are frozen.
  if (value < 0 || value > 100) return;  // not a percentage: the old value stays
  Change(values_.TableFilterIndexThreshhold, static_cast<uint8_t>(value));
}

void EngineSettings::SetTableReadLockWaitTime(uint16_t value) { Change(values_.TableReadLockWaitTime, value); }
void EngineSettings::SetTableReadLockRetryCount(uint16_t value) { Change(values_.TableReadLockRetryCount, value); }
void EngineSettings::SetTableWriteLockWaitTime(uint16_t value) { Change(values_.TableWriteLockWaitTime, value); }
void EngineSettings::SetTableWriteLockRetryCount(uint16_t value) { Change(values_.TableWriteLockRetryCount, value); }
void EngineSettings::SetTableTransLockWaitTime(uint16_t value) { Change(values_.TableTransLockWaitTime, value); }
void EngineSettings::SetTableTransLockRetryCount(uint16_t value) { Change(values_.TableTransLockRetryCount, value); }

void EngineSettings::SetTableMaxReadLockCount(uint16_t value) {
  // Ignored before the freeze check, so a zero never raises.
  if (value == 0) return;
  Change(values_.TableMaxReadLockCount, value);
}

void EngineSettings::SetEngineSignature(std::string_view signature) {
  if (engine_signature_ == signature) return;
  CheckThawed();
  engine_signature_ = std::string(signature.substr(0, 255));
  // Computed from the stored text, after the cut to 255 characters, so the digest matches what
  // EngineSignature returns.
  signature_digest_ = MD5DigestOfString(engine_signature_);
}

const MD5Digest& EngineSettings::DefaultSignatureDigest() {
  // Computed once, on the first call, and then shared by all settings objects.
  static const MD5Digest digest = MD5DigestOfString(kDefaultEngineSignature);
  return digest;
}

bool EngineSettings::AcceptsSignatureDigest(const MD5Digest& digest) const {
  return digest == signature_digest_ || digest == DefaultSignatureDigest();
}

}  // namespace cairn
