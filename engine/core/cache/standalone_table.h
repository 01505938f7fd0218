// A table seam without an engine: every answer is a plain setting that the tool or test sets.
// The defaults are the engine's (its limits with LargeFileSupport off, strict change detection,
// no cipher, only the default locale); errors raise ECairnEngineError with the names set here.
#pragma once

#include <string>
#include <string_view>

#include "engine/core/cache/buffer_table.h"

namespace cairn {

class StandaloneTable : public BufferedTable {
 public:
  std::string ErrorTableName() const override { return table_name; }
  std::string ErrorDatabaseName() const override { return database_name; }
  bool InTransaction() const override { return in_transaction; }
  bool OpenedExclusive() const override { return exclusive; }
  bool StrictChangeDetection() const override { return strict_change_detection; }
  bool ForceBufferFlush() const override { return force_buffer_flush; }
  bool HeaderWritten() const override { return header_written; }
  void SetHeaderWritten() override { header_written = true; }
  const BufferLimits& Limits() const override { return limits; }
  const MD5Digest& SignatureDigest() const override { return signature_digest; }
  const MD5Digest& DefaultSignatureDigest() const override { return default_signature_digest; }
  const BufferCipher* Cipher() const override { return cipher; }
  // Accepts any check value when a cipher is set.
  bool AcceptPassword(const MD5Digest& /*check_value*/) override { return cipher != nullptr; }
  bool IsLocaleInstalled(int32_t locale_id) const override { return locale_id == 0; }
  bool IsValidFieldValueText(std::string_view text, uint8_t type, uint8_t subtype) const override;
  double Now() const override { return LocalDateTimeNow(); }
  // Never sees another process.
  bool ReadLockTableCheck() override { return false; }
  void ThrowError(uint16_t code, std::string_view index_name, std::string_view field_name) const override;

  std::string table_name;
  std::string database_name;
  bool in_transaction = false;
  bool exclusive = false;
  bool strict_change_detection = true;
  bool force_buffer_flush = false;
  bool header_written = false;
  BufferLimits limits;
  MD5Digest signature_digest{};
  MD5Digest default_signature_digest{};
  const BufferCipher* cipher = nullptr;
};

}  // namespace cairn
