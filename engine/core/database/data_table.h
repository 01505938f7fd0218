// The open table that all cursors of one database object share: its data, index and BLOB
// files, the detection of changes other processes made, the read and write brackets, record,
// table and semaphore locks, the table's share of transactions, the flush rules and the
// password of an encrypted table.
//
// Change detection: every header write adds one to that file's change count, and a flush that
// writes the index or BLOB header rewrites the data header too, so the data header's count
// alone tells whether another process changed the table. A read bracket takes one random byte
// of the table's region in the lock file and then compares the count; a write bracket takes
// the table's transaction byte (outside a transaction) and its whole region.
//
// Inside a transaction nothing is written: flushes only mark headers dirty, record and table
// unlocks are deferred (the operating-system lock stays until commit or rollback), and the
// transaction byte keeps every other writer out while readers go on.
//
// Locks of the data file (T = lock top, M = maximum records): record n is byte T - n, the
// table lock is [T - M, T), semaphore s is byte T - M - s. The table lock keeps other writers
// from every record, but the read and write brackets are still taken under it: a reader in
// another process must never see a flush half done.
//
// Index files: one is made afresh only when it is really absent and the table is held
// exclusively; an index that exists but cannot be read is left for repair.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/cache/buffer_engine_table.h"
#include "engine/core/engine/engine_file.h"
#include "engine/core/formats/blob_file.h"
#include "engine/core/formats/data_file.h"
#include "engine/core/formats/index_file.h"
#include "engine/core/locks/lock_file.h"
#include "engine/core/values/records_bitmap.h"

namespace cairn {

class TDataDirectory;
class TDataSession;
class TDataPassword;

// What a new table is made of.
struct TTableDefinition {
  TDataFile::HeaderInfo Header;  // encrypted and the check value are filled by CreateFiles
  std::vector<FieldDescriptor> Fields;
  std::optional<IndexDescriptor> Primary;  // the default primary index when absent
  std::vector<IndexDescriptor> Secondaries;
  std::optional<IndexDescriptor> TextIndexParams;
  bool Encrypted = false;
  std::string Password;
};

class TDataTable : public EngineBufferedTable, private BufferCipher {
 public:
  static constexpr int32_t kSemaphoreCount = 1'024;

  TDataTable(TDataDirectory& directory, std::string_view name, std::string_view displayName, bool exclusive,
             bool temporary, bool readOnly);
  ~TDataTable() override;

  // ---- Open and close (countless: the call does not count a cursor).
  void Open(bool countless, bool validate);
  void Close(bool discardTemporary, bool countless);
  void CreateFiles(const TTableDefinition& definition);
  void DeleteFiles();
  // Renames each existing file to the target folder + newName with the table extensions, or
  // the backup extensions with asBackup (an existing file of that name is deleted first).
  void RenameFiles(const TDataDirectory& toDirectory, std::string_view newName, bool asBackup);
  void EmptyTable();
  void EmptyIndexFile();
  // Flushes, then copies the index file to the folder + table name + index backup extension.
  void BackupIndexFile(const TDataDirectory& directory);
  // When the operation failed, copies the backup back over the index file; then deletes the
  // backup with discard, or moves it into the table's own folder when it lies elsewhere.
  void FinishIndexBackup(const TDataDirectory& directory, bool succeeded, bool discard);

  // ---- Change detection and brackets.
  bool CheckHeaders();
  bool ReadLock();
  void ReadUnlock();
  bool WriteLock();
  void WriteUnlock();

  // ---- Record, table and semaphore locks.
  bool LockRecord(int32_t record);
  void UnlockRecord(int32_t record);
  void ReleaseLocks(bool deferredOnly);
  bool LockTable();
  void UnlockTable();
  bool LockSemaphore(int32_t semaphore);
  bool UnlockSemaphore(int32_t semaphore);
  void ReleaseSemaphores();
  bool IsRecordLocked(int32_t record) const { return locked_records_.GetBit(record); }
  bool TableLocked() const { return table_locked_; }

  // ---- Transactions.
  void StartTransaction();
  void Commit(bool forceFlush, bool endTransaction);
  void Rollback();

