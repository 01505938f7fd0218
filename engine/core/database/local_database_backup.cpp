// Backup, backup information and restore of a local database (format in local_database.h).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

#include "engine/core/database/local_database.h"
#include "engine/core/database/local_session.h"
#include "engine/core/database/table_journal.h"
#include "engine/core/formats/table_header.h"
#include "engine/core/journal/journal_file.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/engine_utils.h"
#include "engine/core/values/engine_utils_path.h"
#include "engine/core/values/finally.h"
#include "engine/core/values/locale_compare.h"
#include "platform/os/clock.h"
#include "platform/os/directory.h"

namespace cairn {

namespace {

constexpr int32_t kMaxBackupTables = 1 << 20;
constexpr std::string_view kBackupWorkExtension = ".btmp";

std::string NowText() {
  const platform::SystemTime t = platform::NowUTC();
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d UTC", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  return text;
}

template <typename T>
void WriteValue(SequentialFile& file, T value) {
  uint8_t bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));  // the host is little-endian
  file.Write(bytes, static_cast<int32_t>(sizeof(T)));
}

void WriteText(SequentialFile& file, std::string_view text) {
  const std::string_view cut = text.substr(0, 255);
  const uint8_t length = static_cast<uint8_t>(cut.size());
  file.Write(&length, 1);
  if (!cut.empty()) file.Write(cut.data(), static_cast<int32_t>(cut.size()));
}

template <typename T>
T ReadValue(SequentialFile& file) {
  uint8_t bytes[sizeof(T)];
  file.Read(bytes, static_cast<int32_t>(sizeof(T)));  // 9217 when cut short
  T value;
  std::memcpy(&value, bytes, sizeof(T));
  return value;
}

std::string ReadText(SequentialFile& file) {
  const uint8_t length = ReadValue<uint8_t>(file);
  std::string text(length, '\0');
  if (length > 0) file.Read(text.data(), length);
  return text;
}

struct ProgressTarget {
  TDataDirectory* directory;
  std::string text;
};

void ReportCopyProgress(void* data, std::string_view /*fileName*/, int32_t percent) {
  auto* target = static_cast<ProgressTarget*>(data);
  target->directory->DoSteppedProgress(target->text, percent);
}

void CloseQuietly(TEngineFile& file) {
  try {
    if (file.IsOpen) file.Close();
  } catch (...) {
  }
}

void DeleteQuietly(TDataEngine& engine, const std::string& path, bool inMemory) {
  if (!path.empty() && engine.Files().FileExists(path, inMemory)) engine.Files().DeleteFile(path, inMemory);
}

// The redo journals of a restore on disk: one per restored table, each copying the table's files
// from the files extracted under its prepared names and moving the data header's change count past
// the one it replaces, all under one master. Until the master is whole nothing of the tables
// changes; from then on the restore is decided, and a kill leaves it for the next process to
// finish. The restore holds every table's write lock meanwhile.
class RestoreJournals {
 public:
  explicit RestoreJournals(LocalDatabase& database) : database_(database) {}
  // Not decided: the journals and every file they prepared go.
  ~RestoreJournals() {
    if (decided_) return;
    for (Table& table : tables_) {
      try {
        RemovePreparedFiles(database_.Engine(), database_.Path(), table.journal->Name());
        table.journal->Remove();
      } catch (...) {
      }
    }
    if (master_) {
      try {
        master_->Remove();
      } catch (...) {
      }
    }
  }
  RestoreJournals(const RestoreJournals&) = delete;
  RestoreJournals& operator=(const RestoreJournals&) = delete;

