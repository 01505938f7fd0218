// Backup, backup information and restore of a database object (format in data_directory.h).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>

#include "engine/core/database/data_directory.h"
#include "engine/core/database/data_session.h"
#include "engine/core/database/remote_session_interface.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/engine_utils.h"
#include "engine/core/values/engine_utils_path.h"
#include "engine/core/values/finally.h"
#include "engine/core/values/locale_compare.h"
#include "engine/core/values/request_codes.h"
#include "platform/os/clock.h"
#include "platform/os/directory.h"

namespace cairn {

namespace {

// Upper bound for the table count read from a backup header, 1,048,576. It is tested before the
// count drives a loop, so a damaged count cannot make the reader collect names without end.
constexpr int32_t kMaxBackupTables = 1 << 20;

// With a four-digit year the text takes 23 characters, well inside the buffer; snprintf would cut
// a longer one rather than overrun it.
std::string NowText() {
  const platform::SystemTime t = platform::NowUTC();
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d UTC", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  return text;
}

// Writes exactly sizeof(T) bytes with no padding or type mark. Callers name T explicitly so that
// the file format, not the type of the argument, fixes the width; the reader must ask for the same
// T at the same place.
template <typename T>
void WriteValue(SequentialFile& file, T value) {
  uint8_t bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));  // the host is little-endian
  file.Write(bytes, static_cast<int32_t>(sizeof(T)));
}

// One length byte, then the characters. The length must fit that byte, so a text of 300 bytes is
// stored as its first 255, and an empty text is a single zero byte.
void WriteText(SequentialFile& file, std::string_view text) {
  const std::string_view cut = text.substr(0, 255);
  const uint8_t length = static_cast<uint8_t>(cut.size());
  file.Write(&length, 1);
  if (!cut.empty()) file.Write(cut.data(), static_cast<int32_t>(cut.size()));
}

// Counterpart of WriteValue. The bytes go through memcpy because the buffer need not be aligned
// for T.
template <typename T>
T ReadValue(SequentialFile& file) {
  uint8_t bytes[sizeof(T)];
  file.Read(bytes, static_cast<int32_t>(sizeof(T)));  // 9217 when cut short
  T value;
  std::memcpy(&value, bytes, sizeof(T));
  return value;
}

// Counterpart of WriteText; the length byte limits the allocation to 255 characters, whatever the
// file holds.
std::string ReadText(SequentialFile& file) {
  const uint8_t length = ReadValue<uint8_t>(file);
  std::string text(length, '\0');
  if (length > 0) file.Read(text.data(), length);
  return text;
}

// Carried through the copy routine's untyped data pointer. It does not own the directory, and it
// must live until the copy returns, which is why callers keep it in a local variable beside the
// copy call.
struct TProgressTarget {
  TDataDirectory* directory;
  std::string text;
};

// The cast relies on data being a TProgressTarget. The file name is ignored in favour of the
// prepared text, so during a restore the user sees the table's name and not that of a temporary
// file.
void ReportCopyProgress(void* data, std::string_view /*fileName*/, int32_t percent) {
  auto* target = static_cast<TProgressTarget*>(data);
  target->directory->DoSteppedProgress(target->text, percent);
}

// Rethrows the stored exception, since only a catch clause can recover its type. Anything not
// derived from std::exception gets the fixed text.
std::string ErrorText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown error";
  }
}

// Sets the wanted flags for the length of one operation.
struct TWantedFlags {
  bool& progress;
  bool& log;
  TWantedFlags(bool& p, bool& l, bool progressWanted, bool logWanted) : progress(p), log(l) {
    progress = progressWanted;
    log = logWanted;
  }
  ~TWantedFlags() {
    progress = true;
    log = true;
  }
};

// Meant for cleanup blocks, which may run while another exception is already on its way, so errors
// are dropped. It does nothing on a closed file, so code may close explicitly first and leave the
// guard in place.
void CloseQuietly(TEngineFile& file) {
  try {
    if (file.IsOpen) file.Close();
  } catch (...) {
  }
}

