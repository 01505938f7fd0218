// The data file of a table: its header and field descriptors (layouts in data_file_header.h) and
// its records, cached as TRecord buffers. The header bookkeeping is TableFile's.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/cache/buffer.h"
#include "engine/core/cache/buffer_pages.h"
#include "engine/core/formats/data_file_header.h"
#include "engine/core/formats/data_file_record.h"
#include "engine/core/formats/table_file.h"

namespace cairn {

// The bytes the RecordHash digest covers in a record (R bytes, the fields' layout): bytes 25..R-1,
// or, where the fields include BLOBs (blob_fields) or hidden fields are left out (exclude_hidden), a
// zeroed copy of those bytes holding only the null byte and value of every field that is neither
// computed, a BLOB nor hidden. Into input; empty for a record of 25 bytes or fewer.
void RecordHashInput(std::span<const FieldDescriptor> fields, std::span<const uint8_t> record, bool blob_fields,
                     bool exclude_hidden, std::vector<uint8_t>& input);

class TDataFile : public TableFile<DataHeader> {
 public:
  explicit TDataFile(BufferedTable& table);
  ~TDataFile() override;

  // Frees the descriptors, then closes.
  void Close() override;

  // A pinned record; an empty guard when the table was changed by another process (nothing was
  // read). Number GetBufferCount() + 1 makes a new record at the end.
  [[nodiscard]] Pinned<TRecord> GetRecord(int32_t number, const ReadAhead& read_ahead = {}) {
    return PinnedAs<TRecord>(GetBuffer(number, read_ahead));
  }

  // The record when the cache holds it (GetCachedBuffer), else an empty guard.
  [[nodiscard]] Pinned<TRecord> GetCachedRecord(int32_t number) { return PinnedAs<TRecord>(GetCachedBuffer(number)); }

  // Copies record number (1 .. GetBufferCount()) into destination (at most the record size) for a
  // reader: the record's own cached buffer where there is one (it holds this process's changes),
  // else the cached page that holds it, else a read. A read-ahead brings in the pages of the
  // records it reaches where enough of a page's records are among them (PageWorthReading), the
  // others as buffers of their own; a lone read, or a short run, reads the record's own buffer.
  // A batch so takes no more of the cache than its records as buffers would, and comes under one
  // read lock. Named records after the batch count towards a page's worth, and come with the
  // pages and the reads over gaps that hold them (ReadAhead). Pages are only read
  // (buffer_pages.h): writers take GetRecord.
  // False, with nothing copied, when a read found the table changed by another process (the
  // caller starts over).
  [[nodiscard]] bool ReadRecordImage(int32_t number, std::span<uint8_t> destination, const ReadAhead& read_ahead = {});
  // ReadRecordImage's cache hits alone: false, with nothing copied or read, when neither the
  // record's buffer nor a page holds it.
  [[nodiscard]] bool ReadCachedRecordImage(int32_t number, std::span<uint8_t> destination);
  // ReadCachedRecordImage of each of the numbers (1 .. GetBufferCount()) in turn, into destination
  // one record size after another, up to the first that neither cache holds or that does not fit;
  // returns how many were copied. A page's records cost one lookup of the page, not one each.
  int32_t ReadCachedRecordImages(std::span<const int32_t> numbers, std::span<uint8_t> destination);
  // Records first .. first + count - 1 (within 1 .. GetBufferCount()) as this process sees them,
  // one record size after another into run: the image held apart or the cached buffer where there
  // is one (this process's changes), else the bytes the file holds, read straight in one go (zeros
  // where the file does not hold the record yet). Nothing is cached, evicted or refused: for a walk
  // in the middle of a write, past a cache that may be at its smallest.
  void ReadRecordRunAsSeen(int32_t first, int32_t count, std::vector<uint8_t>& run);
  // The pages readers take records from (for tests and measures).
  const BufferPages& RecordPages() const { return pages_; }
  // Deciphers a record's disk image in place when the table is encrypted.
  void DecodeImage(std::span<uint8_t> image) const override;

  std::unique_ptr<TBuffer> NewBuffer() override;
  TBuffer* MakeBufferAt(void* object, std::span<uint8_t> storage) override;
  size_t BufferObjectSize() const override;
  [[noreturn]] void RaiseBuffersCorrupt() const override;
  // Besides the file size: at most the engine's record limit (9479).
  void CheckCanGrow() override;
  int32_t GetMaxBufferCount() const override;
  int32_t GetReadAheadLimit() const override;
  int32_t GetDiskBufferSize() const override { return header_.RecordSize(); }
  int32_t GetMemoryBufferSize() const override { return header_.RecordSize(); }
  int64_t GetHeaderSize() const override;
  int32_t GetMRUScanDepth() const override { return 4; }
  int32_t GetGrowthStep() const override { return 64; }
  // Resets the counters as well (RecordID, auto-increment, record count); descriptors stay.
  void ResetToEmpty() override;
  // Descriptors; the record count is not negative and the file holds exactly the records the
  // header counts (8961; 15878 for a locale that is not installed).
  void ValidateHeader() override;
  bool VerifyRepairHeader(const HeaderLog& log, bool verify_only) override;