  // Where the restored file of this kind is extracted: a name the table's journal owns (the
  // journal is made on the table's first file, after what a dead process left is ended).
  std::string Prepare(const std::string& table, FileKind kind) {
    auto it = std::find_if(tables_.begin(), tables_.end(),
                           [&](const Table& t) { return CompareShortText(t.name, table) == 0; });
    if (it == tables_.end()) {
      EndLeftJournal(database_, table, database_.Locks()->GetTableLocks(table), nullptr);
      Table added;
      added.name = table;
      added.journal =
          std::make_unique<JournalFile>(database_.Engine(), database_.Path(), journal_names::TableJournal(table));
      if (!added.journal->OpenOrCreate()) {
        database_.Engine().Errors().MapLastOSError();
        database_.Engine().Errors().RaiseFileError(CAIRN_WRITEERR, added.journal->Path());
      }
      tables_.push_back(std::move(added));
      it = tables_.end() - 1;
    }
    it->kinds.push_back(kind);
    return database_.Path() + journal_names::Prepared(it->journal->Name(), static_cast<int>(kind));
  }

  // Decides the restore (journals whole, then the master) and plays it.
  void Run() {
    TDataEngine& engine = database_.Engine();
    const bool durable = database_.Session().ForceBufferFlush;
    const std::string master = journal_names::NewMaster();
    for (Table& table : tables_) {
      JournalBuilder journal(JournalKind::kRedo, JournalRandom(), master);
      for (FileKind kind : table.kinds) {
        journal.AddCopy(kind, journal_names::Prepared(table.journal->Name(), static_cast<int>(kind)),
                        ExtractFileName(LocalTable::TableFilePath(database_, table.name, kind, false)));
      }
      // Other processes see the restored table by its count moving past the one they knew.
      if (const auto count = DataChangeCount(table.name))
        journal.AddChangeCount(TBufferedFile::NextChangeCount(*count));
      journal.Close();
      table.bytes = journal.Bytes();
      table.journal->Write(table.bytes, {.sync = durable});
    }
    JournalBuilder children(JournalKind::kMaster, JournalRandom());
    for (Table& table : tables_) children.AddChild(table.journal->Name());
    children.Close();
    master_ = std::make_unique<JournalFile>(engine, database_.Path(), master);
    if (!master_->Create()) {
      engine.Errors().MapLastOSError();
      engine.Errors().RaiseFileError(CAIRN_WRITEERR, master_->Path());
    }
    master_->Write(children.Bytes(), {.sync = durable});
    if (durable) SyncJournalFolder(engine, database_.Path());
    decided_ = true;
    try {
      for (Table& table : tables_) {
        // A playback that fails once is tried again (its steps may run twice).
        for (int attempt = 1;; ++attempt) {
          try {
            LocalTable* open = database_.FindTable(table.name);
            if (open != nullptr && !open->IsOpen()) open = nullptr;
            TableJournalTarget target(database_, table.name, open);
            PlayJournal(engine, database_.Path(), ParseJournal(table.bytes), target, {.durable = durable});
            if (open != nullptr) open->ReloadAfterJournal();
            break;
          } catch (const ECairnEngineError&) {
            if (attempt == 2) throw;
          }
        }
      }
      for (Table& table : tables_) {
        RemovePreparedFiles(engine, database_.Path(), table.journal->Name());
        table.journal->Invalidate(durable);
      }
      master_->Invalidate(durable);
    } catch (...) {
      // Decided: the journals stay, closed, and the next process finishes the restore.
      for (Table& table : tables_) table.journal->Close();
      master_->Close();
      throw;
    }
  }

 private:
  struct Table {
    std::string name;
    std::unique_ptr<JournalFile> journal;
    std::vector<FileKind> kinds;
    std::vector<uint8_t> bytes;
  };

  // The change count of the table's data file as it is now, when it has one.
  std::optional<uint32_t> DataChangeCount(const std::string& table) {
    TEngineFile data(&database_.Engine());
    data.FileName = LocalTable::TableFilePath(database_, table, FileKind::kData, false);
    data.ReadOnly = true;
    if (!data.Exists()) return std::nullopt;
    data.Open();
    return ReadFileChangeCount(data);
  }