// Accepts an empty path and a missing file, but an error from the delete itself passes through.
// RestoreLocal therefore wraps each call in its own try block.
void DeleteQuietly(TDataEngine& engine, const std::string& path, bool inMemory) {
  if (!path.empty() && engine.Files().FileExists(path, inMemory)) engine.Files().DeleteFile(path, inMemory);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Backup

bool TDataDirectory::Backup(std::string_view backupFile, std::string_view description, bool progressWanted,
                            bool logWanted, const std::vector<std::string>& tables, int32_t compression) {
  // Declared before the try block so that the flags also govern the error line logged in the
  // handler.
  TWantedFlags wanted(progress_wanted_, log_wanted_, progressWanted, logWanted);
  try {
    // The table files are what gets copied, so the changes of a running transaction must be
    // written to them first.
    CommitIfInTransaction();
    if (IsRemote()) {
      // The write order below is the layout of the request. The server does the whole backup,
      // including the file, and answers with one byte.
      TRemoteCall call(*session_.Remote(), REQUEST_BACKUP);
      call.WriteInt32(server_handle_);
      call.WriteText(backupFile);
      call.WriteText(description);
      // Clamped before narrowing to a byte: -1 is sent as 0 and 12 as 9.
      call.WriteByte(static_cast<uint8_t>(std::clamp(compression, 0, 9)));
      call.WriteInt32(static_cast<int32_t>(tables.size()));
      for (const std::string& table : tables) call.WriteText(table);
      call.WriteByte(progressWanted ? 1 : 0);
      call.WriteByte(logWanted ? 1 : 0);
      // Callbacks that arrive before the answer are served here, so ReadByte below meets the final
      // result.
      call.Send([&](int16_t kind) { ServeCallback(call, kind); });
      return call.ReadByte() != 0;
    }
    DoLog("Backup of database " + GetName() + " started at " + NowText());
    BackupLocal(backupFile, description, tables, compression);
    DoLog("Backup of database " + GetName() + " completed at " + NowText());
    return true;
  } catch (...) {
    DoLog("Error during backup of database " + GetName() + " - " + ErrorText(std::current_exception()));
    return false;
  }
}

// Writes the layout that RestoreLocal reads back: signature digest, version, time, description,
// table count, all table names; then for each table the data file's name, BLOB field count, size
// and contents, the index file's name, size and contents, and the same for the BLOB file if there
// is one. A change of order or width here must be made in RestoreLocal too, and for the header
// also in GetBackupInfo.
void TDataDirectory::BackupLocal(std::string_view backupFile, std::string_view description,
                                 const std::vector<std::string>& tables, int32_t compression) {
  TDataEngine& engine = Engine();
  // No other process writes while the transaction bytes are held.
  if (locks_) locks_->TransLockAll();
  // Guards run in reverse order of declaration, so the transaction locks are released last, after
  // the output file is closed and any leftover temporary file is gone.
  TFinally release{[&] {
    if (locks_) locks_->TransUnlockAll();
  }};

  // The copy goes to a fresh file beside the target and replaces the target only when whole,
  // so an earlier backup of the same name survives a failure.
  const std::string target(backupFile);
  const std::string folder = platform::DirectoryOf(target);
  // Staying in the target's folder keeps the later rename within one file system. A bare file name
  // has an empty folder, for which the current directory stands in.
  const std::string temporary = engine.Temp().CreateTempFileName(folder.empty() ? "." : folder, ".btmp", false);
  TEngineFile outFile(&engine);
  outFile.FileName = temporary;
  TFinally discard{[&] {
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
  WriteText(out, description);
  WriteValue<int32_t>(out, static_cast<int32_t>(tables.size()));
  // The same list feeds the header and the loop below, so the names in the header match the order
  // of the table sections.
  std::vector<std::string> names;
  for (const std::string& table : tables) names.push_back(TableNameOf(table, false));
  for (const std::string& name : names) WriteText(out, name);

  const int32_t step = GetProgressStep();
  for (const std::string& name : names) {
    DoLog("Starting backup of table " + name);
    TDataTable* table = OpenTable(name, name, true, false, false, false, false, false);
    TFinally close{[&] { CloseTable(table, false, false, false, false); }};
    struct {
      FileKind kind;
      TEngineFile* file;
      const char* label;
    } parts[] = {{FileKind::kData, &table->DataEngineFile(), " (data) "},
                 {FileKind::kIndex, nullptr, " (index) "},
                 {FileKind::kBlob, nullptr, " (BLOBs) "}};
    const int32_t blobFields = table->DataFile().GetBlobFieldCount();
    for (auto& part : parts) {
      // Without BLOB fields no BLOB section is written at all. RestoreLocal makes the same
      // decision from the stored field count, so both tests must agree.
      if (part.kind == FileKind::kBlob && blobFields <= 0) continue;
      TEngineFile source(&engine);
      source.FileName = table->FilePath(part.kind);
      source.InMemory = IsMemory();
      source.ReadOnly = true;
      source.Open();
      TFinally closeSource{[&] { CloseQuietly(source); }};
      const int64_t size = source.GetSize();
      // Only the bare file name is stored, because RestoreLocal takes no name that contains a
      // path.
      WriteText(out, ExtractFileName(source.FileName));
      // Stored with the data part, the first of the table, so a reader knows early whether a BLOB
      // section will follow the index.
      if (part.kind == FileKind::kData) WriteValue<int32_t>(out, blobFields);
      WriteValue<int64_t>(out, size);
      DoLog("Backing up table " + name + part.label + std::to_string(size) + " bytes");
      const std::string label = std::string(part.label);
      // The label's last space is meant for the log line, where the size follows. For a table
      // named orders the log says "orders (data) 4096 bytes" and the progress text is "orders
      // (data)".
      TProgressTarget progress{this, name + label.substr(0, label.size() - 1)};
      out.CopyFrom(source, compression, {.step = step, .proc = &ReportCopyProgress, .data = &progress});
    }
    DoLog("Backup of table " + name + " completed");
  }
  // Closed explicitly before the rename: the guard's CloseQuietly would swallow an error that must
  // stop an incomplete file from replacing the earlier backup.
  outFile.Flush();
  outFile.Close();
  // On failure the guard is still armed, so the temporary file is deleted and the earlier backup
  // keeps its name.
  if (std::rename(temporary.c_str(), target.c_str()) != 0)
    engine.Errors().RaiseError(CAIRN_WRITEERR, {.database = GetName(), .table = target});
  platform::SyncDirectory(folder.empty() ? "." : folder);
  // Disarmed last. Should the directory sync throw, the guard finds nothing under the temporary
  // name any more and leaves the finished backup alone.
  discard.armed = false;
}

// ---------------------------------------------------------------------------------------
// Backup information

bool TDataDirectory::GetBackupInfo(std::string_view backupFile, TBackupInfo& info) {
  // Cleared here and again in the handler, so a failure part way through the names does not leave
  // the caller with a half-filled answer.
  info = TBackupInfo{};
  try {
    if (IsRemote()) {
      TRemoteCall call(*session_.Remote(), REQUEST_BACKUPINFO);
      call.WriteInt32(server_handle_);
      call.WriteText(backupFile);
      call.Send();
      // A zero byte ends the answer; the description, date and names follow only after a nonzero
      // one.
      if (call.ReadByte() == 0) return false;
      info.Description = call.ReadText();
      info.Date = call.ReadDouble();
      const int32_t count = call.ReadInt32();
      for (int32_t i = 0; i < count; ++i) info.Tables.push_back(call.ReadText());
      return true;
    }
    TDataEngine& engine = Engine();
    TEngineFile inFile(&engine);
    inFile.FileName = std::string(backupFile);
    inFile.Exclusive = true;
    inFile.ReadOnly = true;
    inFile.Open();
    TFinally close{[&] { CloseQuietly(inFile); }};
    SequentialFile in(inFile);
    MD5Digest digest{};
    in.Read(digest.data(), static_cast<int32_t>(digest.size()));
    if (!engine.Settings().AcceptsSignatureDigest(digest))
      engine.Errors().RaiseError(CAIRN_BADSIGNATURE, {.database = GetName(), .table = backupFile});
    (void)ReadValue<int64_t>(in);
    info.Date = ReadValue<double>(in);
    info.Description = ReadText(in);
    const int32_t count = ReadValue<int32_t>(in);
    if (count < 0 || count > kMaxBackupTables)
      engine.Errors().RaiseError(CAIRN_BADSIGNATURE, {.database = GetName(), .table = backupFile});
    // Reading stops after the names. The table sections are not looked at, so success says nothing
    // about whether their contents are whole.
    for (int32_t i = 0; i < count; ++i) info.Tables.push_back(ReadText(in));
    return true;
  } catch (...) {
    info = TBackupInfo{};
    return false;
  }
}

// ---------------------------------------------------------------------------------------
// Restore

bool TDataDirectory::Restore(std::string_view backupFile, const std::vector<std::string>& tables, bool progressWanted,
                             bool logWanted) {
  TWantedFlags wanted(progress_wanted_, log_wanted_, progressWanted, logWanted);
  try {
    // A transaction must not stay open over files whose contents are about to be replaced.
    CommitIfInTransaction();
    if (IsRemote()) {
      TRemoteCall call(*session_.Remote(), REQUEST_RESTORE);
      call.WriteInt32(server_handle_);
      call.WriteText(backupFile);
      call.WriteInt32(static_cast<int32_t>(tables.size()));
      for (const std::string& table : tables) call.WriteText(table);
      call.WriteByte(progressWanted ? 1 : 0);
      call.WriteByte(logWanted ? 1 : 0);
      call.Send([&](int16_t kind) { ServeCallback(call, kind); });
      return call.ReadByte() != 0;
    }
    DoLog("Restore of database " + GetName() + " started at " + NowText());
    RestoreLocal(backupFile, tables);
    DoLog("Restore of database " + GetName() + " completed at " + NowText());
    return true;
  } catch (...) {
    DoLog("Error during restore of database " + GetName() + " - " + ErrorText(std::current_exception()));
    return false;
  }
}

// Works in three phases under the transaction and write locks: extract the chosen tables into
// temporary files, save copies of the files to be replaced, then overwrite them. Damage found
// while extracting throws before any table file has changed. An empty table list chooses nothing,
// and the call then ends without touching a table.
void TDataDirectory::RestoreLocal(std::string_view backupFile, const std::vector<std::string>& tables) {
  TDataEngine& engine = Engine();
  const bool inMemory = IsMemory();
  if (read_only_) CheckWritable(ExtractFileName(backupFile));
  if (locks_) locks_->TransLockAll();
  TFinally releaseTrans{[&] {
    if (locks_) locks_->TransUnlockAll();
  }};

  TEngineFile inFile(&engine);
  inFile.FileName = std::string(backupFile);
  inFile.Exclusive = true;
  inFile.ReadOnly = true;
  inFile.Open();
  TFinally closeIn{[&] { CloseQuietly(inFile); }};
  DoLog("Backup file " + inFile.FileName + " read");
  SequentialFile in(inFile);
  // The open tables' read locks are given up before the write lock on all tables is asked for;
  // keep this order.
  for (auto& table : tables_) table->ReadUnlock();
  if (locks_) locks_->WriteLockAll();
  // Declared after the transaction guard, so the write locks go first and the transaction locks
  // last, the reverse of how they were taken.
  TFinally releaseWrite{[&] {
    if (locks_) locks_->WriteUnlockAll();
  }};

  // Callers rely on this to throw: none of them returns or tests anything afterwards.
  auto damaged = [&] {
    engine.Errors().RaiseError(CAIRN_BADSIGNATURE, {.database = GetName(), .table = inFile.FileName});
  };
  const int64_t backupSize = inFile.GetSize();
  MD5Digest digest{};
  in.Read(digest.data(), static_cast<int32_t>(digest.size()));
  if (!engine.Settings().AcceptsSignatureDigest(digest)) damaged();
  (void)ReadValue<int64_t>(in);
  (void)ReadValue<double>(in);
  (void)ReadText(in);
  const int32_t count = ReadValue<int32_t>(in);
  if (count < 0 || count > kMaxBackupTables) damaged();
  // These names are read only to reach the first table section; the choice is made from the file
  // name stored in each section.
  for (int32_t i = 0; i < count; ++i) (void)ReadText(in);

  std::vector<std::string> wanted;
  // Brought to plain table names, so a caller may pass a name with a folder or with the data
  // extension.
  for (const std::string& table : tables) wanted.push_back(TableNameOf(table, false));
  auto isWanted = [&](const std::string& name) {
    return std::any_of(wanted.begin(), wanted.end(),
                       [&](const std::string& w) { return CompareShortText(w, name) == 0; });
  };
  const std::string& dataExt = engine.Settings().Extension(EngineExtension::kTableData);
  const std::string& indexExt = engine.Settings().Extension(EngineExtension::kTableIndex);
  const std::string& blobExt = engine.Settings().Extension(EngineExtension::kTableBlob);
  // A stored name is used only when it is a bare file name: the table name with our extension.
  auto bareName = [&](const std::string& stored, const std::string& table, const std::string& ext) {
    // Targets are built by joining path_ and the name, so a folder part or ".." would lead outside
    // the database folder. For a data file the table name is itself taken from the stored name,
    // and the comparison then makes sure that our extension was there.
    return !ContainsPath(stored) && stored.find("..") == std::string::npos &&
           CompareShortText(stored, table + ext) == 0;
  };
  // Sizes come from the backup file, so each goes through here before it is used to skip or copy.
  auto checkedSize = [&](int64_t size) {
    if (size < 0 || size > engine.Limits().MaxFileSize) damaged();
    return size;
  };

  struct TRestoredFile {
    std::string target;
    // Holds the contents extracted from the backup in phase 1.
    std::string temporary;
    // Copy of the old contents; stays empty when the target did not exist, and DeleteQuietly
    // passes over an empty path.
    std::string saved;
    bool existed = false;
    bool replaced = false;
    // Marks the data file, the only one whose header carries the change count that copyInto moves
    // on.
    bool data = false;
  };
  std::vector<TRestoredFile> files;
  // Runs after success as well as failure, since neither kind of temporary file is needed
  // afterwards. Each delete has its own try block so that one failure does not leave the remaining
  // files behind.
  TFinally cleanUp{[&] {
    for (const TRestoredFile& f : files) {
      try {
        DeleteQuietly(engine, f.temporary, inMemory);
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
    const int32_t blobFields = ReadValue<int32_t>(in);
    const int64_t dataSize = checkedSize(ReadValue<int64_t>(in));
    const std::string table = RemoveFileExt(dataName, dataExt);
    const bool chosen = isWanted(table) && bareName(dataName, table, dataExt);
    // An unwanted table must still be read field by field, as only its stored sizes tell where the
    // next section begins. The reads here mirror those of the chosen path.
    if (!chosen) {
      in.Skip(dataSize);
      (void)ReadText(in);
      in.Skip(checkedSize(ReadValue<int64_t>(in)));
      if (blobFields > 0) {
        (void)ReadText(in);
        in.Skip(checkedSize(ReadValue<int64_t>(in)));
      }
      continue;
    }
    DoLog("Starting restore of table " + table);
    auto extract = [&](const std::string& stored, const std::string& ext, int64_t size, const char* label) {
      // The data file's name already passed this test when the table was chosen, so here it
      // decides about the index and BLOB names. A wrong one there fails the restore, whereas a
      // wrong data name only leaves the table out.
      if (!bareName(stored, table, ext)) damaged();
      TRestoredFile file;
      file.target = path_ + table + ext;
      file.data = ext == dataExt;
      file.temporary = engine.Temp().CreateTempFileName(path_.empty() ? "." : path_, ".rtmp", inMemory);
      // Recorded before the file is created, so that cleanUp also finds it when the creation or
      // the copy throws.
      files.push_back(file);
      TEngineFile out(&engine);
      out.FileName = file.temporary;
      out.InMemory = inMemory;
      out.CreateFile();
      TFinally close{[&] { CloseQuietly(out); }};
      DoLog("Restoring table " + table + label + std::to_string(size) + " bytes");
      const std::string text(label);
      TProgressTarget progress{this, table + text.substr(0, text.size() - 1)};
      in.CopyTo(out, size, {.step = step, .proc = &ReportCopyProgress, .data = &progress});
      if (out.GetSize() != size) damaged();
    };
    extract(dataName, dataExt, dataSize, " (data) ");
    const std::string indexName = ReadText(in);
    extract(indexName, indexExt, checkedSize(ReadValue<int64_t>(in)), " (indexes) ");
    if (blobFields > 0) {
      const std::string blobName = ReadText(in);
      extract(blobName, blobExt, checkedSize(ReadValue<int64_t>(in)), " (BLOBs) ");
    }
    DoLog("Restore of table " + table + " completed");
  }
  // A stored size larger than what the file holds can put the offset past its end. This is tested
  // while the database's own files are still unchanged.
  if (in.Offset() > backupSize) damaged();

  // Phase 2: keep a copy of every file about to be replaced.
  for (TRestoredFile& f : files) {
    f.existed = engine.Files().FileExists(f.target, inMemory);
    if (!f.existed) continue;
    // Set through the reference into the list, and before the copy is created, so that cleanUp
    // knows the name even if the copying fails.
    f.saved = engine.Temp().CreateTempFileName(path_.empty() ? "." : path_, ".rtmp", inMemory);
    TEngineFile source(&engine), copy(&engine);
    source.FileName = f.target;
    source.InMemory = inMemory;
    source.Open();
    TFinally closeSource{[&] { CloseQuietly(source); }};
    copy.FileName = f.saved;
    copy.InMemory = inMemory;
    copy.CreateFile();
    TFinally closeCopy{[&] { CloseQuietly(copy); }};
    source.CopyToFile(copy, 0, 0);
  }

  // Phase 3: copy over the tables in place, so processes that hold them open see the new
  // contents; each data header's change count moves past the replaced one.
  auto copyInto = [&](const std::string& from, const std::string& to, bool bumpCount) {
    TEngineFile source(&engine), target(&engine);
    source.FileName = from;
    source.InMemory = inMemory;
    source.Open();
    TFinally closeSource{[&] { CloseQuietly(source); }};
    target.FileName = to;
    target.InMemory = inMemory;
    // An existing target is opened and overwritten, not deleted and created anew: a process that
    // has it open would otherwise keep the old file.
    if (engine.Files().FileExists(to, inMemory)) {
      target.Open();
    } else {
      target.CreateFile();
    }
    TFinally closeTarget{[&] { CloseQuietly(target); }};
    uint32_t oldCount = 0;
    bool hadCount = false;
    // The old count must be read before the copy overwrites it. A target shorter than four bytes
    // has none, and the count from the backup then stands.
    if (bumpCount && target.GetSize() >= 4) hadCount = target.ReadAt(0, &oldCount, 4) == 4;
    const int64_t size = source.GetSize();
    target.CopyFromFile(source, 0, size);
    if (hadCount && size >= 4) {
      // The count continues from the replaced file and ignores the one in the backup: with 41 in
      // the target and 7 in the backup, 42 is written. After the largest value it goes on at 1, so
      // 0 is not used.
      const uint32_t next = oldCount == UINT32_MAX ? 1u : oldCount + 1u;
      target.WriteAt(0, &next, 4);
    }
    // The closing guard drops errors, so the flush is done here, where a failed write can still
    // raise.
    target.Flush();
  };
  try {
    for (TRestoredFile& f : files) {
      copyInto(f.temporary, f.target, f.data);
      f.replaced = true;
    }
  } catch (...) {
    for (TRestoredFile& f : files) {
      if (!f.replaced) continue;
      try {
        if (f.existed) {
          // The count moves on here too: a file that went from 41 to 42 gets its old contents back
          // with 43, so a process that saw 42 still notices a change.
          copyInto(f.saved, f.target, f.data);
        } else {
          engine.Files().DeleteFile(f.target, inMemory);
        }
      } catch (...) {
      }
    }
    // Passes on the error that stopped the copying; errors met while undoing are dropped, so
    // Restore logs the original cause.
    throw;
  }
}

}  // namespace cairn