  // What the table's other files say of the header items they depend on: each file's header as
  // read (empty when the file is missing or unreadable) and its size.
  struct FileWitness {
    std::vector<uint8_t> header;
    int64_t size = 0;
  };
  struct RepairWitnesses {
    FileWitness index;
    FileWitness blob;
  };
  // Given before the open of a repair or verification, taken away after it: that open first mends
  // in memory the header items it can derive from the descriptors, the file sizes and the other
  // files' headers (the header check then logs each one), so that the check can get at the
  // records. An item it cannot derive raises 8961 with the item's name as the field name.
  void SetRepairWitnesses(std::optional<RepairWitnesses> witnesses) { repair_witnesses_ = std::move(witnesses); }
  // True when the mended header changed what the index keys depend on (the locale, the page
  // size): the indexes are rebuilt rather than trusted.
  bool IndexesNeedRebuild() const { return indexes_need_rebuild_; }
  // Whether this file, while open, was opened for a repair or verification (with witnesses). The
  // table's index and BLOB files, opened after it, then mend their own headers the same way.
  bool OpenedForRepair() const { return opened_for_repair_; }

  // --- descriptors ---
  // Replaces all descriptors and computes the record size (9498 past 128 BLOB fields, 9477 past
  // the largest record, 8961 past 1024 fields).
  void SetFieldDescriptors(std::span<const FieldDescriptor> descriptors);
  void ReadDescriptors();
  void WriteDescriptors(bool force = false);
  void UpdateFieldDescriptor(int32_t number, const FieldDescriptor& source);
  // -1 and -2 give the RecordID and RecordHash pseudo-fields; 1..F a field; else nothing.
  FieldDescriptor* GetFieldDescriptor(int32_t number);
  // Fields 1..F in order.
  std::span<const FieldDescriptor> FieldDescriptors() const { return descriptors_; }
  FieldDescriptor* FindFieldDescriptor(int32_t number);
  FieldDescriptor* FieldDescriptorByName(std::string_view name);
  int32_t FieldNumberByName(std::string_view name);

  // --- header items ---
  int32_t GetNextFreeRecord() const { return NextFree(); }
  void SetFreeRecordHead(int32_t record) { SetFreeHead(record); }
  int32_t GetRecordCount() const { return header_.RecordCount(); }
  void SetRecordCount(int32_t count);
  void IncRecordCount();
  void DecRecordCount();
  int32_t GetLastRecordID() const { return header_.LastRecordID(); }
  void SetLastRecordID(int32_t id);
  // The next RecordID; raises 9479 rather than hand out an id again after kMaxRecordID.
  int32_t NextRecordID();
  int32_t GetLastAutoInc() const { return header_.LastAutoInc(); }
  void SetLastAutoInc(int32_t value);
  // The next BLOB id; raises 9479 rather than hand out an id again after 0x7FFFFFFF.
  int32_t NextBlobID();
  int32_t GetLastBlobID() const { return header_.LastBlobID(); }
  void SetLastBlobID(int32_t id);
  int32_t GetFieldCount() const { return header_.FieldCount(); }
  int32_t GetBlobFieldCount() const { return header_.BlobFieldCount(); }
  int32_t GetBlobBlockSize() const { return header_.BlobBlockSize(); }
  int32_t GetIndexPageSize() const { return header_.IndexPageSize(); }
  int32_t GetLocaleID() const { return header_.LocaleID(); }
  uint16_t GetUserMajorVersion() const { return header_.UserMajor(); }
  uint16_t GetUserMinorVersion() const { return header_.UserMinor(); }
  std::string GetDescription() const { return header_.Description(); }
  double GetLastUpdate() const { return header_.LastUpdate(); }
  bool IsEncrypted() const { return header_.Encrypted(); }
  int32_t GetRecordSize() const { return header_.RecordSize(); }

  // Rounds the index page size and the BLOB block size up to multiples of 8 and refuses sizes
  // outside their limits: 9487 for the page size, 9498 for the block size. A refused call changes
  // nothing.
  void SetHeaderInfo(const TableHeaderInfo& info);

  // Byte-range locks on the data file below the data-file top T (M = the engine's record limit):
  // record n at T - n, the table lock over T - M .. T - 1, semaphore s at T - M - s. Each returns
  // false when another holder has the range.
  bool LockRecord(int32_t record);
  bool UnlockRecord(int32_t record);
  bool LockTable();
  bool UnlockTable();
  bool LockSemaphore(int32_t semaphore);
  bool UnlockSemaphore(int32_t semaphore);

