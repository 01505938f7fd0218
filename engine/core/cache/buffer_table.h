// What the buffered files of one table need from the table that owns them: its transaction and
// exclusive state, the header-written flag, the engine's limits and cache settings, the signature
// digests, the table cipher, the read-lock check and the error path with the table's names.
//
// An interface, and the cache bytes the table's files share (CacheBudget). The open table
// implements it over the engine, the session and the lock file (the engine's share in
// EngineBufferedTable); StandaloneTable implements it with plain settings for tools and tests that
// work on files without an engine.
//
// Errors: the cache and the file formats raise the engine error (ECairnEngineError) through
// RaiseError, which carries the table's names; they return no error results.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/values/md5.h"

namespace cairn {

class TBufferedFile;

// The cache bytes the buffered files of one table share. Each open file brings the bytes its
// settings give it (records, index pages, BLOB blocks) into the total; the files then take
// buffers by need while the total has room, and past it reuse the least recently used clean
// buffer of any of them. So a table whose index needs little of its bytes leaves them to its
// records, and the other way round, while together they stay within what was configured (a
// transaction that has nothing clean to reuse goes past it until its commit, as one file's cache
// does). Only the buffered files change it (TBufferedFile).
class CacheBudget {
 public:
  int64_t TotalBytes() const { return total_; }
  int64_t UsedBytes() const { return used_; }

 private:
  friend class TBufferedFile;
  std::vector<TBufferedFile*> members_;
  int64_t total_ = 0;
  int64_t used_ = 0;
  // Counts buffer uses across the members: the smallest stamp is the least recently used buffer.
  uint64_t clock_ = 0;
};

// Enciphers and deciphers one buffer in place (the table cipher: each call starts a new chain).
class BufferCipher {
 public:
  virtual ~BufferCipher() = default;
  virtual void Encipher(uint8_t* data, size_t size) const = 0;
  virtual void Decipher(uint8_t* data, size_t size) const = 0;
};

// Engine limits and cache settings, with the engine's defaults (LargeFileSupport off).
struct BufferLimits {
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

class BufferedTable {
 public:
  virtual ~BufferedTable() = default;

  // The names error messages give the table and its database.
  virtual std::string ErrorTableName() const = 0;
  virtual std::string ErrorDatabaseName() const = 0;

  virtual bool InTransaction() const = 0;
  // Whether eviction may write dirty buffers to make room (else the cache grows). A write made on
  // eviction is outside every journaled flush, so it is allowed only where a half-done change can
  // be seen by nobody; by default outside a transaction.
  virtual bool EvictionMayWrite() const { return !InTransaction(); }
  // Whether a buffer read or written now keeps the image its file holds for it (for a journal that
  // needs previous images); asked at every read and flush, so a table may keep them only where a
  // flush can follow. A buffer without one costs the journal a read, never a wrong image. By
  // default no.
  virtual bool KeepsDiskImages() const { return false; }
  // Whether the flush now leaves a cache grown past its limit as it is (a commit that keeps its
  // transaction going: no trim follows, and the buffers it wrote are likely changed again), so
  // that all of them keep the images written, not only the limit's worth. By default no.
  virtual bool KeepsGrownCache() const { return false; }
  virtual bool OpenedExclusive() const = 0;
  virtual bool StrictChangeDetection() const = 0;
  virtual bool ForceBufferFlush() const = 0;
  // Set whenever this process wrote to one of the table's files; the table clears it.
  virtual bool HeaderWritten() const = 0;
  virtual void SetHeaderWritten() = 0;

  virtual const BufferLimits& Limits() const = 0;
  // Digest of the configured engine signature and of the built-in default signature.
  virtual const MD5Digest& SignatureDigest() const = 0;
  virtual const MD5Digest& DefaultSignatureDigest() const = 0;
  // The table cipher, or nothing when the table is not encrypted (or its password is not known).
  virtual const BufferCipher* Cipher() const = 0;
  // True when a password the session knows fits the stored check value (and makes it the
  // table's cipher).
  virtual bool AcceptPassword(const MD5Digest& check_value) = 0;
  // For a repair of a damaged check value: makes the first password the session holds under
  // which `fits` holds the table's cipher, and gives its check value. False when none fits; by
  // default there is nothing to try.
  virtual bool AcceptPasswordThatFits(const std::function<bool(const BufferCipher&)>& fits, MD5Digest& check_value) {
    (void)fits;
    (void)check_value;
    return false;
  }
  virtual bool IsLocaleInstalled(int32_t locale_id) const = 0;
  // Whether a minimum, maximum or default text suits a field of this type.
  virtual bool IsValidFieldValueText(std::string_view text, uint8_t type, uint8_t subtype) const = 0;
  // The class library's date-time of the current moment (stamped into header writes).
  virtual double Now() const = 0;

  // Before a disk read when StrictChangeDetection is off: true when another process changed the
  // table since this process last looked (the table has then re-read its headers and dropped its
  // cached buffers; the caller starts over).
  virtual bool ReadLockTableCheck() = 0;

  // Raises the engine error with the table's names (and the index or field name where the
  // message has one) through ThrowError. Never returns.
  [[noreturn]] void RaiseError(uint16_t code, std::string_view index_name = {}, std::string_view field_name = {}) const;
  // Throws the error (it must throw).
  virtual void ThrowError(uint16_t code, std::string_view index_name, std::string_view field_name) const = 0;

  // The bytes the table's open buffered files share (they join it when they open).
  CacheBudget& SharedCache() { return shared_cache_; }
  const CacheBudget& SharedCache() const { return shared_cache_; }

 private:
  CacheBudget shared_cache_;
};

// The class library's date-time of the local wall clock: days since 1899-12-30, the time of day as
// the fraction.
double LocalDateTimeNow();

}  // namespace cairn