  LocalDatabase& database_;
  std::vector<Table> tables_;
  std::unique_ptr<JournalFile> master_;
  bool decided_ = false;
};

// An open backup file with its header read: the signature checked (12036 when it matches
// neither the configured nor the built-in one, or when the table count is out of range), and
// the reading position at the first table entry.
class BackupReader {
 public:
  BackupReader(const LocalDatabase& database, std::string_view path) : database_(database), file_(&database.Engine()) {
    file_.FileName = std::string(path);
    file_.Exclusive = true;
    file_.ReadOnly = true;
    file_.Open();
    try {
      MD5Digest digest{};
      in_.Read(digest.data(), static_cast<int32_t>(digest.size()));
      if (!database.Engine().Settings().AcceptsSignatureDigest(digest)) Damaged();
      (void)ReadValue<int64_t>(in_);  // the version is not checked
      info_.Date = ReadValue<double>(in_);
      info_.Description = ReadText(in_);
      const int32_t count = ReadValue<int32_t>(in_);
      if (count < 0 || count > kMaxBackupTables) Damaged();
      for (int32_t i = 0; i < count; ++i) info_.Tables.push_back(ReadText(in_));
    } catch (...) {
      CloseQuietly(file_);
      throw;
    }
  }
  ~BackupReader() { CloseQuietly(file_); }
  BackupReader(const BackupReader&) = delete;
  BackupReader& operator=(const BackupReader&) = delete;

  const BackupInfo& Info() const { return info_; }
  SequentialFile& In() { return in_; }
  TEngineFile& File() { return file_; }
  [[noreturn]] void Damaged() const {
    database_.Engine().Errors().RaiseError(CAIRN_BADSIGNATURE,
                                           {.database = database_.GetName(), .table = file_.FileName});
  }

 private:
  const LocalDatabase& database_;
  TEngineFile file_;
  SequentialFile in_{file_};
  BackupInfo info_;
};

}  // namespace

// ---------------------------------------------------------------------------------------
// Backup

bool LocalDatabase::RunBackup(std::string_view backupFile, const std::vector<std::string>& tables,
                              const BackupOptions& options) {
  DoLog("Backup of database " + GetName() + " started at " + NowText());
  BackupFiles(backupFile, tables, options);
  DoLog("Backup of database " + GetName() + " completed at " + NowText());
  return true;
}

