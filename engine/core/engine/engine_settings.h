// The engine settings: their values with the defaults, and the rules for changing them.
//
// Settings change only while the engine is inactive: the engine freezes them at Start and thaws
// them at Stop, and a setter of a frozen value raises EngineActiveError. Because they cannot
// change while the engine runs, they are read without locks.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/core/values/md5.h"

namespace cairn {

class TDataEngine;

// The built-in engine signature (ten characters). Table headers, streams, backups and remote
// messages carrying its digest are accepted by every engine, whatever signature it is configured
// with.
constexpr std::string_view kDefaultEngineSignature = "CAIRN_SIGN";

// Raised by a setter while the engine is active.
class EngineActiveError : public std::logic_error {
 public:
  EngineActiveError() : std::logic_error("Cannot perform this operation when the engine is active") {}
};

// The setting values with their defaults.
struct SettingValues {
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
enum class EngineExtension {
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

class EngineSettings {
 public:
  EngineSettings();

  const SettingValues& Values() const { return values_; }
  const std::string& Extension(EngineExtension which) const;

  // Every setter refuses while the settings are frozen (EngineActiveError), does nothing for an
  // unchanged value and applies the rules of the setting.
  void SetServerEngine(bool on);
  void SetLargeFileSupport(bool on);
  void SetLockFileNameSetting(std::string_view name);
  // Adds a leading "." when the extension lacks one.
  void SetExtension(EngineExtension which, std::string_view extension);
  void SetCreateTempTablesInDatabase(bool on);
  // Buffer limits are raised to their minimums: data size 8,192, data count 16, index size
  // 32,768, index count 8, BLOB size 8,192, BLOB count 32.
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

  // Stores the text (cut to 255 characters) and its MD5 digest.
  void SetEngineSignature(std::string_view signature);
  const std::string& EngineSignature() const { return engine_signature_; }
  const MD5Digest& SignatureDigest() const { return signature_digest_; }
  // Digest of kDefaultEngineSignature.
  static const MD5Digest& DefaultSignatureDigest();
  // True for the digest of the configured signature or of the built-in one.
  bool AcceptsSignatureDigest(const MD5Digest& digest) const;

 private:
  friend class TDataEngine;  // freezes the settings at Start and thaws them at Stop
  void Freeze(bool frozen) { frozen_ = frozen; }

  void CheckThawed() const;
  template <typename T>
  void Change(T& field, T value);

  SettingValues values_;
  std::string engine_signature_;
  MD5Digest signature_digest_{};
  bool frozen_ = false;
};

}  // namespace cairn
