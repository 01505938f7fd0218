// What the buffered files of one table need from the table that owns them: its transaction and
// exclusive state, the header-written flag, the engine's limits and cache settings, the signature
// digests, the table cipher, the read-lock check and the error path with the table's names.
//
// The open table implements this over the engine, the session and the lock file; a plain instance
// (the defaults below) serves tools and tests that work on files without an engine.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace cairn {

class TDataCursor;

// Enciphers and deciphers one buffer in place (the table cipher: each call starts a new chain).
class TBufferCipher {
 public:
  virtual ~TBufferCipher() = default;
  virtual void Encipher(uint8_t* data, size_t size) const = 0;
  virtual void Decipher(uint8_t* data, size_t size) const = 0;
};

using TDigest = std::array<uint8_t, 16>;

// Engine limits and cache settings, with the engine's defaults (LargeFileSupport off).
struct TBufferLimits {
  int64_t max_file_size = 4'000'000'000LL;
  int32_t max_records = 200'000'000;
  int32_t max_data_buffer_size = 32'768;
  int32_t max_data_buffer_count = 8'192;
  int32_t max_index_buffer_size = 65'536;
  int32_t max_index_buffer_count = 8'192;
  int32_t max_blob_buffer_size = 32'768;
  int32_t max_blob_buffer_count = 8'192;
  // The byte below which the data file's record, table and semaphore locks lie (never locked).
  int64_t data_file_top = 0xFFFFFFFFLL;
};

enum class TFileKind : uint8_t { kData, kIndex, kBlob };

class TBufferedTable {
 public:
  virtual ~TBufferedTable() = default;

  // Table and database names for error messages.
  virtual std::string TableName() const { return table_name; }
  virtual std::string DatabaseName() const { return database_name; }

  virtual bool InTransaction() const { return in_transaction; }
  virtual bool OpenedExclusive() const { return exclusive; }
  virtual bool StrictChangeDetection() const { return strict_change_detection; }
  virtual bool ForceBufferFlush() const { return force_buffer_flush; }
  // Set whenever this process wrote to one of the table's files; the table clears it.
  virtual bool HeaderWritten() const { return header_written; }
  virtual void SetHeaderWritten() { header_written = true; }

  virtual const TBufferLimits& Limits() const { return limits; }
  // Digest of the configured engine signature and of the built-in default signature.
  virtual const TDigest& SignatureDigest() const { return signature_digest; }
  virtual const TDigest& DefaultSignatureDigest() const { return default_signature_digest; }
  // The table cipher, or nothing when the table is not encrypted (or its password is not known).
  virtual const TBufferCipher* Cipher() const { return cipher; }
  // True when a password the session knows fits the stored check value (and makes it the
  // table's cipher).
  virtual bool AcceptPassword(const TDigest& /*check_value*/) { return cipher != nullptr; }
  virtual bool IsLocaleInstalled(int32_t locale_id) const { return locale_id == 0; }
  // Whether a minimum, maximum or default text suits a field of this type.
  virtual bool IsValidFieldValueText(std::string_view text, uint8_t type, uint8_t subtype) const;
  // The class library's date-time of the current moment (stamped into header writes).
  virtual double Now() const;

  // Before a disk read when StrictChangeDetection is off: true when another process changed the
  // table since this process last looked (the caller then re-fetches).
  virtual bool ReadLockTableCheck(TDataCursor* /*cursor*/) { return false; }
  // How many buffers the cursor would like one read to bring in, at most limit.
  virtual int32_t ReadAheadCount(TDataCursor* /*cursor*/, TFileKind /*kind*/, int32_t limit, int /*direction*/) {
    return limit;
  }

  // Raises the engine error with the table's names (and the index or field name where the
  // message has one) through ThrowError. Never returns.
  [[noreturn]] void RaiseError(uint16_t code, std::string_view index_name = {}, std::string_view field_name = {}) const;
  // Throws the error; the default raises ECairnEngineError with the table's names.
  virtual void ThrowError(uint16_t code, std::string_view index_name, std::string_view field_name) const;

  // Plain settings used by the default implementations above.
  std::string table_name;
  std::string database_name;
  bool in_transaction = false;
  bool exclusive = false;
  bool strict_change_detection = true;
  bool force_buffer_flush = false;
  bool header_written = false;
  TBufferLimits limits;
  TDigest signature_digest{};
  TDigest default_signature_digest{};
  const TBufferCipher* cipher = nullptr;
};

}  // namespace cairn