void LocalDatabase::BackupFiles(std::string_view backupFile, const std::vector<std::string>& tables,
                                const BackupOptions& options) {
  TDataEngine& engine = Engine();
  // No other process writes while the transaction bytes are held.
  locks_->TransLockAll();
  Finally release{[&] { locks_->TransUnlockAll(); }};

  // The copy goes to a fresh file beside the target and replaces the target only when whole,
  // so an earlier backup of the same name survives a failure.
  const std::string target(backupFile);
  const std::string folder = platform::DirectoryOf(target);
  RemoveLeftBackupWork(engine, folder.empty() ? "." : folder);
  const std::string temporary =
      engine.Temp().CreateTempFileName(folder.empty() ? "." : folder, kBackupWorkExtension, false);
  TEngineFile outFile(&engine);
  outFile.FileName = temporary;
  Finally discard{[&] {
    CloseQuietly(outFile);
    DeleteQuietly(engine, temporary, false);
  }};
  outFile.CreateFile();
  DoLog("Backup file " + target + " created");
  SequentialFile out(outFile);

  const MD5Digest& digest = engine.Settings().SignatureDigest();
  out.Write(digest.data(), static_cast<int32_t>(digest.size()));
  WriteValue<int64_t>(out, kBackupVersion);
  WriteValue<double>(out, platform::NowUTCDateTime());
  WriteText(out, options.description);
  WriteValue<int32_t>(out, static_cast<int32_t>(tables.size()));
  std::vector<std::string> names;
  for (const std::string& table : tables) names.push_back(TableNameOf(table, false));
  for (const std::string& name : names) WriteText(out, name);

  const int32_t step = GetProgressStep();
  for (const std::string& name : names) {
    DoLog("Starting backup of table " + name);
    LocalTableHandle table = OpenTable(name);
    struct {
      FileKind kind;
      const char* label;
    } parts[] = {{FileKind::kData, " (data) "}, {FileKind::kIndex, " (index) "}, {FileKind::kBlob, " (BLOBs) "}};
    const int32_t blobFields = table->DataFile().GetBlobFieldCount();
    for (auto& part : parts) {
      if (part.kind == FileKind::kBlob && blobFields <= 0) continue;
      TEngineFile source(&engine);
      source.FileName = table->FilePath(part.kind);
      source.InMemory = IsMemory();
      source.ReadOnly = true;
      source.Open();
      Finally closeSource{[&] { CloseQuietly(source); }};
      const int64_t size = source.GetSize();
      WriteText(out, ExtractFileName(source.FileName));
      if (part.kind == FileKind::kData) WriteValue<int32_t>(out, blobFields);
      WriteValue<int64_t>(out, size);
      DoLog("Backing up table " + name + part.label + std::to_string(size) + " bytes");
      const std::string label = std::string(part.label);
      ProgressTarget progress{this, name + label.substr(0, label.size() - 1)};
      out.CopyFrom(source, options.compression, {.step = step, .proc = &ReportCopyProgress, .data = &progress});
    }
    table.Release();
    DoLog("Backup of table " + name + " completed");
  }
  outFile.Flush();
  outFile.Close();
  if (std::rename(temporary.c_str(), target.c_str()) != 0)
    engine.Errors().RaiseError(CAIRN_WRITEERR, {.database = GetName(), .table = target});
  platform::SyncDirectory(folder.empty() ? "." : folder);
  discard.armed = false;
}

void LocalDatabase::RemoveLeftBackupWork(TDataEngine& engine, const std::string& folder) {
  std::vector<std::string> names;
  if (!platform::ListFiles(folder, names)) return;
  for (const std::string& name : names) {
    if (name.size() <= kBackupWorkExtension.size() || !name.ends_with(kBackupWorkExtension)) continue;
    // Refused while anyone holds the file: a live backup's work file stays.
    engine.Files().FileSystem().Delete(IncludeTrailingPathDelimiter(folder) + name);
  }
}

// ---------------------------------------------------------------------------------------
// Backup information

std::optional<BackupInfo> LocalDatabase::RunGetBackupInfo(std::string_view backupFile) {
  BackupReader reader(*this, backupFile);
  return reader.Info();
}

// ---------------------------------------------------------------------------------------
// Restore

RestoreResult LocalDatabase::RunRestore(std::string_view backupFile, const std::vector<std::string>& tables,
                                        const RestoreOptions& /*options*/) {
  DoLog("Restore of database " + GetName() + " started at " + NowText());
  RestoreResult result = RestoreFiles(backupFile, tables);
  DoLog("Restore of database " + GetName() + " completed at " + NowText());
  return result;
}