  // A header and descriptors that did not come from this file's disk (a server sends them with
  // an open reply), checked as on open (8961); the file stays closed. The header first: it says
  // how many descriptors follow (GetFieldCount).
  void LoadHeader(std::span<const uint8_t> image);
  void LoadFieldDescriptors(std::vector<FieldDescriptor> descriptors);
  // The header values that change while a table is open, from a server's reply: the physical
  // record count (8961 when negative or at the 31-bit limit), the last auto-increment value, the
  // last update and the record count.
  void LoadCounters(int32_t physical_records, int32_t last_auto_inc, double last_update, int32_t records);

  // The bytes the RecordHash digest covers (RecordHashInput below, over the table's fields).
  std::vector<uint8_t> RecordHashInput(std::span<const uint8_t> record, bool exclude_hidden) const;
  // The RecordHash of a record: the MD5 digest of RecordHashInput.
  MD5Digest ComputeRecordHash(std::span<const uint8_t> record, bool exclude_hidden) const;

 private:
  bool TableEncrypted() const override { return header_.Encrypted(); }
  // Checks the header's layout and sizes (8961), the password of an encrypted table (10498),
  // then reads the descriptors and checks them against the header (8961).
  void OpenContents() override;
  void StartContents() override;
  void StampHeader() override;
  // Field count, record size, BLOB field count, index page size and BLOB block size (8961).
  void CheckHeaderLayout() const;
  // Field offsets and BLOB fields against the record size and header (8961).
  void CheckDescriptorLayout() const;
  void MendHeaderBeforeChecks() override;
  // The encrypted flag from the password check value and the descriptors (see the definition).
  void MendEncryptedFlag();
  // Whether the first descriptor reads as field 1, deciphered by cipher when one is given.
  bool FirstFieldReads(const BufferCipher* cipher);
  // The field count, record size, BLOB field count, physical record count and free-record head,
  // from the descriptors and the file size.
  void MendRecordLayout();
  void MendIndexPageSize();
  void MendBlobBlockSize();
  // The descriptor area as far as the file holds descriptors (at most the field limit),
  // deciphered when the table is encrypted.
  std::vector<FieldDescriptor> ReadDescriptorCandidates();
  [[noreturn]] void RaiseCannotMend(std::string_view item) const;
  ByteRange DescriptorArea() const override;
  // A clean record leaving the cache hands its image to the page that holds it; whatever drops
  // the records drops the pages.
  void BufferLeaving(const TBuffer& buffer) override;
  // A record a page holds: a writer's GetRecord takes it from there instead of the file.
  bool HeldElsewhere(int32_t number, std::vector<uint8_t>& image, bool& disk_image_too) override;
  void CacheDropped() override;
  // A transaction's appended records past what the cache holds keep only their images (a record
  // is its whole memory image).
  bool SpillsDirtyImages() const override { return true; }
  // Copies size bytes of image into destination (the record's bytes as a reader takes them).
  static void CopyRecord(const uint8_t* image, std::span<uint8_t> destination, size_t size);
  // Fits the pages to the file and its record layout where they were fitted to others.
  void FitPages();
  // Whether a page is worth reading for that many of its records: it takes no more of the cache's
  // bytes than they would as buffers of their own.
  bool PageWorthReading(int64_t records) const;
  // How many records as buffers of their own take as much of the cache as a page, rounded up.
  int64_t PageCostInRecords() const;
  // ReadRecordImage's miss with the records the caller reads next named (ReadAhead::following).
  bool ReadNamedRecords(int32_t number, std::span<uint8_t> destination, std::span<const int32_t> following);
  // The pages of the records, in ascending order.
  void PagesOf(std::span<const int32_t> records, std::vector<int32_t>& pages) const;
  std::vector<FieldDescriptor> descriptors_;
  BufferPages pages_{*this};
  // ReadNamedRecords' batch, the named records after it it looks ahead at, the named ones a cache
  // holds, the pages of both, those read whole (for the batch, and looked ahead at) and the reads
  // of pages and of records; kept for their capacity.
  std::vector<int32_t> batch_;
  std::vector<int32_t> ahead_;
  std::vector<int32_t> held_;
  // The pages holding named records ReadNamedRecords counted (marked while it counts).
  std::vector<int32_t> held_pages_;
  std::vector<uint8_t> page_marks_;
  std::vector<int32_t> batch_pages_;
  std::vector<int32_t> ahead_pages_;
  std::vector<int32_t> full_pages_;
  std::vector<int32_t> ahead_full_pages_;
  std::vector<int32_t> page_reads_;
  std::vector<int32_t> record_reads_;
  std::optional<RepairWitnesses> repair_witnesses_;
  bool indexes_need_rebuild_ = false;
  bool opened_for_repair_ = false;
  FieldDescriptor record_id_field_;
  FieldDescriptor record_hash_field_;
};

// Upper-cases ASCII letters; the byte order of the engine's default locale.
std::string UpperCaseName(std::string_view name);
// Trims blanks and control characters at both ends.
std::string_view TrimName(std::string_view name);

}  // namespace cairn
