#include "engine/core/database/local_table.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/core/cache/buffer_engine_file.h"
#include "engine/core/database/local_database.h"
#include "engine/core/database/local_session.h"
#include "engine/core/database/table_journal.h"
#include "engine/core/files/os_layer.h"
#include "engine/core/formats/table_header.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/engine_utils_path.h"
#include "engine/core/values/locale_compare.h"
#include "platform/os/directory.h"
#include "platform/os/file.h"
#include "platform/os/os_error.h"

namespace cairn {

namespace {

uint32_t LockRetries(const TDataSession& session) { return session.LockRetryCount; }
uint32_t LockWait(const TDataSession& session) {
  return session.LockWaitTime > 0 ? static_cast<uint32_t>(session.LockWaitTime) : 0;
}

}  // namespace

LocalTable::LocalTable(LocalDatabase& database, std::string_view name, std::string_view displayName, bool exclusive,
                       bool temporary, bool readOnly)
    : TDataTable(database, name, displayName, exclusive, temporary, readOnly),
      database_(database),
      asked_read_only_(readOnly),
      data_disk_(&database.Engine()),
      index_disk_(&database.Engine()),
      blob_disk_(&database.Engine()),
      password_(std::make_unique<TDataPassword>(database.Engine())),
      offsets_(LockLayout::Of(database.Engine())) {
  semaphores_.SetSize(kSemaphoreCount);
}

LocalTable::~LocalTable() {
  if (!open_) return;
  try {
    in_transaction_ = false;
    ReleaseLocks(HeldLocks::kAll);
    ReleaseSemaphores();
    if (slot_ != nullptr) {
      slot_->ReadUnlock();
      slot_->WriteUnlock(false);
    }
  } catch (...) {
  }
  CloseFiles();
}

LocalSession& LocalTable::OwnerSession() const { return database_.OwnerSession(); }

// ---------------------------------------------------------------------------------------
// Files and the buffered-table services

std::string LocalTable::TableFilePath(const LocalDatabase& database, std::string_view tableName, FileKind kind,
                                      bool temporary) {
  EngineExtension ext = EngineExtension::kTableData;
  switch (kind) {
    case FileKind::kData:
      ext = temporary ? EngineExtension::kTableDataTemp : EngineExtension::kTableData;
      break;
    case FileKind::kIndex:
      ext = temporary ? EngineExtension::kTableIndexTemp : EngineExtension::kTableIndex;
      break;
    case FileKind::kBlob:
      ext = temporary ? EngineExtension::kTableBlobTemp : EngineExtension::kTableBlob;
      break;
  }
  return database.Path() + std::string(tableName) + database.Engine().Settings().Extension(ext);
}

std::string LocalTable::FilePath(FileKind kind) const {
  return TableFilePath(database_, TableName(), kind, temporary_);
}

TEngineFile& LocalTable::EngineFile(FileKind kind) {
  switch (kind) {
    case FileKind::kIndex:
      return index_disk_;
    case FileKind::kBlob:
      return blob_disk_;
    case FileKind::kData:
      break;
  }
  return data_disk_;
}

int64_t LocalTable::FileSize(FileKind kind) {
  TEngineFile& file = EngineFile(kind);
  return file.IsOpen ? file.GetSize() : 0;
}

void LocalTable::SetFileNames() {
  TEngineFile* files[] = {&data_disk_, &index_disk_, &blob_disk_};
  const FileKind kinds[] = {FileKind::kData, FileKind::kIndex, FileKind::kBlob};
  for (int i = 0; i < 3; ++i) {
    files[i]->FileName = FilePath(kinds[i]);
    files[i]->InMemory = database_.IsMemory();
    files[i]->Exclusive = exclusive_;
    files[i]->ReadOnly = asked_read_only_;
    files[i]->Temporary = temporary_;
  }
}

const BufferCipher* LocalTable::Cipher() const { return has_password_ ? this : nullptr; }
void LocalTable::Encipher(uint8_t* data, size_t size) const { password_->Encipher(data, size); }
void LocalTable::Decipher(uint8_t* data, size_t size) const { password_->Decipher(data, size); }

// ---------------------------------------------------------------------------------------
// Open and close

void LocalTable::Open(const TableOpen& open) {
  if (open_) return;
  bool readLocked = false;
  bool writeLocked = false;
  TDataTableLocks* openSlot = nullptr;
  try {
    index_recreated_ = false;
    open_ = true;
    SetFileNames();
    const bool journal = Journaled() && TableJournalExists(database_.Path(), TableName());
    if (!journal && !data_disk_.Exists()) Raise(CAIRN_OSENOENT);
    // The slot first, so the files are opened and the headers read under the table's read lock:
    // a change that switches the table's files (create, rename, delete) holds the write lock, so
    // no open meets them half switched. An exclusive open of a table that takes a journal holds
    // the read lock only while it opens.
    slot_ = nullptr;
    if ((!exclusive_ || Journaled()) && database_.Locks() != nullptr) {
      openSlot = database_.Locks()->GetTableLocks(TableName());
    }
    if (!exclusive_) slot_ = openSlot;
    if (openSlot != nullptr) readLocked = openSlot->ReadLock();
    // A journal a dead process left is ended before a file is opened: a half-done change of the
    // files themselves must be finished first.
    if (journal) {
      EndLeftJournalIfAny(openSlot);
      if (!data_disk_.Exists()) Raise(CAIRN_OSENOENT);
    }
    bool recreate_index = exclusive_ && !asked_read_only_;
    if (!exclusive_ && !asked_read_only_ && openSlot != nullptr && !index_disk_.Exists()) {
      // Made afresh under the write lock, so no other opener meets the new file before the
      // indexes are rebuilt in it; the lock is kept for that (see IndexRecreated).
      readLocked = false;
      openSlot->ReadUnlock();
      openSlot->WriteLock(false);
      writeLocked = true;
      if (!index_disk_.Exists()) {
        RefuseDataFileInUse();
        recreate_index = true;
      }
    }
    OpenFiles(recreate_index, !open.validate);
    // Opening checks what every access relies on; validation checks the rest, still under the
    // read lock.
    if (open.validate) ValidateHeaders();
    if (readLocked) {
      readLocked = false;
      openSlot->ReadUnlock();
    }
    if (writeLocked && !index_recreated_) {
      writeLocked = false;
      openSlot->WriteUnlock(false);
    }
    if (attribute_read_only_) slot_ = nullptr;
  } catch (...) {
    if (index_unbuilt_) DropUnbuiltIndexFile();
    try {
      if (readLocked) openSlot->ReadUnlock();
      if (writeLocked) openSlot->WriteUnlock(false);
    } catch (...) {
    }
    CloseFiles();
    slot_ = nullptr;
    open_ = false;
    index_recreated_ = false;
    throw;
  }
}

namespace {

// A file's header as read and its size; nothing when the file is missing or does not read.
TDataFile::FileWitness ReadWitness(TEngineFile& disk) {
  TDataFile::FileWitness witness;
  try {
    if (!disk.Exists()) return witness;
    disk.Open();
    std::vector<uint8_t> header(table_header::kSize);
    if (disk.ReadAt(0, header.data(), static_cast<int32_t>(header.size())) == static_cast<int32_t>(header.size())) {
      witness.header = std::move(header);
      witness.size = disk.GetSize();
    }
  } catch (...) {
    witness = {};
  }
  disk.Close();
  return witness;
}

}  // namespace

void LocalTable::OpenFiles(bool recreate_index, bool mend_headers) {
  if (mend_headers) {
    data_file_->SetRepairWitnesses(
        TDataFile::RepairWitnesses{.index = ReadWitness(index_disk_), .blob = ReadWitness(blob_disk_)});
  }
  data_disk_.Open();
  try {
    data_file_->Open(std::make_unique<EngineBlockFile>(data_disk_));
  } catch (...) {
    data_file_->SetRepairWitnesses(std::nullopt);
    throw;
  }
  data_file_->SetRepairWitnesses(std::nullopt);
  OpenIndexFile(recreate_index);
  if (HasBlobFields()) {
    blob_disk_.Open();
    blob_file_->Open(std::make_unique<EngineBlockFile>(blob_disk_));
  }
  read_only_ =
      asked_read_only_ || data_disk_.ReadOnly || index_disk_.ReadOnly || (blob_disk_.IsOpen && blob_disk_.ReadOnly);
  attribute_read_only_ = data_disk_.AttributeReadOnly || index_disk_.AttributeReadOnly ||
                         (blob_disk_.IsOpen && blob_disk_.AttributeReadOnly);
  if (attribute_read_only_) read_only_ = true;
}

void LocalTable::OpenIndexFile(bool recreate) {
  // An index file is made afresh only when it is really absent and nobody else can have the
  // table open; a file that exists but cannot be read is damage for repair, never recreated.
  if (recreate && !index_disk_.Exists()) {
    index_disk_.CreateFile();
    index_file_->CreateFile(std::make_unique<EngineBlockFile>(index_disk_));
    index_file_->WriteHeader(true);
    index_file_->WriteDescriptors(true);
    index_recreated_ = true;
    index_unbuilt_ = true;
    return;
  }
  index_disk_.Open();
  index_file_->Open(std::make_unique<EngineBlockFile>(index_disk_));
}

void LocalTable::DropUnbuiltIndexFile() {
  // Still ours alone (exclusive, or under the write lock the open kept): an index file without
  // the table's keys would show the next opener an empty table; without it, that open makes it
  // afresh and its cursor rebuilds the indexes.
  try {
    index_file_->Close();
    index_disk_.Close();
    index_disk_.DeleteFile();
  } catch (...) {
  }
  index_unbuilt_ = false;
}

void LocalTable::RefuseDataFileInUse() {
  // Whoever has the table open holds its data file; the index file they may still hold open
  // would part from the one made here.
  const std::string path = ResolveFileName(data_disk_.FileName);
  auto probe =
      Engine().Files().FileSystem().Open(path, platform::OpenAccess::kReadOnly, platform::ShareAccess::kExclusive);
  if (!probe && platform::LastOSError() == platform::kErrorSharingViolation) Raise(CAIRN_LOCKED);
}

void LocalTable::CloseFiles() {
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

void LocalTable::Close(const TableClose& close) {
  if (!open_) return;
  if (exclusive_ && !read_only_) {
    if (close.discard_temporary && temporary_) {
      DiscardBuffers({.trim = true});
    } else {
      FlushBuffers({.trim = true});
    }
  }
  if (index_unbuilt_) DropUnbuiltIndexFile();
  ReleaseLocks(HeldLocks::kAll);
  ReleaseSemaphores();
  if (slot_ != nullptr) {
    slot_->ReadUnlock();
    slot_->WriteUnlock(false);
  }
  RemoveKeptJournal();
  CloseFiles();
  slot_ = nullptr;
  seen_mark_.reset();
  index_recreated_ = false;
  index_unbuilt_ = false;
  header_written_ = false;
  has_password_ = false;
  open_ = false;
}

void LocalTable::CreateFiles(const TableDefinition& definition) {
  open_ = true;
  SetFileNames();
  if (Journaled()) {
    try {
      CreateFilesAtomically(definition);
    } catch (...) {
      CloseFiles();
      open_ = false;
      has_password_ = false;
      throw;
    }
    return;
  }
  try {
    WriteNewFiles(definition, 0);
    slot_ = nullptr;
    if (!exclusive_ && database_.Locks() != nullptr) slot_ = database_.Locks()->GetTableLocks(TableName());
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
    throw;
  }
}

void LocalTable::CreateFilesAtomically(const TableDefinition& definition) {
  // The files are written whole under names the table's journal owns, then renamed to the
  // table's names by a redo journal: a kill leaves the old table (or none) or the new one.
  FileSwitchLocks locks(database_, {TableName()});
  RefuseFilesInUse(database_, GetName(),
                   {FilePath(FileKind::kData), FilePath(FileKind::kIndex), FilePath(FileKind::kBlob)});
  RedoJournal redo(database_, {TableName()});
  redo.Create();
  TEngineFile* files[] = {&data_disk_, &index_disk_, &blob_disk_};
  for (int n = 0; n < 3; ++n) {
    files[n]->FileName = redo.PreparedPath(n);
    files[n]->OwnerOnly = true;
  }
  // A table made over another continues its change count: no process may take the new table for
  // the old one it knew.
  uint32_t replacedCount = 0;
  {
    TEngineFile replaced(&Engine());
    replaced.FileName = FilePath(FileKind::kData);
    replaced.ReadOnly = true;
    if (replaced.Exists()) {
      replaced.Open();
      replacedCount = ReadFileChangeCount(replaced).value_or(0);
    }
  }
  try {
    WriteNewFiles(definition, replacedCount);
    const bool withBlob = blob_disk_.IsOpen;
    if (Session().ForceBufferFlush) {
      for (TEngineFile* file : files) {
        if (file->IsOpen) file->Flush();
      }
    }
    CloseFiles();
    JournalBuilder journal(JournalKind::kRedo, JournalRandom());
    // The data file last: the table is there only when all of it is.
    const FileKind order[] = {FileKind::kIndex, FileKind::kBlob, FileKind::kData};
    for (FileKind kind : order) {
      const int n = static_cast<int>(kind);
      if (kind == FileKind::kBlob && !withBlob) continue;
      if (!platform::ApplyDefaultFileMode(redo.PreparedPath(n))) {
        Engine().Errors().MapLastOSError();
        Engine().Errors().RaiseFileError(CAIRN_WRITEERR, redo.PreparedPath(n));
      }
      journal.AddRename(redo.PreparedName(n), ExtractFileName(FilePath(kind)));
    }
    journal.Close();
    redo.Run(journal.Bytes(), nullptr);
  } catch (...) {
    CloseFiles();  // the prepared files go with the journal
    for (TEngineFile* file : files) file->OwnerOnly = false;
    SetFileNames();
    throw;
  }
  for (TEngineFile* file : files) file->OwnerOnly = false;
  SetFileNames();
  OpenFiles(exclusive_ && !asked_read_only_);
  slot_ = nullptr;
  if (!exclusive_ && database_.Locks() != nullptr) slot_ = database_.Locks()->GetTableLocks(TableName());
}

void LocalTable::WriteNewFiles(const TableDefinition& definition, uint32_t replacedCount) {
  {
    data_disk_.CreateFile();
    data_file_->CreateFile(std::make_unique<EngineBlockFile>(data_disk_));
    data_file_->ContinueChangeCount(replacedCount);
    TableHeaderInfo info = definition.Header;
    if (info.last_auto_inc == -1) info.last_auto_inc = 0;
    info.encrypted = definition.Encrypted;
    info.password_check.fill(0);
    if (definition.Encrypted) {
      OwnerSession().AddPassword(definition.Password);
      info.password_check = SetPasswordText(definition.Password);
    }
    data_file_->SetHeaderInfo(info);
    data_file_->SetFieldDescriptors(definition.Fields);
    data_file_->WriteHeader(true);
    data_file_->WriteDescriptors(true);
    data_file_->AfterOpen();

    index_disk_.CreateFile();
    index_file_->CreateFile(std::make_unique<EngineBlockFile>(index_disk_));
    if (definition.Primary) index_file_->SetPrimaryIndex(*definition.Primary);
    for (const IndexDescriptor& secondary : definition.Secondaries) index_file_->AddIndexDescriptor(secondary);
    if (definition.TextIndexParams) index_file_->SetIndexDescriptor(kFullTextIndex, *definition.TextIndexParams);
    index_file_->WriteHeader(true);
    index_file_->WriteDescriptors(true);
    index_file_->AfterOpen();

    if (HasBlobFields()) {
      blob_disk_.CreateFile();
      blob_file_->CreateFile(std::make_unique<EngineBlockFile>(blob_disk_));
      blob_file_->WriteHeader(true);
      blob_file_->AfterOpen();
    }
  }
}

void LocalTable::DeleteFiles() {
  SetFileNames();
  if (!Journaled() || !data_disk_.Exists()) {
    data_disk_.DeleteFile();  // a missing data file raises here
    if (index_disk_.Exists()) index_disk_.DeleteFile();
    if (blob_disk_.Exists()) blob_disk_.DeleteFile();
    return;
  }
  // A redo journal deletes the data file first (the table is gone from then on) and whatever is
  // left of the table's files after it, also when a kill comes in between.
  FileSwitchLocks locks(database_, {TableName()});
  const std::vector<std::string> paths{FilePath(FileKind::kData), FilePath(FileKind::kIndex),
                                       FilePath(FileKind::kBlob)};
  RefuseFilesInUse(database_, GetName(), paths);
  JournalBuilder journal(JournalKind::kRedo, JournalRandom());
  for (const std::string& path : paths) {
    const std::string resolved = ResolveFileName(path);
    if (platform::FileExists(resolved)) journal.AddDelete(ExtractFileName(resolved));
  }
  journal.Close();
  RedoJournal redo(database_, {TableName()});
  redo.Create();
  redo.Run(journal.Bytes(), nullptr);
}

void LocalTable::RenameFiles(const LocalDatabase& toDatabase, std::string_view newName, RenameAs as) {
  SetFileNames();
  const bool asBackup = as == RenameAs::kBackup;
  const std::string base = toDatabase.Path() + std::string(ExtractFileName(newName));
  if (Journaled() && toDatabase.Path() == database_.Path() && data_disk_.Exists()) {
    RenameFilesAtomically(std::string(ExtractFileName(newName)), asBackup);
    return;
  }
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
    const std::string target = base + Engine().Settings().Extension(asBackup ? entry.backup : entry.normal);
    if (asBackup) {
      TEngineFile old(&Engine());
      old.FileName = target;
      old.InMemory = database_.IsMemory();
      if (old.Exists()) old.DeleteFile();
    }
    entry.file->RenameFile(target);
  }
}

void LocalTable::RenameFilesAtomically(const std::string& newName, bool asBackup) {
  // One redo journal under each name, with every rename in it, so that whichever table is opened
  // next finishes all of them; the data file goes last.
  std::vector<std::string> tables{TableName()};
  if (!asBackup && CompareShortText(newName, TableName()) != 0) tables.push_back(newName);
  FileSwitchLocks locks(database_, tables);
  struct {
    FileKind kind;
    EngineExtension normal, backup;
  } files[] = {
      {FileKind::kIndex, EngineExtension::kTableIndex, EngineExtension::kTableIndexBackup},
      {FileKind::kBlob, EngineExtension::kTableBlob, EngineExtension::kTableBlobBackup},
      {FileKind::kData, EngineExtension::kTableData, EngineExtension::kTableDataBackup},
  };
  JournalBuilder journal(JournalKind::kRedo, JournalRandom());
  std::vector<std::string> sources;
  for (auto& entry : files) {
    const std::string source = ResolveFileName(FilePath(entry.kind));
    if (!platform::FileExists(source)) continue;
    const std::string target =
        database_.Path() + newName + Engine().Settings().Extension(asBackup ? entry.backup : entry.normal);
    // A table's rename never replaces another table's file; a backup replaces the last backup.
    if (!asBackup && ResolveFileName(target) != source && platform::FileExists(ResolveFileName(target))) {
      Engine().Errors().RaiseError(CAIRN_OSEACCES, {.database = database_.GetName(), .table = newName});
    }
    sources.push_back(source);
    if (asBackup) sources.push_back(target);
    journal.AddRename(ExtractFileName(source), ExtractFileName(target));
  }
  RefuseFilesInUse(database_, GetName(), sources);
  journal.Close();
  RedoJournal redo(database_, tables);
  redo.Create();
  redo.Run(journal.Bytes(), nullptr);
}

void LocalTable::EmptyTable() {
  EmptyFiles({.data = true, .index = index_file_->IsOpen(), .blob = HasBlobFields() && blob_file_->IsOpen()});
  DiscardBuffers({.trim = true});
}

void LocalTable::EmptyIndexFile() {
  EmptyFiles({.index = true});
  index_file_->ClearBuffers();
  index_file_->TrimBuffers();
}

void LocalTable::EmptyFiles(const TableHeaders& files) {
  if (!Journaled()) {
    if (files.data) data_file_->EmptyFile();
    if (files.index) index_file_->EmptyFile();
    if (files.blob) blob_file_->EmptyFile();
    return;
  }
  // The emptied headers and the cut to them go through a redo journal: a kill leaves the table
  // full or empty, never a header over records that are gone or records under an empty header.
  EndLeftJournalIfAny(slot_);
  JournalBuilder journal(JournalKind::kRedo, JournalRandom());
  auto add = [&](auto& file, FileKind kind) {
    file.ResetToEmpty();
    const TableHeader::Image image = file.TakeHeaderImage();
    journal.AddImage(kind, 0, image);
    journal.AddLength(kind, file.GetHeaderSize());
  };
  try {
    if (files.data) add(*data_file_, FileKind::kData);
    if (files.index) add(*index_file_, FileKind::kIndex);
    if (files.blob) add(*blob_file_, FileKind::kBlob);
    journal.Close();
    RedoJournal redo(database_, {TableName()});
    redo.Create();
    redo.Run(journal.Bytes(), this);
  } catch (...) {
    // The headers in memory say empty; the files say what they hold.
    try {
      if (TableJournalLive(database_.Path(), TableName())) {
        journal_pending_ = true;  // decided: the journal finishes it
      } else {
        ReloadAfterJournal();
      }
    } catch (...) {
    }
    throw;
  }
}

void LocalTable::BackupIndexFile(const LocalDatabase& database) {
  FlushBuffers();
  const std::string backup =
      database.Path() + TableName() + Engine().Settings().Extension(EngineExtension::kTableIndexBackup);
  index_disk_.CopyToPath(backup, 0);
}

void LocalTable::FinishIndexBackup(const LocalDatabase& database, const IndexBackupEnd& end) {
  const std::string& ext = Engine().Settings().Extension(EngineExtension::kTableIndexBackup);
  const std::string backup = database.Path() + TableName() + ext;
  if (!end.succeeded) {
    index_disk_.CopyFromPath(backup);
    index_file_->ClearBuffers();
    index_file_->ReadHeader();
    index_file_->ReadDescriptors();
  }
  TEngineFile saved(&Engine());
  saved.FileName = backup;
  saved.InMemory = database.IsMemory();
  if (end.discard) {
    if (saved.Exists()) saved.DeleteFile();
    return;
  }
  if (&database != &database_ && saved.Exists()) {
    saved.Open();
    saved.CopyToPath(database_.Path() + TableName() + ext, 0);
    saved.Close();
    saved.DeleteFile();
  }
}

// ---------------------------------------------------------------------------------------
// Change detection and brackets

bool LocalTable::CheckHeaders() {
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

bool LocalTable::LookForChanges() {
  if (Unshared() || in_transaction_ || !data_file_->IsOpen()) return false;
  if (slot_ != nullptr && slot_->LockFlags() != 0) return false;
  if (const uint64_t run = ReadRunSerial(); run != 0) {
    if (looked_in_run_ == run) return false;
    looked_in_run_ = run;
  }
  ++looks_for_changes_;
  if (slot_ != nullptr) {
    if (const std::optional<uint64_t> mark = slot_->ChangeMark()) {
      // Moved: someone took the region since, and may still hold it; the read lock waits for it.
      return mark == seen_mark_ ? false : ReadLock();
    }
  }
  // A count read while another process writes the header is either count; a torn one differs,
  // and the read lock settles it.
  if (ReadFileChangeCount(data_disk_) == data_file_->GetChangeCount()) return false;
  if (slot_ == nullptr) return CheckHeaders();
  return ReadLock();
}

bool LocalTable::ReadLock() {
  if (slot_ == nullptr) return false;
  // Read before the lock: a region taken after this moves the mark again.
  const std::optional<uint64_t> mark = slot_->ChangeMark();
  if (!slot_->ReadLock()) return false;
  reads_under_lock_ = 0;
  operations_under_lock_ = 0;
  read_locked_at_ = std::chrono::steady_clock::now();
  const bool changed = CheckHeaders();
  // Moved by a writer that left the mark where it was: a copy that moves none.
  if (mark && changed && mark == seen_mark_) slot_->NoteUnmarkedWrite();
  // A writer that died part-way may have written pages before the data header, so a count that
  // stands still does not prove the table whole: the journal is looked for in every bracket.
  const bool found = EndLeftJournalIfAny(slot_) || changed;
  seen_mark_ = mark;
  if (found) ++read_lock_changes_;
  return found;
}

void LocalTable::ReadUnlock() {
  if (slot_ != nullptr) slot_->ReadUnlock();
}

bool LocalTable::ReadLockTableCheck() {
  if (!InReadBracket() || Unshared()) return false;
  ++reads_under_lock_;
  return ReadLock();
}

bool LocalTable::RunShareSpent() {
  if (slot_ == nullptr || !slot_->Has(TDataTableLocks::kReadLocked)) return false;
  if (reads_under_lock_ >= Engine().Settings().Values().TableMaxReadLockCount) return true;
  if (++operations_under_lock_ % kReadRunClockEvery != 0) return false;
  return std::chrono::steady_clock::now() - read_locked_at_ >= kReadRunHold;
}

void LocalTable::GiveBackIdleReadLock() {
  if (ReadRunIdle() && !Unshared()) ReadUnlock();
}

bool LocalTable::WriteLock() {
  if (slot_ == nullptr) return false;
  // Held for reading, the table is kept from every writer, this one too: its own region lock
  // would wait for its own byte until the retries ran out.
  if (held_for_reading_) Raise(CAIRN_WRITELOCK);
  // A read byte of our own inside the region would refuse our own region lock.
  slot_->ReadUnlock();
  database_.GiveBackIdleReadLocks();
  if (!slot_->WriteLock(!in_transaction_)) return false;
  // With the transaction byte no other writer can leave a journal until the bracket ends.
  const bool changed = CheckHeaders();
  return EndLeftJournalIfAny(slot_) || changed;
}

void LocalTable::WriteUnlock() {
  if (slot_ == nullptr) return;
  // The lock goes in every case; a failure to drop the changes is raised after.
  std::exception_ptr failure;
  if (!in_transaction_) {
    try {
      DropUnflushedChanges();
    } catch (...) {
      failure = std::current_exception();
    }
  }
  slot_->WriteUnlock(!in_transaction_);
  if (failure) std::rethrow_exception(failure);
}

void LocalTable::DropUnflushedChanges() {
  if (exclusive_ || read_only_) return;
  if (HasUnwrittenChanges()) DiscardBuffers({.reread_headers = true, .reread_index_descriptors = true});
}

bool LocalTable::HasUnwrittenChanges() const {
  return (data_file_->IsOpen() && data_file_->HasDirty()) || (index_file_->IsOpen() && index_file_->HasDirty()) ||
         (HasBlobFields() && blob_file_->IsOpen() && blob_file_->HasDirty());
}

// ---------------------------------------------------------------------------------------
// The journal

bool LocalTable::Journaled() const { return !database_.IsMemory() && !temporary_; }

bool LocalTable::KeepsDiskImages() const {
  return Journaled() &&
         (exclusive_ || in_transaction_ ||
          (slot_ != nullptr && slot_->Has(TDataTableLocks::kWriteLocked | TDataTableLocks::kTransLocked)));
}

bool LocalTable::LeftJournalLive() {
  if (!Journaled()) return false;
  if (!journal_probe_) {
    journal_probe_ = std::make_unique<JournalProbe>(database_.Path() + journal_names::TableJournal(TableName()));
  }
  if (journal_probe_->State() == JournalState::kLive) return true;
  journal_pending_ = false;
  return false;
}

bool LocalTable::EndLeftJournalIfAny(TDataTableLocks* slot) {
  if (!LeftJournalLive()) return false;
  const JournalOutcome outcome = EndLeftJournal(database_, TableName(), slot, open_ ? this : nullptr);
  if (outcome != JournalOutcome::kLive) journal_pending_ = false;
  return outcome == JournalOutcome::kPlayed;
}

void LocalTable::RemoveKeptJournal() {
  journal_probe_.reset();  // the table may open again under another name
  if (!journal_kept_) return;
  journal_kept_ = false;
  if (!exclusive_ && slot_ == nullptr) return;
  try {
    RemoveIdleJournal(database_, TableName(), exclusive_ ? nullptr : slot_);
  } catch (...) {
  }
}

void LocalTable::ReloadAfterJournal() {
  if (!data_file_->IsOpen()) return;
  data_file_->ClearBuffers();
  data_file_->ReadHeader();
  data_file_->ReadDescriptors();
  if (index_file_->IsOpen()) {
    index_file_->ClearBuffers();
    index_file_->ReadHeader();
    index_file_->ReadDescriptors();
  }
  if (HasBlobFields() && blob_file_->IsOpen()) {
    blob_file_->ClearBuffers();
    blob_file_->ReadHeader();
  }
}

void LocalTable::AddToFlush(JournaledFlush& flush, const TableHeaders& headers) {
  // We hold the write lock: a journal of the table now is a dead process's, or our own whose
  // playback failed.
  if (!journal_checked_in_transaction_ || journal_pending_) EndLeftJournalIfAny(slot_);
  auto takesPart = [](TBufferedFile& file, bool header) { return file.IsOpen() && (header || file.HasDirty()); };
  const bool index = takesPart(*index_file_, headers.index);
  const bool blob = HasBlobFields() && takesPart(*blob_file_, headers.blob);
  const bool data = data_file_->IsOpen() && (index || blob || takesPart(*data_file_, headers.data));
  if (!data) return;
  std::vector<JournaledFile> files{{FileKind::kData, data_file_.get(), &data_file_->File()}};
  if (index) files.push_back({FileKind::kIndex, index_file_.get(), &index_file_->File()});
  if (blob) files.push_back({FileKind::kBlob, blob_file_.get(), &blob_file_->File()});
  journal_kept_ = true;
  // The flush writes the data header once, one past its count now; a playback goes one further.
  flush.AddTable(TableName(), files,
                 TBufferedFile::NextChangeCount(TBufferedFile::NextChangeCount(data_file_->GetChangeCount())));
}

TableHeaders LocalTable::WritePages(const TableHeaders& headers) {
  TableHeaders written;
  bool dataHeaderWritten = false;
  bool otherHeaderWritten = false;
  // The data and index pages go to the files together, before either header: a commit waits for
  // the system once for both.
  bool dataWrote = false;
  bool indexWrote = false;
  if (data_file_->IsOpen() && index_file_->IsOpen()) {
    std::tie(dataWrote, indexWrote) = TBufferedFile::FlushDirtyBuffersOf(*data_file_, *index_file_);
  } else if (data_file_->IsOpen()) {
    dataWrote = data_file_->FlushDirtyBuffers(false);
  } else if (index_file_->IsOpen()) {
    indexWrote = index_file_->FlushDirtyBuffers(false);
  }
  if (data_file_->IsOpen()) {
    dataHeaderWritten = data_file_->WriteHeader(headers.data || dataWrote);
    const bool descriptors = data_file_->DescriptorsDirty();
    data_file_->WriteDescriptors(false);
    written.data = dataWrote || dataHeaderWritten || descriptors;
  }
  if (index_file_->IsOpen()) {
    const bool header = index_file_->WriteHeader(headers.index || indexWrote);
    const bool descriptors = index_file_->DescriptorsDirty();
    index_file_->WriteDescriptors(false);
    otherHeaderWritten = otherHeaderWritten || header;
    written.index = indexWrote || header || descriptors;
  }
  if (HasBlobFields() && blob_file_->IsOpen()) {
    const bool wrote = blob_file_->FlushDirtyBuffers(false);
    const bool header = blob_file_->WriteHeader(headers.blob || wrote);
    otherHeaderWritten = otherHeaderWritten || header;
    written.blob = wrote || header;
  }
  // Other processes look only at the data header's change count.
  if (data_file_->IsOpen() && !dataHeaderWritten && otherHeaderWritten) {
    data_file_->WriteHeader(true);
    written.data = true;
  }
  return written;
}

void LocalTable::WritePlainly(const TableHeaders& headers, bool durable) {
  const TableHeaders written = WritePages(headers);
  if (!durable) return;
  if (written.data) data_disk_.Flush();
  if (written.index) index_disk_.Flush();
  if (written.blob) blob_disk_.Flush();
}

void LocalTable::TrimCaches() {
  if (data_file_->IsOpen()) data_file_->TrimBuffers();
  if (index_file_->IsOpen()) index_file_->TrimBuffers();
  if (HasBlobFields() && blob_file_->IsOpen()) blob_file_->TrimBuffers();
}

// ---------------------------------------------------------------------------------------
// Record, table and semaphore locks on the data file

bool LocalTable::TryLockDataRange(int64_t start, int64_t length) { return data_disk_.LockRegion(start, length); }

bool LocalTable::LockDataRange(int64_t start, int64_t length, const RetryWaits& waits) {
  return RunLockRetryRule([&] { return TryLockDataRange(start, length); }, data_disk_.InMemory, LockRetries(Session()),
                          LockWait(Session()), waits);
}

bool LocalTable::UnlockDataRange(int64_t start, int64_t length) { return data_disk_.UnlockRegion(start, length); }

bool LocalTable::AcquireRecordLock(int32_t record, RecordByte byte) {
  database_.GiveBackIdleReadLocks();
  bool changed = false;
  const bool loose = !Session().StrictChangeDetection;
  auto takeRead = [&] {
    if (loose && ReadLock()) changed = true;
  };
  takeRead();
  if (byte == RecordByte::kCovered) return changed;
  // A transaction waiting for a row gives way to a copy that waits for one of its tables: that
  // copy is likely the row's holder (a window saving the row it keeps in edit), which cannot go
  // on before this transaction ends.
  const bool restricted = in_transaction_ && database_.Restricted();
  // Outside a transaction the wait marks its turn (lock_file.h, turns): a run whose document holds
  // the row lets this copy take it before its next document, instead of taking it back at once.
  // A transaction's wait marks nothing: it gives way itself (below), and its mark would only hold
  // up the documents of other runs that read the table.
  TurnMark mark(in_transaction_ ? nullptr : slot_);
  const bool ok = LockDataRange(offsets_.RecordByte(record), 1,
                                {.between =
                                     [&] {
                                       if (loose) ReadUnlock();
                                       mark.Take();
                                     },
                                 .after = takeRead,
                                 .give_up = [&] { return restricted && database_.GiveWayToWaiters(); }});
  if (!ok) {
    if (loose) ReadUnlock();
    Raise(CAIRN_RECLOCKFAILED);
  }
  return changed;
}

bool LocalTable::ReleaseRecordLock(int32_t record) { return UnlockDataRange(offsets_.RecordByte(record), 1); }

void LocalTable::ReleaseRecordLocks(std::span<const int32_t> records) {
  // One system call for the bytes of a commit's records where nothing else of this table's lies
  // between them.
  // Refused whole (a byte not held), they go one by one, so every byte still held is given back.
  if (records.empty()) return;
  std::vector<platform::ByteRange> bytes;
  bytes.reserve(records.size());
  for (const int32_t record : records) bytes.push_back({offsets_.RecordByte(record), 1});
  if (!data_disk_.UnlockRegions(bytes)) TDataTable::ReleaseRecordLocks(records);
}

bool LocalTable::CoverRecordLocks(std::span<const int32_t> records) {
  // Record n's byte lies below record n - 1's: from the highest record the bytes ascend. One try,
  // no waiting: a refused cover costs nothing, the record locks go on as they were.
  std::vector<HeldRange> cover;
  cover.reserve(2 * records.size() + 1);
  int64_t next = offsets_.TableLockStart();
  auto takeGapTo = [&](int64_t end) {
    if (end <= next) return true;
    if (!TryLockDataRange(next, end - next)) return false;
    cover.push_back({next, end - next});
    return true;
  };
  bool ok = true;
  for (auto it = records.rbegin(); ok && it != records.rend(); ++it) {
    const int64_t byte = offsets_.RecordByte(*it);
    ok = takeGapTo(byte);
    next = byte + 1;
  }
  ok = ok && takeGapTo(offsets_.Top);
  if (!ok) {
    for (const HeldRange& range : cover) UnlockDataRange(range.start, range.length);
    return false;
  }
  for (const int32_t record : records) cover.push_back({offsets_.RecordByte(record), 1});
  cover_ = std::move(cover);
  return true;
}

void LocalTable::UncoverRecordLocks() {
  // From the top down each release cuts the end off the one range the system merged them into.
  std::sort(cover_.begin(), cover_.end(), [](const HeldRange& a, const HeldRange& b) { return a.start > b.start; });
  for (const HeldRange& range : cover_) UnlockDataRange(range.start, range.length);
  cover_.clear();
}

bool LocalTable::AcquireTableLock() {
  database_.GiveBackIdleReadLocks();
  if (!LockDataRange(offsets_.TableLockStart(), offsets_.MaxRecords)) Raise(CAIRN_LOCKED);
  return slot_ == nullptr || slot_->LockFlags() == 0 ? CheckHeaders() : false;
}

bool LocalTable::ReleaseTableLock() { return UnlockDataRange(offsets_.TableLockStart(), offsets_.MaxRecords); }

bool LocalTable::LockSemaphore(int32_t semaphore) {
  if (semaphore < 1 || semaphore > kSemaphoreCount) return false;
  if (!LockDataRange(offsets_.SemaphoreByte(semaphore), 1)) return false;
  semaphores_.SetBit(semaphore);
  return true;
}

bool LocalTable::UnlockSemaphore(int32_t semaphore) {
  // Only a semaphore this table holds: the lock belongs to the process, not to the table.
  if (semaphore < 1 || semaphore > kSemaphoreCount || !semaphores_.GetBit(semaphore)) return false;
  if (!UnlockDataRange(offsets_.SemaphoreByte(semaphore), 1)) return false;
  semaphores_.ClearBit(semaphore);
  return true;
}

void LocalTable::ReleaseSemaphores() {
  int32_t semaphore = 0;
  while (semaphores_.NextSetBit(semaphore)) UnlockSemaphore(semaphore);
}

// ---------------------------------------------------------------------------------------
// Transactions

void LocalTable::StartTransaction() {
  if (read_only_ || in_transaction_) return;
  journal_checked_in_transaction_ = false;
  if (exclusive_) FlushBuffers();
  if (slot_ != nullptr) {
    bool held = true;
    if (database_.Restricted()) {
      held = slot_->TransLock();
      // The read holds granted before the byte was taken go before the transaction reads: none is
      // left for its commit to wait for (lock_file.h, transactions).
      if (held) {
        try {
          slot_->ReadUnlock();
          slot_->WaitForReadHolds();
        } catch (...) {
          slot_->TransUnlock();
          throw;
        }
      }
    } else {
      slot_->SetFlag(TDataTableLocks::kTransLocked, true);
    }
    // The transaction byte keeps every other writer out from now on: a journal of the table is a
    // dead process's, ended before the transaction reads anything. The headers are read after it,
    // when nobody can be playing one back: what they read is what the files keep until the commit.
    if (held) {
      EndLeftJournalIfAny(slot_);
      CheckHeaders();
      journal_checked_in_transaction_ = true;
    }
  }
  in_transaction_ = true;
}

void LocalTable::HoldForReading() {
  if (held_for_reading_ || in_transaction_) return;
  if (slot_ != nullptr) {
    slot_->ReadUnlock();  // the hold takes a byte of its own, kept apart from read runs
    // Under the hold no writer can be at work, so a live journal is a dead writer's: it is ended
    // under the write lock, which the hold would keep out, and the hold taken again. Each round
    // ends one (here or in the process that is at it); a journal that stays live is raised.
    constexpr int kJournalRounds = 3;
    for (int round = 0;; ++round) {
      slot_->ReadHold();
      if (!LeftJournalLive()) break;
      slot_->ReadHoldRelease();
      if (round == kJournalRounds) Raise(CAIRN_READLOCK);
      EndLeftJournalIfAny(slot_);
    }
    // What the headers say now is what the files keep until the hold ends.
    try {
      CheckHeaders();
    } catch (...) {
      slot_->ReadHoldRelease();
      throw;
    }
  }
  held_for_reading_ = true;
}

void LocalTable::ReleaseReadHold() {
  if (!held_for_reading_) return;
  if (slot_ != nullptr) slot_->ReadHoldRelease();
  held_for_reading_ = false;
}

void LocalTable::Commit(const CommitOptions& options) {
  if (read_only_ || !in_transaction_) return;
  const bool region = slot_ != nullptr && database_.Restricted();
  if (region) {
    slot_->ReadUnlock();
    slot_->WriteLock(false);
  }
  try {
    WriteTransactionChanges(database_, {this}, options);
  } catch (...) {
    if (region) slot_->WriteUnlock(false);
    throw;
  }
  if (region) slot_->WriteUnlock(false);
  FinishCommit(options);
}

void LocalTable::WriteTransactionChanges(LocalDatabase& database, const std::vector<LocalTable*>& tables,
                                         const CommitOptions& options) {
  const bool durable = options.force_flush || database.Session().ForceBufferFlush;
  std::vector<LocalTable*> journaled;
  std::vector<LocalTable*> written;
  for (LocalTable* table : tables) {
    if (table->read_only_ || !table->in_transaction_) continue;
    table->commit_moved_counts_ = false;
    table->counts_before_commit_ = table->ChangeCounts();
    written.push_back(table);
    if (table->Journaled()) {
      journaled.push_back(table);
    } else {
      table->WritePlainly({}, durable);
    }
  }
  JournaledFlush flush(database.Engine(), database.Path(), {.durable = durable});
  for (LocalTable* table : journaled) table->AddToFlush(flush, {});
  // Without a trim after it the cache stays as large as the transaction made it: what it writes
  // keeps its images for the next commit's journal.
  for (LocalTable* table : journaled) table->commit_keeps_transaction_ = !options.end_transaction;
  try {
    flush.Run([&] {
      for (LocalTable* table : journaled) table->WritePages({});
    });
  } catch (...) {
    for (LocalTable* table : journaled) table->commit_keeps_transaction_ = false;
    if (flush.LeftHot()) {
      for (LocalTable* table : journaled) table->journal_pending_ = true;
    }
    throw;
  }
  for (LocalTable* table : journaled) table->commit_keeps_transaction_ = false;
  for (LocalTable* table : written) {
    table->counts_after_commit_ = table->ChangeCounts();
    table->commit_moved_counts_ = true;
  }
}

void LocalTable::FinishCommit(const CommitOptions& options) {
  if (read_only_ || !in_transaction_) return;
  if (options.end_transaction) {
    TellTransactionEnding();
    in_transaction_ = false;
    journal_checked_in_transaction_ = false;
    TrimCaches();
  }
  ReleaseLocks(HeldLocks::kDeferred);
  if (options.end_transaction && slot_ != nullptr && database_.Restricted()) slot_->TransUnlock();
}

void LocalTable::TellTransactionEnding() {
  for (TransactionEndWatcher* watcher : std::exchange(transaction_end_watchers_, {})) {
    try {
      watcher->TransactionEnding();
    } catch (...) {
      // The commit or rollback stands; the watcher is left as if it had not been told.
    }
  }
}

void LocalTable::Rollback() {
  if (read_only_ || !in_transaction_) return;
  TellTransactionEnding();
  // Until the changes are dropped and the headers read back, the table stays in its transaction:
  // a failure leaves nothing of it to be written, and rolling back again retries.
  DiscardBuffers({.trim = true, .reread_headers = true});
  in_transaction_ = false;
  journal_checked_in_transaction_ = false;
  ReleaseLocks(HeldLocks::kDeferred);
  if (slot_ != nullptr && database_.Restricted()) slot_->TransUnlock();
}

// ---------------------------------------------------------------------------------------
// Buffers

void LocalTable::MarkHeadersDirty(const TableHeaders& headers) {
  if (headers.data && data_file_->IsOpen()) data_file_->MarkHeaderDirty();
  if (headers.index && index_file_->IsOpen()) index_file_->MarkHeaderDirty();
  if (headers.blob && HasBlobFields() && blob_file_->IsOpen()) blob_file_->MarkHeaderDirty();
}

void LocalTable::FlushBuffers(const FlushOptions& options) {
  if (read_only_) return;
  if (in_transaction_) {
    MarkHeadersDirty(options.headers);
    return;
  }
  const bool durable = options.force_os || Session().ForceBufferFlush;
  if (Journaled()) {
    JournaledFlush flush(Engine(), database_.Path(), {.durable = durable});
    AddToFlush(flush, options.headers);
    try {
      flush.Run([&] { WritePages(options.headers); });
    } catch (...) {
      if (flush.LeftHot()) journal_pending_ = true;
      throw;
    }
  } else {
    WritePlainly(options.headers, durable);
  }
  if (options.trim) TrimCaches();
}

void LocalTable::DiscardBuffers(const DiscardOptions& options) {
  if (data_file_->IsOpen()) {
    data_file_->ClearBuffers();
    if (options.trim) data_file_->TrimBuffers();
    if (options.reread_headers) data_file_->ReadHeader();
  }
  if (index_file_->IsOpen()) {
    index_file_->ClearBuffers();
    if (options.trim) index_file_->TrimBuffers();
    if (options.reread_headers) index_file_->ReadHeader();
    if (options.reread_index_descriptors) index_file_->ReadDescriptors();
  }
  if (HasBlobFields() && blob_file_->IsOpen()) {
    blob_file_->ClearBuffers();
    if (options.trim) blob_file_->TrimBuffers();
    if (options.reread_headers) blob_file_->ReadHeader();
  }
}

void LocalTable::FlushOSBuffers() {
  if (read_only_ || Session().ForceBufferFlush) return;
  if (data_disk_.IsOpen) data_disk_.Flush();
  if (index_disk_.IsOpen) index_disk_.Flush();
  if (blob_disk_.IsOpen) blob_disk_.Flush();
}

// ---------------------------------------------------------------------------------------
// Header passes

void LocalTable::ReadHeaders() {
  data_file_->ReadHeader();
  if (index_file_->IsOpen()) index_file_->ReadHeader();
  if (HasBlobFields() && blob_file_->IsOpen()) blob_file_->ReadHeader();
}

void LocalTable::ValidateHeaders() {
  data_file_->ValidateHeader();
  if (!index_recreated_ && index_file_->IsOpen()) index_file_->ValidateHeader();
  if (HasBlobFields() && blob_file_->IsOpen()) blob_file_->ValidateHeader();
}

HeaderCheck LocalTable::VerifyOrRepairHeaders(const HeaderLog& log, HeaderPass pass) {
  const bool verifyOnly = pass == HeaderPass::kVerify;
  HeaderCheck check;
  check.data = data_file_->VerifyRepairHeader(log, verifyOnly);
  // A header mended to another locale or page size leaves keys that no longer read.
  check.index = index_file_->VerifyRepairHeader(log, verifyOnly) && !data_file_->IndexesNeedRebuild();
  check.blob = !HasBlobFields() || blob_file_->VerifyRepairHeader(log, verifyOnly);
  return check;
}

void LocalTable::SetHeaderInfo(TableHeaderInfo info, bool encrypted, std::string_view password) {
  if (info.last_auto_inc == -1) info.last_auto_inc = 0;
  info.encrypted = encrypted;
  info.password_check.fill(0);
  if (encrypted) info.password_check = SetPasswordText(password);
  data_file_->SetHeaderInfo(info);
}

// ---------------------------------------------------------------------------------------
// Passwords

bool LocalTable::AcceptPassword(const MD5Digest& check_value) {
  for (;;) {
    if (TDataPassword* found = OwnerSession().FindTablePassword(check_value)) {
      password_->Assign(*found);
      has_password_ = true;
      return true;
    }
    if (!Session().DoPassword()) return false;
  }
}

bool LocalTable::AcceptPasswordThatFits(const std::function<bool(const BufferCipher&)>& fits, MD5Digest& check_value) {
  const LocalSession& session = OwnerSession();
  for (size_t i = 0; i < session.PasswordCount(); ++i) {
    password_->Assign(session.PasswordAt(i));
    has_password_ = true;
    if (fits(*this)) {
      check_value = password_->CheckValue();
      return true;
    }
  }
  has_password_ = false;
  return false;
}

void LocalTable::CheckPassword(const MD5Digest& check) {
  if (!AcceptPassword(check)) Raise(CAIRN_NOTSUFFTABLERIGHTS);
}

MD5Digest LocalTable::SetPasswordText(std::string_view text) {
  for (;;) {
    if (TDataPassword* found = OwnerSession().FindPassword(text)) {
      password_->Assign(*found);
      has_password_ = true;
      return password_->CheckValue();
    }
    if (!Session().DoPassword()) Raise(CAIRN_NOTSUFFTABLERIGHTS);
  }
}

std::string LocalTable::GetPassword() const { return has_password_ ? password_->Text() : std::string(); }

}  // namespace cairn