RestoreResult LocalDatabase::RestoreFiles(std::string_view backupFile, const std::vector<std::string>& tables) {
  TDataEngine& engine = Engine();
  const bool inMemory = IsMemory();
  if (read_only_) CheckWritable(ExtractFileName(backupFile));
  locks_->TransLockAll();
  Finally releaseTrans{[&] { locks_->TransUnlockAll(); }};

  BackupReader reader(*this, backupFile);
  DoLog("Backup file " + reader.File().FileName + " read");
  SequentialFile& in = reader.In();
  for (LocalTable* table : AllTables()) table->ReadUnlock();
  locks_->WriteLockAll();
  Finally releaseWrite{[&] { locks_->WriteUnlockAll(); }};

  auto damaged = [&] { reader.Damaged(); };
  const int64_t backupSize = reader.File().GetSize();
  const int32_t count = static_cast<int32_t>(reader.Info().Tables.size());

  std::vector<std::string> wanted;
  for (const std::string& table : tables) wanted.push_back(TableNameOf(table, false));
  auto isWanted = [&](const std::string& name) {
    return std::any_of(wanted.begin(), wanted.end(),
                       [&](const std::string& w) { return CompareShortText(w, name) == 0; });
  };
  const std::string& dataExt = engine.Settings().Extension(EngineExtension::kTableData);
  const std::string& indexExt = engine.Settings().Extension(EngineExtension::kTableIndex);
  const std::string& blobExt = engine.Settings().Extension(EngineExtension::kTableBlob);
  // Every stored name must be a bare table file name (no folder, no "..", no control character
  // such as a NUL that would cut the path the system sees) with our extension; anything else is
  // not a backup this engine wrote.
  auto storedTable = [&](const std::string& stored, const std::string& ext) {
    const std::string table = RemoveFileExt(stored, ext);
    if (table.size() == stored.size() || table.size() > kMaxNameLength || !IsValidTableName(table)) damaged();
    return table;
  };
  auto checkedSize = [&](int64_t size) {
    if (size < 0 || size > engine.Limits().MaxFileSize) damaged();
    return size;
  };

  struct RestoredFile {
    std::string target;
    std::string temporary;
    std::string saved;
    bool existed = false;
    bool replaced = false;
    bool data = false;
  };
  std::vector<RestoredFile> files;
  // On disk every restored table gets a redo journal, and its files are extracted under the
  // journal's prepared names (restore_journal below); the in-memory database copies them over
  // its tables directly.
  const bool journaled = !inMemory;
  RestoreJournals journals(*this);
  RestoreResult result;
  Finally cleanUp{[&] {
    for (const RestoredFile& f : files) {
      try {
        if (!journaled) DeleteQuietly(engine, f.temporary, inMemory);
      } catch (...) {
      }
      try {
        DeleteQuietly(engine, f.saved, inMemory);
      } catch (...) {
      }
    }
  }};
  const int32_t step = GetProgressStep();

  // Phase 1: every chosen table into temporary files; nothing of the database changes yet.
  for (int32_t i = 0; i < count; ++i) {
    const std::string dataName = ReadText(in);
    const std::string table = storedTable(dataName, dataExt);
    const int32_t blobFields = ReadValue<int32_t>(in);
    const int64_t dataSize = checkedSize(ReadValue<int64_t>(in));
    const bool chosen = isWanted(table) && std::none_of(result.tables.begin(), result.tables.end(),
                                                        [&](auto& done) { return CompareShortText(done, table) == 0; });
    if (chosen) DoLog("Starting restore of table " + table);
    // One stored file: checked to belong to the table, then extracted or passed over.
    auto entry = [&](const std::string& stored, const std::string& ext, int64_t size, const char* label) {
      if (CompareShortText(storedTable(stored, ext), table) != 0) damaged();
      if (!chosen) {
        in.Skip(size);
        return;
      }
      RestoredFile file;
      file.target = path_ + table + ext;
      file.data = ext == dataExt;
      const FileKind kind = ext == dataExt ? FileKind::kData : ext == indexExt ? FileKind::kIndex : FileKind::kBlob;
      file.temporary = journaled ? journals.Prepare(table, kind)
                                 : engine.Temp().CreateTempFileName(path_.empty() ? "." : path_, ".rtmp", inMemory);
      files.push_back(file);
      TEngineFile out(&engine);
      out.FileName = file.temporary;
      out.InMemory = inMemory;
      out.OwnerOnly = journaled;
      out.CreateFile();
      Finally close{[&] { CloseQuietly(out); }};
      DoLog("Restoring table " + table + label + std::to_string(size) + " bytes");
      const std::string text(label);
      ProgressTarget progress{this, table + text.substr(0, text.size() - 1)};
      in.CopyTo(out, size, {.step = step, .proc = &ReportCopyProgress, .data = &progress});
      if (out.GetSize() != size) damaged();
      // What the journals will copy from must be on the disk before they decide the restore.
      if (journaled && Session().ForceBufferFlush) out.Flush();
    };
    entry(dataName, dataExt, dataSize, " (data) ");
    const std::string indexName = ReadText(in);
    entry(indexName, indexExt, checkedSize(ReadValue<int64_t>(in)), " (indexes) ");
    if (blobFields > 0) {
      const std::string blobName = ReadText(in);
      entry(blobName, blobExt, checkedSize(ReadValue<int64_t>(in)), " (BLOBs) ");
    }
    if (!chosen) continue;
    result.tables.push_back(table);
    DoLog("Restore of table " + table + " completed");
  }
  if (in.Offset() > backupSize) damaged();
  // A table asked for that the backup does not hold fails the whole restore.
  for (const std::string& name : wanted) {
    if (std::none_of(result.tables.begin(), result.tables.end(),
                     [&](const std::string& done) { return CompareShortText(done, name) == 0; })) {
      engine.Errors().RaiseError(CAIRN_OSENOENT, {.database = GetName(), .table = name});
    }
  }
  // No table file is written through a link to a file outside the database folder.
  for (const RestoredFile& f : files) {
    if (!inMemory && !platform::LiesInFolder(platform::ResolveCaseInsensitive(f.target), path_)) {
      engine.Errors().RaiseError(CAIRN_OSEACCES, {.database = GetName(), .table = f.target});
    }
  }

  if (journaled) {
    journals.Run();
    result.succeeded = true;
    return result;
  }

  // Phase 2: keep a copy of every file about to be replaced.
  for (RestoredFile& f : files) {
    f.existed = engine.Files().FileExists(f.target, inMemory);
    if (!f.existed) continue;
    f.saved = engine.Temp().CreateTempFileName(path_.empty() ? "." : path_, ".rtmp", inMemory);
    TEngineFile source(&engine), copy(&engine);
    source.FileName = f.target;
    source.InMemory = inMemory;
    source.Open();
    Finally closeSource{[&] { CloseQuietly(source); }};
    copy.FileName = f.saved;
    copy.InMemory = inMemory;
    copy.CreateFile();
    Finally closeCopy{[&] { CloseQuietly(copy); }};
    source.CopyToFile(copy, 0, 0);
  }

  // Phase 3: copy over the tables in place, so processes that hold them open see the new
  // contents; each data header's change count moves past the replaced one.
  auto copyInto = [&](const std::string& from, const std::string& to, bool bumpCount) {
    TEngineFile source(&engine), target(&engine);
    source.FileName = from;
    source.InMemory = inMemory;
    source.Open();
    Finally closeSource{[&] { CloseQuietly(source); }};
    target.FileName = to;
    target.InMemory = inMemory;
    if (engine.Files().FileExists(to, inMemory)) {
      target.Open();
    } else {
      target.CreateFile();
    }
    Finally closeTarget{[&] { CloseQuietly(target); }};
    std::optional<uint32_t> oldCount;
    if (bumpCount && target.GetSize() >= 4) oldCount = ReadFileChangeCount(target);
    const int64_t size = source.GetSize();
    target.CopyFromFile(source, 0, size);
    if (oldCount && size >= 4) WriteFileChangeCount(target, TBufferedFile::NextChangeCount(*oldCount));
    target.Flush();
  };
  try {
    for (RestoredFile& f : files) {
      copyInto(f.temporary, f.target, f.data);
      f.replaced = true;
    }
  } catch (...) {
    for (RestoredFile& f : files) {
      if (!f.replaced) continue;
      try {
        if (f.existed) {
          copyInto(f.saved, f.target, f.data);
        } else {
          engine.Files().DeleteFile(f.target, inMemory);
        }
      } catch (...) {
      }
    }
    throw;
  }
  result.succeeded = true;
  return result;
}

}  // namespace cairn
