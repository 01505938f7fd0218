#include "engine/core/database/data_table.h"

#include <algorithm>
#include <cstring>

#include "engine/core/cache/buffer_engine_file.h"
#include "engine/core/database/data_directory.h"
#include "engine/core/database/data_session.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/engine_utils_path.h"

namespace cairn {

namespace {

uint32_t LockRetries(const TDataSession& session) { return session.LockRetryCount; }
uint32_t LockWait(const TDataSession& session) {
  return session.LockWaitTime > 0 ? static_cast<uint32_t>(session.LockWaitTime) : 0;
}

}  // namespace

TDataTable::TDataTable(TDataDirectory& directory, std::string_view name, std::string_view displayName, bool exclusive,
                       bool temporary, bool readOnly)
    : EngineBufferedTable(directory.Engine()),
      directory_(directory),
      table_name_(name.substr(0, 255)),
      display_name_(displayName.substr(0, 255)),
      exclusive_(exclusive),
      read_only_(readOnly),
      asked_read_only_(readOnly),
      temporary_(temporary),
      data_disk_(&directory.Engine()),
      index_disk_(&directory.Engine()),
      blob_disk_(&directory.Engine()),
      password_(std::make_unique<TDataPassword>(directory.Engine())),
      offsets_(LockLayout::Of(directory.Engine())) {
  locked_records_.SetSize(8'192);
  deferred_unlocks_.SetSize(8'192);
  semaphores_.SetSize(kSemaphoreCount);
  data_file_ = std::make_unique<TDataFile>(*this);
  index_file_ = std::make_unique<TIndexFile>(*this, *data_file_);
  blob_file_ = std::make_unique<TBlobFile>(*this, *data_file_);
}

TDataTable::~TDataTable() {
  if (!open_) return;
  try {
    in_transaction_ = false;
    cursor_count_ = 0;
    ReleaseLocks(false);
    ReleaseSemaphores();
    if (slot_ != nullptr) {
      slot_->ReadUnlock();
      slot_->WriteUnlock(false);
    }
  } catch (...) {
  }
  CloseFiles();
}

// ---------------------------------------------------------------------------------------
// Names, context and the buffered-table services

TDataSession& TDataTable::Session() const { return directory_.Session(); }
bool TDataTable::IsRemote() const { return directory_.IsRemote(); }
std::string TDataTable::GetDatabaseName() const { return directory_.GetName(); }

void TDataTable::SetNames(std::string_view name, std::string_view displayName) {
  table_name_ = std::string(name.substr(0, 255));
  display_name_ = std::string(displayName.substr(0, 255));
}

bool TDataTable::HasBlobFields() const { return data_file_->IsOpen() && data_file_->GetBlobFieldCount() > 0; }

std::string TDataTable::FilePath(FileKind kind) const {
  const TDataEngine& engine = directory_.Engine();
  EngineExtension ext = EngineExtension::kTableData;
  switch (kind) {
    case FileKind::kData:
      ext = temporary_ ? EngineExtension::kTableDataTemp : EngineExtension::kTableData;
      break;
    case FileKind::kIndex:
      ext = temporary_ ? EngineExtension::kTableIndexTemp : EngineExtension::kTableIndex;
      break;
    case FileKind::kBlob:
      ext = temporary_ ? EngineExtension::kTableBlobTemp : EngineExtension::kTableBlob;
      break;
  }
  return directory_.Path() + table_name_ + engine.Settings().Extension(ext);
}

void TDataTable::SetFileNames() {
  TEngineFile* files[] = {&data_disk_, &index_disk_, &blob_disk_};
  const FileKind kinds[] = {FileKind::kData, FileKind::kIndex, FileKind::kBlob};
  for (int i = 0; i < 3; ++i) {
    files[i]->FileName = FilePath(kinds[i]);
    files[i]->InMemory = directory_.IsMemory();
    files[i]->Exclusive = exclusive_;
    files[i]->ReadOnly = asked_read_only_;
    files[i]->Temporary = temporary_;
  }
}

bool TDataTable::StrictChangeDetection() const { return Session().StrictChangeDetection; }
bool TDataTable::ForceBufferFlush() const { return Session().ForceBufferFlush; }
const BufferCipher* TDataTable::Cipher() const { return has_password_ ? this : nullptr; }
void TDataTable::Encipher(uint8_t* data, size_t size) const { password_->Encipher(data, size); }
void TDataTable::Decipher(uint8_t* data, size_t size) const { password_->Decipher(data, size); }

void TDataTable::Raise(uint16_t code) const {
  directory_.Engine().Errors().RaiseError(code, {.database = GetDatabaseName(), .table = GetName()});
}

// ---------------------------------------------------------------------------------------
// Open and close

void TDataTable::Open(bool countless, bool validate) {
  if (!countless) ++cursor_count_;
  if (open_) return;
  if (IsRemote()) {
    open_ = true;
    return;
  }
  bool readLocked = false;
  try {
    index_recreated_ = false;
    open_ = true;
    SetFileNames();
    if (!data_disk_.Exists()) Raise(CAIRN_OSENOENT);
    // The slot first, so the headers are read under the table's read lock.
    slot_ = nullptr;
    if (!exclusive_ && directory_.Locks() != nullptr) slot_ = directory_.Locks()->GetTableLocks(table_name_);
    if (slot_ != nullptr) readLocked = slot_->ReadLock();
    data_disk_.Open();
    data_file_->Open(std::make_unique<TEngineBlockFile>(data_disk_));
    OpenIndexFile();
    if (HasBlobFields()) {
      blob_disk_.Open();
      blob_file_->Open(std::make_unique<TEngineBlockFile>(blob_disk_));
    }
    // Opening checks what every access relies on; validation checks the rest, still under the
    // read lock.
    if (validate) ValidateHeaders();
    read_only_ =
        asked_read_only_ || data_disk_.ReadOnly || index_disk_.ReadOnly || (blob_disk_.IsOpen && blob_disk_.ReadOnly);
    attribute_read_only_ = data_disk_.AttributeReadOnly || index_disk_.AttributeReadOnly ||
                           (blob_disk_.IsOpen && blob_disk_.AttributeReadOnly);
    if (attribute_read_only_) read_only_ = true;
    if (readLocked) {
      readLocked = false;
      slot_->ReadUnlock();
    }
    if (attribute_read_only_) slot_ = nullptr;
  } catch (...) {
    try {
      if (readLocked) slot_->ReadUnlock();
    } catch (...) {
    }
    CloseFiles();
    slot_ = nullptr;
    open_ = false;
    index_recreated_ = false;
    if (!countless && cursor_count_ > 0) --cursor_count_;
    throw;
  }
}

void TDataTable::OpenIndexFile() {
  // An index file is made afresh only when it is really absent and nobody else can have the
  // table open; a file that exists but cannot be read is damage for repair, never recreated.
  if (!index_disk_.Exists() && exclusive_ && !asked_read_only_) {
    index_disk_.CreateFile();
    index_file_->CreateFile(std::make_unique<TEngineBlockFile>(index_disk_));
    index_file_->WriteHeader(true);
    index_file_->WriteDescriptors(true);
    index_recreated_ = true;
    return;
  }
  index_disk_.Open();
  index_file_->Open(std::make_unique<TEngineBlockFile>(index_disk_));
}

void TDataTable::CloseFiles() {
  auto quietly = [](auto&& action) {
    try {
      action();
    } catch (...) {
    }
  };
  quietly([&] { index_file_->Close(); });
  quietly([&] { index_disk_.Close(); });
  quietly([&] { blob_file_->Close(); });
  quietly([&] { blob_disk_.Close(); });
  quietly([&] { data_file_->Close(); });
  quietly([&] { data_disk_.Close(); });
}

void TDataTable::Close(bool discardTemporary, bool countless) {
  if (!open_) return;
  if (!countless && cursor_count_ > 0) --cursor_count_;
  if (in_transaction_ || cursor_count_ > 0) return;
  if (directory_.KeepTablesOpen && !countless && !exclusive_) return;
  if (IsRemote()) {
    ReleaseLocks(false);
    open_ = false;
    return;
  }
  if (exclusive_ && !read_only_) {
    if (discardTemporary && temporary_) {
      DiscardBuffers(true, false, false);
    } else {
      FlushBuffers(true, false, false, false, false);
    }
  }
  ReleaseLocks(false);
  ReleaseSemaphores();
  if (slot_ != nullptr) {
    slot_->ReadUnlock();
    slot_->WriteUnlock(false);
  }
  CloseFiles();
  slot_ = nullptr;
  index_recreated_ = false;
  header_written_ = false;
  has_password_ = false;
  open_ = false;
}

void TDataTable::CreateFiles(const TTableDefinition& definition) {
  ++cursor_count_;
  open_ = true;
  if (IsRemote()) return;
  SetFileNames();
  try {
    data_disk_.CreateFile();
    data_file_->CreateFile(std::make_unique<TEngineBlockFile>(data_disk_));
    TDataFile::HeaderInfo info = definition.Header;
    if (info.last_auto_inc == -1) info.last_auto_inc = 0;
    info.encrypted = definition.Encrypted;
    info.password_check.fill(0);
    if (definition.Encrypted) {
      Session().AddPassword(definition.Password);
      info.password_check = SetPasswordText(definition.Password);
    }
    data_file_->SetHeaderInfo(info);
    data_file_->SetFieldDescriptors(definition.Fields);
    data_file_->WriteHeader(true);
    data_file_->WriteDescriptors(true);
    data_file_->AfterOpen();

    index_disk_.CreateFile();
    index_file_->CreateFile(std::make_unique<TEngineBlockFile>(index_disk_));
    if (definition.Primary) index_file_->SetPrimaryIndex(*definition.Primary);
    for (const IndexDescriptor& secondary : definition.Secondaries) index_file_->AddIndexDescriptor(secondary);
    if (definition.TextIndexParams) index_file_->SetIndexDescriptor(kFullTextIndex, *definition.TextIndexParams);
    index_file_->WriteHeader(true);
    index_file_->WriteDescriptors(true);
    index_file_->AfterOpen();

    if (HasBlobFields()) {
      blob_disk_.CreateFile();
      blob_file_->CreateFile(std::make_unique<TEngineBlockFile>(blob_disk_));
      blob_file_->WriteHeader(true);
      blob_file_->AfterOpen();
    }
    slot_ = nullptr;
    if (!exclusive_ && directory_.Locks() != nullptr) slot_ = directory_.Locks()->GetTableLocks(table_name_);
  } catch (...) {
    CloseFiles();
    for (TEngineFile* file : {&data_disk_, &index_disk_, &blob_disk_}) {
      try {
        if (file->Exists()) file->DeleteFile();
      } catch (...) {
      }
    }
    slot_ = nullptr;
    open_ = false;
    has_password_ = false;
    if (cursor_count_ > 0) --cursor_count_;
    throw;
  }
}

void TDataTable::DeleteFiles() {
  if (IsRemote()) return;
  SetFileNames();
  data_disk_.DeleteFile();
  if (index_disk_.Exists()) index_disk_.DeleteFile();
  if (blob_disk_.Exists()) blob_disk_.DeleteFile();
}

void TDataTable::RenameFiles(const TDataDirectory& toDirectory, std::string_view newName, bool asBackup) {
  if (IsRemote()) return;
  SetFileNames();
  const TDataEngine& engine = directory_.Engine();
  const std::string base = toDirectory.Path() + std::string(ExtractFileName(newName));
  struct {
    TEngineFile* file;
    EngineExtension normal, backup;
  } files[] = {
      {&data_disk_, EngineExtension::kTableData, EngineExtension::kTableDataBackup},
      {&index_disk_, EngineExtension::kTableIndex, EngineExtension::kTableIndexBackup},
      {&blob_disk_, EngineExtension::kTableBlob, EngineExtension::kTableBlobBackup},
  };
  for (auto& entry : files) {
    if (!entry.file->Exists()) continue;
    const std::string target = base + engine.Settings().Extension(asBackup ? entry.backup : entry.normal);
    if (asBackup) {
      TEngineFile old(&directory_.Engine());
      old.FileName = target;
      old.InMemory = directory_.IsMemory();
      if (old.Exists()) old.DeleteFile();
    }
    entry.file->RenameFile(target);
  }
}

void TDataTable::EmptyTable() {
  data_file_->EmptyFile();
  if (index_file_->IsOpen()) index_file_->EmptyFile();
  if (HasBlobFields() && blob_file_->IsOpen()) blob_file_->EmptyFile();
  DiscardBuffers(true, false, false);
}

void TDataTable::EmptyIndexFile() {
  index_file_->EmptyFile();
  index_file_->ClearBuffers();
  index_file_->TrimBuffers();
}

void TDataTable::BackupIndexFile(const TDataDirectory& directory) {
  FlushBuffers(false, false, false, false, false);
  const std::string backup =
      directory.Path() + table_name_ + directory_.Engine().Settings().Extension(EngineExtension::kTableIndexBackup);
  index_disk_.CopyToPath(backup, 0);
}

void TDataTable::FinishIndexBackup(const TDataDirectory& directory, bool succeeded, bool discard) {
  TDataEngine& engine = directory_.Engine();
  const std::string& ext = engine.Settings().Extension(EngineExtension::kTableIndexBackup);
  const std::string backup = directory.Path() + table_name_ + ext;
  const bool inMemory = directory.IsMemory();
  if (!succeeded) {
    index_disk_.CopyFromPath(backup);
    index_file_->ClearBuffers();
    index_file_->ReadHeader();
    index_file_->ReadDescriptors();
  }
  TEngineFile saved(&engine);
  saved.FileName = backup;
  saved.InMemory = inMemory;
  if (discard) {
    if (saved.Exists()) saved.DeleteFile();
    return;
  }
  if (&directory != &directory_ && saved.Exists()) {
    saved.Open();
    saved.CopyToPath(directory_.Path() + table_name_ + ext, 0);
    saved.Close();
    saved.DeleteFile();
  }
}

// ---------------------------------------------------------------------------------------
// Change detection and brackets

bool TDataTable::CheckHeaders() {
  if (!data_file_->IsOpen() || !data_file_->HeaderChanged()) return false;
  data_file_->ClearBuffers();
  if (index_file_->IsOpen()) {
    index_file_->ReadHeader();
    index_file_->ClearBuffers();
  }
  if (HasBlobFields() && blob_file_->IsOpen()) {
    blob_file_->ReadHeader();
    blob_file_->ClearBuffers();
  }
  return true;
}

bool TDataTable::ReadLock() {
  if (slot_ == nullptr) return false;
  if (slot_->ReadLock()) return CheckHeaders();
  return false;
}

void TDataTable::ReadUnlock() {
  if (slot_ != nullptr) slot_->ReadUnlock();
}

bool TDataTable::WriteLock() {
  if (slot_ == nullptr) return false;
  // A read byte of our own inside the region would refuse our own region lock.
  slot_->ReadUnlock();
  if (slot_->WriteLock(!in_transaction_)) return CheckHeaders();
  return false;
}

void TDataTable::WriteUnlock() {
  if (slot_ != nullptr) slot_->WriteUnlock(!in_transaction_);
}

// ---------------------------------------------------------------------------------------
// Record, table and semaphore locks

bool TDataTable::TryLockDataRange(int64_t start, int64_t length) {
  return IsRemote() || data_disk_.LockRegion(start, length);
}

bool TDataTable::UnlockDataRange(int64_t start, int64_t length) {
  return IsRemote() || data_disk_.UnlockRegion(start, length);
}

void TDataTable::GrowBitmaps(int32_t record) {
  if (record > locked_records_.GetSize()) {
    const int32_t size = std::max(record, locked_records_.GetSize() * 2);
    locked_records_.SetSize(size);
    deferred_unlocks_.SetSize(size);
  }
}

bool TDataTable::LockRecord(int32_t record) {
  if (table_locked_ || deferred_table_unlock_) return false;
  if (record <= 0 || record > offsets_.MaxRecords || locked_records_.GetBit(record)) Raise(CAIRN_RECLOCKFAILED);
  bool changed = false;
  if (!deferred_unlocks_.GetBit(record) && !IsRemote()) {
    const bool loose = !Session().StrictChangeDetection;
    auto takeRead = [&] {
      if (loose && ReadLock()) changed = true;
    };
    takeRead();
    const bool ok = RunRetryRule([&] { return TryLockDataRange(offsets_.RecordByte(record), 1); },
                                 LockRetries(Session()), LockWait(Session()),
                                 [&] {
                                   if (loose) ReadUnlock();
                                 },
                                 takeRead);
    if (!ok) {
      if (loose) ReadUnlock();
      Raise(CAIRN_RECLOCKFAILED);
    }
  }
  GrowBitmaps(record);
  locked_records_.SetBit(record);
  deferred_unlocks_.ClearBit(record);
  return changed;
}

void TDataTable::UnlockRecord(int32_t record) {
  if (table_locked_ || deferred_table_unlock_) return;
  const bool held = locked_records_.GetBit(record) || deferred_unlocks_.GetBit(record);
  if (!held) Raise(CAIRN_UNLOCKFAILED);
  if (in_transaction_) {
    locked_records_.ClearBit(record);
    deferred_unlocks_.SetBit(record);
    return;
  }
  if (!UnlockDataRange(offsets_.RecordByte(record), 1)) Raise(CAIRN_UNLOCKFAILED);
  locked_records_.ClearBit(record);
  deferred_unlocks_.ClearBit(record);
}

void TDataTable::ReleaseLocks(bool deferredOnly) {
  TRecordsBitmap& records = deferredOnly ? deferred_unlocks_ : locked_records_;
  int32_t record = 0;
  while (records.NextSetBit(record)) {
    UnlockDataRange(offsets_.RecordByte(record), 1);
    locked_records_.ClearBit(record);
    deferred_unlocks_.ClearBit(record);
  }
  if (deferredOnly ? deferred_table_unlock_ : table_locked_) {
    UnlockDataRange(offsets_.TableLockStart(), offsets_.MaxRecords);
    table_locked_ = false;
    deferred_table_unlock_ = false;
  }
}

bool TDataTable::LockTable() {
  if (table_locked_ || locked_records_.Count() > 0 || deferred_unlocks_.Count() > 0) Raise(CAIRN_LOCKED);
  bool changed = false;
  if (!deferred_table_unlock_) {
    if (!RunRetryRule([&] { return TryLockDataRange(offsets_.TableLockStart(), offsets_.MaxRecords); },
                      LockRetries(Session()), LockWait(Session()))) {
      Raise(CAIRN_LOCKED);
    }
    if (slot_ == nullptr || slot_->LockFlags() == 0) changed = CheckHeaders();
  }
  table_locked_ = true;
  deferred_table_unlock_ = false;
  return changed;
}

void TDataTable::UnlockTable() {
  if (!table_locked_ && !deferred_table_unlock_) Raise(CAIRN_UNLOCKFAILED);
  if (in_transaction_) {
    deferred_table_unlock_ = true;
    table_locked_ = false;
    return;
  }
  if (!UnlockDataRange(offsets_.TableLockStart(), offsets_.MaxRecords)) Raise(CAIRN_UNLOCKFAILED);
  table_locked_ = false;
  deferred_table_unlock_ = false;
}

bool TDataTable::LockSemaphore(int32_t semaphore) {
  if (semaphore < 1 || semaphore > kSemaphoreCount) return false;
  if (!RunRetryRule([&] { return TryLockDataRange(offsets_.SemaphoreByte(semaphore), 1); }, LockRetries(Session()),
                    LockWait(Session()))) {
    return false;
  }
  semaphores_.SetBit(semaphore);
  return true;
}

bool TDataTable::UnlockSemaphore(int32_t semaphore) {
  // Only a semaphore this table holds: the lock belongs to the process, not to the table.
  if (semaphore < 1 || semaphore > kSemaphoreCount || !semaphores_.GetBit(semaphore)) return false;
  if (!UnlockDataRange(offsets_.SemaphoreByte(semaphore), 1)) return false;
  semaphores_.ClearBit(semaphore);
  return true;
}

void TDataTable::ReleaseSemaphores() {
  int32_t semaphore = 0;
  while (semaphores_.NextSetBit(semaphore)) UnlockSemaphore(semaphore);
}

// ---------------------------------------------------------------------------------------
// Transactions

void TDataTable::StartTransaction() {
  if (read_only_ || in_transaction_) return;
  if (exclusive_) FlushBuffers(false, false, false, false, false);
  if (slot_ != nullptr) {
    if (directory_.Restricted()) {
      if (slot_->TransLock()) CheckHeaders();
    } else {
      slot_->SetFlag(TDataTableLocks::kTransLocked, true);
      CheckHeaders();
    }
  }
  in_transaction_ = true;
}

void TDataTable::Commit(bool forceFlush, bool endTransaction) {
  if (read_only_ || !in_transaction_) return;
  in_transaction_ = false;
  // A failed commit leaves the table in its transaction with every change still cached, so
  // the caller can roll back; nothing is reported written that was not.
  try {
    if (slot_ != nullptr && directory_.Restricted()) {
      slot_->ReadUnlock();
      slot_->WriteLock(false);
      try {
        FlushBuffers(endTransaction, false, false, false, forceFlush);
      } catch (...) {
        slot_->WriteUnlock(false);
        throw;
      }
      slot_->WriteUnlock(false);
      if (endTransaction) slot_->TransUnlock();
    } else {
      FlushBuffers(endTransaction, false, false, false, forceFlush);
    }
  } catch (...) {
    in_transaction_ = true;
    throw;
  }
  if (!endTransaction) in_transaction_ = true;
  ReleaseLocks(true);
}

void TDataTable::Rollback() {
  if (read_only_ || !in_transaction_) return;
  in_transaction_ = false;
  DiscardBuffers(true, true, false);
  ReleaseLocks(true);
  if (slot_ != nullptr && directory_.Restricted()) slot_->TransUnlock();
}

// ---------------------------------------------------------------------------------------
// Buffers

void TDataTable::MarkHeadersDirty(bool data, bool index, bool blob) {
  if (data && data_file_->IsOpen()) data_file_->MarkHeaderDirty();
  if (index && index_file_->IsOpen()) index_file_->MarkHeaderDirty();
  if (blob && HasBlobFields() && blob_file_->IsOpen()) blob_file_->MarkHeaderDirty();
}

void TDataTable::FlushBuffers(bool trim, bool dataHeader, bool indexHeader, bool blobHeader, bool forceOS) {
  if (read_only_) return;
  if (in_transaction_) {
    MarkHeadersDirty(dataHeader, indexHeader, blobHeader);
    return;
  }
  const bool toDisk = forceOS || Session().ForceBufferFlush;
  bool dataHeaderWritten = false;
  bool otherHeaderWritten = false;
  if (data_file_->IsOpen()) {
    const bool wrote = data_file_->FlushDirtyBuffers(false);
    dataHeaderWritten = data_file_->WriteHeader(dataHeader || wrote);
    const bool descriptors = data_file_->DescriptorsDirty();
    data_file_->WriteDescriptors(false);
    if ((wrote || dataHeaderWritten || descriptors) && toDisk) data_disk_.Flush();
    if (trim) data_file_->TrimBuffers();
  }
  if (index_file_->IsOpen()) {
    const bool wrote = index_file_->FlushDirtyBuffers(false);
    const bool header = index_file_->WriteHeader(indexHeader || wrote);
    const bool descriptors = index_file_->DescriptorsDirty();
    index_file_->WriteDescriptors(false);
    otherHeaderWritten = otherHeaderWritten || header;
    if ((wrote || header || descriptors) && toDisk) index_disk_.Flush();
    if (trim) index_file_->TrimBuffers();
  }
  if (HasBlobFields() && blob_file_->IsOpen()) {
    const bool wrote = blob_file_->FlushDirtyBuffers(false);
    const bool header = blob_file_->WriteHeader(blobHeader || wrote);
    otherHeaderWritten = otherHeaderWritten || header;
    if ((wrote || header) && toDisk) blob_disk_.Flush();
    if (trim) blob_file_->TrimBuffers();
  }
  // Other processes look only at the data header's change count.
  if (data_file_->IsOpen() && !dataHeaderWritten && otherHeaderWritten) {
    data_file_->WriteHeader(true);
    if (toDisk) data_disk_.Flush();
  }
}

void TDataTable::DiscardBuffers(bool trim, bool rereadHeaders, bool rereadIndexDescriptors) {
  if (data_file_->IsOpen()) {
    data_file_->ClearBuffers();
    if (trim) data_file_->TrimBuffers();
    if (rereadHeaders) data_file_->ReadHeader();
  }
  if (index_file_->IsOpen()) {
    index_file_->ClearBuffers();
    if (trim) index_file_->TrimBuffers();
    if (rereadHeaders) index_file_->ReadHeader();
    if (rereadIndexDescriptors) index_file_->ReadDescriptors();
  }
  if (HasBlobFields() && blob_file_->IsOpen()) {
    blob_file_->ClearBuffers();
    if (trim) blob_file_->TrimBuffers();
    if (rereadHeaders) blob_file_->ReadHeader();
  }
}

void TDataTable::FlushOSBuffers() {
  if (read_only_ || Session().ForceBufferFlush) return;
  if (data_disk_.IsOpen) data_disk_.Flush();
  if (index_disk_.IsOpen) index_disk_.Flush();
  if (blob_disk_.IsOpen) blob_disk_.Flush();
}

// ---------------------------------------------------------------------------------------
// Header passes

void TDataTable::ReadHeaders() {
  data_file_->ReadHeader();
  if (index_file_->IsOpen()) index_file_->ReadHeader();
  if (HasBlobFields() && blob_file_->IsOpen()) blob_file_->ReadHeader();
}

void TDataTable::ValidateHeaders() {
  data_file_->ValidateHeader();
  if (!index_recreated_ && index_file_->IsOpen()) index_file_->ValidateHeader();
  if (HasBlobFields() && blob_file_->IsOpen()) blob_file_->ValidateHeader();
}

void TDataTable::VerifyOrRepairHeaders(const HeaderLog& log, bool repair, bool& dataOk, bool& indexOk, bool& blobOk) {
  dataOk = data_file_->VerifyRepairHeader(log, !repair);
  indexOk = index_file_->VerifyRepairHeader(log, !repair);
  blobOk = !HasBlobFields() || blob_file_->VerifyRepairHeader(log, !repair);
}

void TDataTable::SetHeaderInfo(TDataFile::HeaderInfo info, bool encrypted, std::string_view password) {
  if (info.last_auto_inc == -1) info.last_auto_inc = 0;
  info.encrypted = encrypted;
  info.password_check.fill(0);
  if (encrypted) info.password_check = SetPasswordText(password);
  data_file_->SetHeaderInfo(info);
}

// ---------------------------------------------------------------------------------------
// Passwords

bool TDataTable::AcceptPassword(const MD5Digest& check_value) {
  for (;;) {
    if (TDataPassword* found = Session().FindTablePassword(check_value)) {
      password_->Assign(*found);
      has_password_ = true;
      return true;
    }
    if (!Session().DoPassword()) return false;
  }
}

void TDataTable::CheckPassword(const MD5Digest& check) {
  if (!AcceptPassword(check)) Raise(CAIRN_NOTSUFFTABLERIGHTS);
}

MD5Digest TDataTable::SetPasswordText(std::string_view text) {
  for (;;) {
    if (TDataPassword* found = Session().FindPassword(text)) {
      password_->Assign(*found);
      has_password_ = true;
      return password_->CheckValue();
    }
    if (!Session().DoPassword()) Raise(CAIRN_NOTSUFFTABLERIGHTS);
  }
}

std::string TDataTable::GetPassword() const { return has_password_ ? password_->Text() : std::string(); }

}  // namespace cairn