  // ---- Buffers.
  void FlushBuffers(bool trim, bool dataHeader, bool indexHeader, bool blobHeader, bool forceOS);
  void MarkHeadersDirty(bool data, bool index, bool blob);
  void DiscardBuffers(bool trim, bool rereadHeaders, bool rereadIndexDescriptors);
  void FlushOSBuffers();

  // ---- Header passes over the three files (the BLOB file only with BLOB fields; the index
  // file's check is skipped when it was made afresh at open).
  void ReadHeaders();
  void ValidateHeaders();
  void VerifyOrRepairHeaders(const HeaderLog& log, bool repair, bool& dataOk, bool& indexOk, bool& blobOk);
  // Alter table: new header values, with the check value of the password when encrypted.
  void SetHeaderInfo(TDataFile::HeaderInfo info, bool encrypted, std::string_view password);

  // ---- Forwards to the files, for the cursor.
  int32_t GetRecordCount() const { return data_file_->GetRecordCount(); }
  void SetRecordCount(int32_t count) { data_file_->SetRecordCount(count); }
  void IncRecordCount() { data_file_->IncRecordCount(); }
  void DecRecordCount() { data_file_->DecRecordCount(); }
  int32_t GetFieldCount() const { return data_file_->GetFieldCount(); }
  int32_t GetBlobFieldCount() const { return data_file_->GetBlobFieldCount(); }
  int32_t GetRecordSize() const { return data_file_->GetRecordSize(); }
  int32_t GetBlobBlockSize() const { return data_file_->GetBlobBlockSize(); }
  int32_t GetIndexPageSize() const { return data_file_->GetIndexPageSize(); }
  int32_t GetLocaleID() const { return data_file_->GetLocaleID(); }
  uint16_t GetUserMajorVersion() const { return data_file_->GetUserMajorVersion(); }
  uint16_t GetUserMinorVersion() const { return data_file_->GetUserMinorVersion(); }
  std::string GetDescription() const { return data_file_->GetDescription(); }
  double GetLastUpdated() const { return data_file_->GetLastUpdate(); }
  bool IsEncrypted() const { return data_file_->IsEncrypted(); }
  int32_t GetLastRecordID() const { return data_file_->GetLastRecordID(); }
  void SetLastRecordID(int32_t id) { data_file_->SetLastRecordID(id); }
  int32_t NextRecordID() { return data_file_->NextRecordID(); }
  int32_t GetLastAutoIncValue() const { return data_file_->GetLastAutoInc(); }
  void SetLastAutoIncValue(int32_t value) { data_file_->SetLastAutoInc(value); }
  int32_t NextBlobID() { return data_file_->NextBlobID(); }
  int32_t GetIndexCount() const { return index_file_->GetIndexCount(); }
  uint32_t GetIndexChangeCount() const { return index_file_->GetChangeCount(); }
  uint32_t GetBlobChangeCount() const { return HasBlobFields() ? blob_file_->GetChangeCount() : 0; }
  int32_t GetPhysicalRecordCount() const { return data_file_->GetBufferCount(); }
  int32_t GetIndexPageCount() const { return index_file_->GetBufferCount(); }
  int32_t GetBlobBlockCount() const { return HasBlobFields() ? blob_file_->GetBufferCount() : 0; }
  DataHeader::Image GetDataHeader() const { return data_file_->HeaderCopy(); }
  IndexHeader::Image GetIndexHeader() const { return index_file_->HeaderCopy(); }

  // ---- Passwords.
  // Finds a session password that fits the check value, asking the application while it
  // answers true; raises 10498 when none fits.
  void CheckPassword(const MD5Digest& check);
  // The check value of the password text (asked for like CheckPassword; 10498 otherwise).
  MD5Digest SetPasswordText(std::string_view text);
  std::string GetPassword() const;

  // ---- State.
  const std::string& GetTableName() const { return table_name_; }
  // The display name, or the table name when it is empty.
  std::string GetName() const { return display_name_.empty() ? table_name_ : display_name_; }
  void SetNames(std::string_view name, std::string_view displayName);
  std::string GetDatabaseName() const;
  TDataDirectory& Directory() const { return directory_; }
  TDataSession& Session() const;
  // A table of a remote database has no files and no locks: the server holds them, and this
  // object keeps only the bookkeeping of its record and table locks.
  bool IsRemote() const;
  bool IsOpen() const { return open_; }
  bool IsExclusive() const { return exclusive_; }
  void SetExclusive(bool on) { exclusive_ = on; }
  bool IsTemporary() const { return temporary_; }
  void SetTemporary(bool on) { temporary_ = on; }
  bool IsReadOnly() const { return read_only_; }
  bool AttributeReadOnly() const { return attribute_read_only_; }
  bool IndexRecreated() const { return index_recreated_; }
  bool IsInTransaction() const { return in_transaction_; }
  int16_t CursorCount() const { return cursor_count_; }
  int16_t UseCount() const { return use_count_; }
  void IncUseCount() { ++use_count_; }
  void DecUseCount() {
    if (use_count_ > 0) --use_count_;
  }
  TDataTableLocks* LockSlot() const { return slot_; }
  bool HasBlobFields() const;

  TDataFile& DataFile() { return *data_file_; }
  TIndexFile& IndexFile() { return *index_file_; }
  TBlobFile& BlobFile() { return *blob_file_; }
  TEngineFile& DataEngineFile() { return data_disk_; }
  uint32_t GetDataChangeCount() const { return data_file_->GetChangeCount(); }
  int64_t GetDataFileSize() { return data_disk_.IsOpen ? data_disk_.GetSize() : 0; }
  int64_t GetIndexFileSize() { return index_disk_.IsOpen ? index_disk_.GetSize() : 0; }
  int64_t GetBlobFileSize() { return HasBlobFields() && blob_disk_.IsOpen ? blob_disk_.GetSize() : 0; }
  std::string FilePath(FileKind kind) const;

  // ---- BufferedTable.
  std::string TableName() const override { return GetName(); }
  std::string DatabaseName() const override { return GetDatabaseName(); }
  bool InTransaction() const override { return in_transaction_; }
  bool OpenedExclusive() const override { return exclusive_; }
  bool HeaderWritten() const override { return header_written_; }
  void SetHeaderWritten() override { header_written_ = true; }
  // Nothing to check yet: the cursor's read bracket, which takes the read lock and drops it,
  // comes with the cursor.
  bool ReadLockTableCheck() override { return false; }
  bool StrictChangeDetection() const override;
  bool ForceBufferFlush() const override;
  const BufferCipher* Cipher() const override;
  bool AcceptPassword(const MD5Digest& check_value) override;

 private:
  void Encipher(uint8_t* data, size_t size) const override;
  void Decipher(uint8_t* data, size_t size) const override;
  void SetFileNames();
  void OpenIndexFile();
  void CloseFiles();
  [[noreturn]] void Raise(uint16_t code) const;
  bool TryLockDataRange(int64_t start, int64_t length);
  bool UnlockDataRange(int64_t start, int64_t length);
  void GrowBitmaps(int32_t record);

  TDataDirectory& directory_;
  int16_t cursor_count_ = 0;
  int16_t use_count_ = 0;
  std::string table_name_;
  std::string display_name_;
  bool open_ = false;
  bool exclusive_ = false;
  bool read_only_ = false;
  bool asked_read_only_ = false;
  bool attribute_read_only_ = false;
  bool temporary_ = false;
  TDataTableLocks* slot_ = nullptr;
  TRecordsBitmap locked_records_;
  TRecordsBitmap deferred_unlocks_;
  bool table_locked_ = false;
  bool deferred_table_unlock_ = false;
  TRecordsBitmap semaphores_;
  TEngineFile data_disk_;
  TEngineFile index_disk_;
  TEngineFile blob_disk_;
  std::unique_ptr<TDataFile> data_file_;
  std::unique_ptr<TIndexFile> index_file_;
  std::unique_ptr<TBlobFile> blob_file_;
  bool index_recreated_ = false;
  bool in_transaction_ = false;
  bool header_written_ = false;
  std::unique_ptr<TDataPassword> password_;
  bool has_password_ = false;
  LockLayout offsets_;
};

}  // namespace cairn
