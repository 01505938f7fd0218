// The engine's open-file registry, temporary names, the private folder and file copies.
//
// The registry keeps one TBaseFile per path and kind: disk files (TPhysicalFile) in one
// list, the in-memory database's files (TMemoryFile) in another. Each list is sorted by
// path, compared after trimming blanks and without regard to case, and every operation
// holds its list's section from start to end, including the file operation it performs.
// Disk files leave the registry with their last handle; memory files stay (with their
// contents) until they are deleted or the engine stops, unless they are temporary.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

#include "engine/core/engine/compressed_copy.h"
#include "engine/core/engine/data_engine.h"
#include "engine/core/engine/data_engine_registry.h"
#include "engine/core/files/base_file.h"
#include "engine/core/files/memory_file.h"
#include "engine/core/files/os_layer.h"
#include "engine/core/files/physical_file.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/engine_utils.h"
#include "engine/core/values/engine_utils_path.h"
#include "engine/core/values/locale_compare.h"
#include "engine/core/values/str_like.h"
#include "platform/os/directory.h"
#include "platform/os/file.h"
#include "platform/os/os_error.h"
#include "platform/os/system_info.h"

namespace cairn {

namespace {

// Engine codes are negated so that one int32_t can carry either a handle id, zero or above, or a
// failure, below zero.
constexpr int32_t kNotKnown = -static_cast<int32_t>(CAIRN_OSENOENT);  // -11010
constexpr int32_t kInUse = -static_cast<int32_t>(CAIRN_OSEACCES);     // -11013

// Both the binary search and the insert positions rest on this order, so a list sorted by another
// comparison would lose entries.
int ComparePaths(std::string_view a, std::string_view b) { return CompareShortText(TrimText(a), TrimText(b)); }

// The file is only constructed and named here. It is neither opened nor put in a list; the caller
// decides whether it is registered or dropped.
std::unique_ptr<TBaseFile> NewFile(TDataEngine* engine, bool inMemory, std::string_view path) {
  std::unique_ptr<TBaseFile> file;
  if (inMemory)
    file = std::make_unique<TMemoryFile>(engine);
  else
    file = std::make_unique<TPhysicalFile>(engine);
  file->FileName = std::string(path);
  return file;
}

// Memory files never reach the file layer, which refuses paths it would have to cut; the
// registry refuses them the same way.
int32_t RefuseLongMemoryPath(bool inMemory, std::string_view path) {
  // A path of exactly kMaxPathLength passes. Zero means accepted, so callers can return any other
  // value directly as their own failure.
  if (!inMemory || path.size() <= platform::kMaxPathLength) return 0;
  platform::SetLastOSError(platform::kErrorFilenameTooLong);
  SetPendingOSError(static_cast<int32_t>(platform::kErrorFilenameTooLong));
  return -static_cast<int32_t>(OSErrorToEngineCode(platform::kErrorFilenameTooLong));
}

}  // namespace

// Must run before any registry operation, because Registry dereferences both pointers without a
// test.
void TDataEngine::InitRegistries() {
  disk_files_ = std::make_unique<TFileRegistry>();
  memory_files_ = std::make_unique<TFileRegistry>();
}

// Returns a mutable registry from a const method so that const queries such as RegisteredFileCount
// can lock the section.
TDataEngine::TFileRegistry& TDataEngine::Registry(bool inMemory) const {
  return inMemory ? *memory_files_ : *disk_files_;
}

// Destroys the files whatever their open count, so TBaseFile pointers still held by callers are
// dangling afterwards. The guard lives for one pass of the loop, so the two sections are never
// held together.
void TDataEngine::FreeRegisteredFiles() {
  for (bool inMemory : {false, true}) {
    TFileRegistry& registry = Registry(inMemory);
    std::lock_guard<platform::CriticalSection> guard(registry.Section);
    while (!registry.Files.empty()) registry.Files.pop_back();
  }
}

// Counts entries, not open handles: a memory file that everyone has closed is still included.
size_t TDataEngine::RegisteredFileCount(bool inMemory) const {
  TFileRegistry& registry = Registry(inMemory);
  std::lock_guard<platform::CriticalSection> guard(registry.Section);
  return registry.Files.size();
}

// Binary search that takes no lock, so the caller must hold the section of this list and keep it
// for as long as it uses index. On a miss, index is the place where the path has to be inserted.
// With a, c, e in the list and d wanted, middle 1 moves low to 2, middle 2 moves high to 2, and
// index becomes 2.
bool TDataEngine::FindOpenFile(std::string_view path, bool inMemory, size_t& index) const {
  const auto& files = Registry(inMemory).Files;
  size_t low = 0, high = files.size();
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    const int c = ComparePaths(files[middle]->FileName, path);
    if (c == 0) {
      index = middle;
      return true;
    }
    if (c < 0)
      low = middle + 1;
    else
      high = middle;
  }
  index = low;
  return false;
}

bool TDataEngine::FileExists(std::string_view path, bool inMemory) {
  TFileRegistry& registry = Registry(inMemory);
  std::lock_guard<platform::CriticalSection> guard(registry.Section);
  size_t index = 0;
  if (FindOpenFile(path, inMemory, index)) return true;
  // A memory file exists only as an entry of its list, so a miss is final there; a disk file may
  // exist without being registered.
  return !inMemory && DiskFileExists(path);
}

// Returns the handle id and sets file, or returns a negative code and leaves file null. The
// section is held from the search to the insert, which keeps index valid and stops two threads
// from registering the same path.
int32_t TDataEngine::CreateFile(std::string_view path, bool inMemory, bool hidden, bool temporary, TBaseFile*& file) {
  file = nullptr;
  if (const int32_t refused = RefuseLongMemoryPath(inMemory, path)) return refused;
  TFileRegistry& registry = Registry(inMemory);
  std::lock_guard<platform::CriticalSection> guard(registry.Section);
  size_t index = 0;
  if (FindOpenFile(path, inMemory, index)) {
    TBaseFile* existing = registry.Files[index].get();
    // An entry without handles can be created anew, which is the usual case for a memory file that
    // was closed earlier. One open handle is enough to refuse.
    if (existing->GetOpenCount() > 0) return kInUse;
    existing->Exclusive = true;
    existing->Temporary = temporary;
    existing->Hidden = hidden;
    // The entry may still carry the read-only flag of an earlier open, so it is reset before the
    // file is created again.
    existing->ReadOnly = false;
    const int32_t result = existing->CreateFile();
    if (result >= 0) file = existing;
    return result;
  }
  auto created = NewFile(this, inMemory, path);
  created->Exclusive = true;
  created->Temporary = temporary;
  created->Hidden = hidden;
  const int32_t result = created->CreateFile();
  // A file that could not be created was never registered, and the unique_ptr frees it on return.
  if (result < 0) return result;
  file = created.get();
  registry.Files.insert(registry.Files.begin() + static_cast<std::ptrdiff_t>(index), std::move(created));
  return result;
}

// The readOnly argument goes in as the wish and comes out as what was granted. Both flags are
// written only on success, so a refused open leaves the caller's values alone.
int32_t TDataEngine::OpenFile(std::string_view path, bool inMemory, bool hidden, bool temporary, bool exclusive,
                              bool& readOnly, bool& attributeReadOnly, TBaseFile*& file) {
  file = nullptr;
  TFileRegistry& registry = Registry(inMemory);
  std::lock_guard<platform::CriticalSection> guard(registry.Section);
  size_t index = 0;
  if (FindOpenFile(path, inMemory, index)) {
    TBaseFile* existing = registry.Files[index].get();
    int32_t result = 0;
    bool grantedReadOnly = false;
    // Without handles there is nobody to share with, so the entry takes over all the modes of this
    // request, just as a new file would.
    if (existing->GetOpenCount() == 0) {
      existing->Exclusive = exclusive;
      existing->Temporary = temporary;
      existing->Hidden = hidden;
      existing->ReadOnly = readOnly;
      result = existing->OpenFile();
      grantedReadOnly = existing->ReadOnly;
    } else {
      // Sharing needs both sides to agree: an exclusive holder blocks everyone, and an exclusive
      // request fails against any open handle.
      if (existing->Exclusive || exclusive) return kInUse;
      // The shared handle stays as it was opened: a read-only handle never becomes
      // writable, and a caller asking for read-only gets it on a writable handle.
      result = existing->OpenFile();
      grantedReadOnly = readOnly || existing->ReadOnly;
    }
    if (result < 0) return result;
    readOnly = grantedReadOnly;
    attributeReadOnly = existing->AttributeReadOnly;
    file = existing;
    return result;
  }
  // The contents of a memory file live in its registry entry, so there is nothing to open when the
  // entry is missing.
  if (inMemory) return kNotKnown;
  auto opened = NewFile(this, inMemory, path);
  opened->Exclusive = exclusive;
  opened->Temporary = temporary;
  opened->Hidden = hidden;
  opened->ReadOnly = readOnly;
  const int32_t result = opened->OpenFile();
  if (result < 0) return result;
  readOnly = opened->ReadOnly;
  attributeReadOnly = opened->AttributeReadOnly;
  file = opened.get();
  // index still holds the insert position from the failed search, because the section has not been
  // released since.
  registry.Files.insert(registry.Files.begin() + static_cast<std::ptrdiff_t>(index), std::move(opened));
  return result;
}

int32_t TDataEngine::CloseFile(TBaseFile* file, bool inMemory, int32_t handleId) {
  if (file == nullptr) return kNotKnown;
  TFileRegistry& registry = Registry(inMemory);
  std::lock_guard<platform::CriticalSection> guard(registry.Section);
  // Found by identity, so a stale pointer of a file that has left the registry is
  // never used.
  const auto it = std::find_if(registry.Files.begin(), registry.Files.end(),
                               [file](const std::unique_ptr<TBaseFile>& entry) { return entry.get() == file; });
  if (it == registry.Files.end()) return kNotKnown;
  const size_t index = static_cast<size_t>(it - registry.Files.begin());
  // An id that is not open on this file, for example one already closed, is refused here and
  // cannot lower the open count.
  if (file->GetOpenCount() == 0 || !file->HasHandle(handleId)) return kNotKnown;
  file->CloseFile(handleId);
  if (file->GetOpenCount() == 0) {
    // A temporary file of either kind is deleted with its last handle. DeleteFile comes before the
    // erase because the erase destroys the object.
    if (file->Temporary) {
      file->DeleteFile();
      registry.Files.erase(registry.Files.begin() + static_cast<std::ptrdiff_t>(index));
    } else if (!inMemory) {
      registry.Files.erase(registry.Files.begin() + static_cast<std::ptrdiff_t>(index));
    }
  }
  return 0;
}

// The new path is looked up first, and any registered file there refuses the rename, even one with
// no open handles. Since paths compare without regard to case, changing only the case of a
// registered name finds the file itself and is refused too.
int32_t TDataEngine::RenameFile(std::string_view path, bool inMemory, std::string_view newPath) {
  if (const int32_t refused = RefuseLongMemoryPath(inMemory, newPath)) return refused;
  TFileRegistry& registry = Registry(inMemory);
  std::lock_guard<platform::CriticalSection> guard(registry.Section);
  size_t index = 0;
  if (FindOpenFile(newPath, inMemory, index)) return kInUse;
  if (FindOpenFile(path, inMemory, index)) {
    TBaseFile* existing = registry.Files[index].get();
    if (existing->GetOpenCount() > 0) return kInUse;
    const int32_t result = existing->RenameFile(newPath);
    // On failure the entry has not been moved, so the list keeps its order.
    if (result < 0) return result;
    auto moved = std::move(registry.Files[index]);
    registry.Files.erase(registry.Files.begin() + static_cast<std::ptrdiff_t>(index));
    // The entry is taken out before the search, so the index found fits the shortened list.
    // Leaving it at its old place would break the sort order that FindOpenFile needs.
    FindOpenFile(moved->FileName, inMemory, index);
    registry.Files.insert(registry.Files.begin() + static_cast<std::ptrdiff_t>(index), std::move(moved));
    return result;
  }
  if (inMemory) return kNotKnown;
  // An unregistered disk file is renamed through a temporary object that never enters the list and
  // is freed on return.
  auto transient = NewFile(this, false, path);
  return transient->RenameFile(newPath);
}

int32_t TDataEngine::DeleteFile(std::string_view path, bool inMemory) {
  TFileRegistry& registry = Registry(inMemory);
  std::lock_guard<platform::CriticalSection> guard(registry.Section);
  size_t index = 0;
  if (FindOpenFile(path, inMemory, index)) {
    TBaseFile* existing = registry.Files[index].get();
    // Open files cannot be deleted. The entry is erased only after the file's own delete succeeds,
    // so a failed delete leaves it registered.
    if (existing->GetOpenCount() > 0) return kInUse;
    const int32_t result = existing->DeleteFile();
    if (result < 0) return result;
    registry.Files.erase(registry.Files.begin() + static_cast<std::ptrdiff_t>(index));
    return result;
  }
  if (inMemory) return kNotKnown;
  auto transient = NewFile(this, false, path);
  return transient->DeleteFile();
}

// Disk names come from the folder listing and need no section; memory names come from the
// registry, in its sorted order.
void TDataEngine::GetTableFileNames(bool inMemory, std::string_view mask, bool withExtension,
                                    std::vector<std::string>& names) {
  names.clear();
  if (!inMemory) {
    ListDiskFiles(names, mask, withExtension);
    return;
  }
  TFileRegistry& registry = Registry(true);
  std::lock_guard<platform::CriticalSection> guard(registry.Section);
  for (const auto& file : registry.Files) {
    // The mask is matched against the whole registered name including any folder, while the result
    // holds only the file name part.
    if (!MatchesPattern(file->FileName, mask)) continue;
    const std::string name = ExtractFileName(file->FileName);
    names.push_back(withExtension ? name : RemoveFileExt(name, ""));
  }
}

std::string TDataEngine::CreateTempFileName(std::string_view directory, std::string_view extension, bool inMemory) {
  const int64_t threadId = platform::ThreadID();
  // Uses up to five digits of the thread id, so different threads mostly start from different
  // names. Thread 1234567 gets the prefix 12345, and its first candidate ends in 123450 plus the
  // extension.
  const std::string prefix = std::to_string(threadId < 0 ? -threadId : threadId).substr(0, 5);
  const std::string folder = IncludeTrailingBackslash(directory);
  for (uint64_t n = 0;; ++n) {
    std::string candidate = folder + prefix + std::to_string(n) + std::string(extension);
    if (FileExists(candidate, inMemory)) continue;
    // A memory name is returned after the check alone; nothing is reserved for it.
    if (inMemory) return candidate;
    // Reserve the disk name: only the one creator of a new file gets it, whatever other
    // threads or processes share the folder.
    auto reserved = platform::RealFileSystem().Create(candidate, /*mustNotExist=*/true);
    // The empty file stays on disk after the close and is what keeps the name taken.
    if (reserved) {
      reserved->Close();
      return candidate;
    }
    // If the name was taken between the check and the create, the loop goes on to the next number.
    // Any other error would probably repeat for each number, so the loop ends.
    if (platform::LastOSError() != platform::kErrorAlreadyExists) return candidate;  // the create reports it
  }
}

// Made on first request and then reused. The mutex keeps two threads from each making a folder.
std::string TDataEngine::PrivateDirectory() {
  std::lock_guard<std::mutex> guard(private_directory_mutex_);
  if (private_directory_.empty()) private_directory_ = platform::MakePrivateTempDir(platform::TempDirectory(), "cairn");
  return private_directory_;
}

void TDataEngine::RemovePrivateDirectory() {
  std::lock_guard<std::mutex> guard(private_directory_mutex_);
  if (private_directory_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove(private_directory_, ignored);  // only when empty
  // The name is forgotten even if the folder was not empty and stayed on disk, so the next
  // PrivateDirectory call makes a new folder.
  private_directory_.clear();
}

// ---------------------------------------------------------------------------------------
// Copies

namespace {

// Ties a file and one of its handles to the stream interface of the copy routines. It owns
// neither, so both must stay open for as long as the stream is used.
class TBaseFileStream : public TCopyStream {
 public:
  TBaseFileStream(TBaseFile* file, int32_t handle) : file_(file), handle_(handle) {}
  int64_t Read(uint8_t* buffer, int32_t count) override { return file_->Read(handle_, buffer, count); }
  int64_t Write(const uint8_t* buffer, int32_t count) override { return file_->Write(handle_, buffer, count); }
  int64_t Seek(int32_t origin, int64_t offset) override { return file_->Seek(handle_, origin, offset); }

 private:
  TBaseFile* file_;
  int32_t handle_;
};

}  // namespace

namespace {

// Gathers the callbacks of a copy. The names are captured by value, but the engine by reference,
// so the services must not outlive it.
TCopyServices MakeCopyServices(TDataEngine& engine, std::string sourceName, std::string targetName,
                               std::string progressName, int32_t progressStep, TCopyProgressProc progress,
                               void* progressData) {
  TCopyServices services;
  services.Compress = [&engine](std::span<const uint8_t> input, int32_t level) {
    return engine.CompressBuffer(input, level);
  };
  services.Decompress = [&engine](std::span<const uint8_t> input) {
    // The limit is one slice, so a damaged or oversized block fails in decompression and cannot
    // grow without bound.
    return engine.DecompressBuffer(input, static_cast<size_t>(kCopySliceSize));
  };
  services.Raise = [&engine, sourceName, targetName](uint16_t code) {
    // A write error names the target file; every other code is reported against the source.
    engine.RaiseFileError(code, code == CAIRN_WRITEERR ? targetName : sourceName);
  };
  // Without a progress procedure the callback is left unset, so no null pointer is ever called.
  if (progress != nullptr) {
    services.Progress = [progress, progressData, progressName](int32_t percent) {
      progress(progressData, progressName, percent);
    };
  }
  services.ProgressStep = progressStep;
  return services;
}

// Closes a handle id this operation opened, also when the copy raises.
class THandleCloser {
 public:
  THandleCloser(TDataEngine& engine, TBaseFile* file, bool inMemory, int32_t handle)
      : engine_(engine), file_(file), in_memory_(inMemory), handle_(handle) {}
  // The result of CloseFile is ignored, since a destructor has no way to return it.
  ~THandleCloser() { engine_.CloseFile(file_, in_memory_, handle_); }
  // A copy would close the same handle id a second time.
  THandleCloser(const THandleCloser&) = delete;
  THandleCloser& operator=(const THandleCloser&) = delete;

 private:
  TDataEngine& engine_;
  TBaseFile* file_;
  bool in_memory_;
  int32_t handle_;
};

}  // namespace

// A target that cannot be created is returned as a negative code, while errors during the copy are
// raised through the services. The source section is held throughout, so the source's position
// cannot be moved by others who lock it.
int32_t TDataEngine::CopyToPath(TBaseFile* source, int32_t sourceHandle, std::string_view targetPath, bool inMemory,
                                int32_t compressionLevel, int32_t progressStep, TCopyProgressProc progress,
                                void* progressData) {
  std::lock_guard<platform::CriticalSection> sourceGuard(source->FileSection);
  TBaseFile* target = nullptr;
  const int32_t targetHandle = CreateFile(targetPath, inMemory, false, false, target);
  if (targetHandle < 0) return targetHandle;
  // Declared before targetGuard, so it is destroyed after it. CloseFile can free the target object
  // with its last handle, and the section inside must be unlocked before that.
  THandleCloser closer(*this, target, inMemory, targetHandle);
  std::lock_guard<platform::CriticalSection> targetGuard(target->FileSection);
  TBaseFileStream from(source, sourceHandle), to(target, targetHandle);
  WriteFileCopy(from, to, compressionLevel,
                MakeCopyServices(*this, source->FileName, target->FileName, std::string(targetPath), progressStep,
                                 progress, progressData));
  return 0;
}

int32_t TDataEngine::CopyFromPath(TBaseFile* target, int32_t targetHandle, std::string_view sourcePath, bool inMemory,
                                  int32_t progressStep, TCopyProgressProc progress, void* progressData) {
  std::lock_guard<platform::CriticalSection> targetGuard(target->FileSection);
  TBaseFile* source = nullptr;
  bool readOnly = true, attributeReadOnly = false;
  // Opened exclusively and read-only: a source that already has an open handle is refused, and
  // nobody else can open it through the registry during the copy.
  const int32_t sourceHandle = OpenFile(sourcePath, inMemory, false, false, true, readOnly, attributeReadOnly, source);
  if (sourceHandle < 0) return sourceHandle;
  THandleCloser closer(*this, source, inMemory, sourceHandle);
  std::lock_guard<platform::CriticalSection> sourceGuard(source->FileSection);
  TBaseFileStream from(source, sourceHandle), to(target, targetHandle);
  // The first seek returns the end position, which serves as the size; the second goes back so
  // that reading starts at the first byte.
  const int64_t size = from.Seek(2, 0);
  from.Seek(0, 0);
  ReadFileCopyToEnd(from, size, to,
                    MakeCopyServices(*this, source->FileName, target->FileName, std::string(sourcePath), progressStep,
                                     progress, progressData));
  return 0;
}

// Both handles belong to the caller and stay open. Copying starts wherever they stand, as nothing
// is rewound here.
int32_t TDataEngine::CopyToFile(TBaseFile* source, int32_t sourceHandle, TBaseFile* target, int32_t targetHandle,
                                int32_t compressionLevel, int32_t progressStep, TCopyProgressProc progress,
                                void* progressData) {
  std::lock_guard<platform::CriticalSection> sourceGuard(source->FileSection);
  std::lock_guard<platform::CriticalSection> targetGuard(target->FileSection);
  TBaseFileStream from(source, sourceHandle), to(target, targetHandle);
  WriteFileCopy(from, to, compressionLevel,
                MakeCopyServices(*this, source->FileName, target->FileName, target->FileName, progressStep, progress,
                                 progressData));
  return 0;
}

// Takes size from the caller because the copy may be only a part of the source; CopyFromPath
// measures the whole file instead.
int32_t TDataEngine::CopyFromFile(TBaseFile* target, int32_t targetHandle, TBaseFile* source, int32_t sourceHandle,
                                  int64_t size, int32_t progressStep, TCopyProgressProc progress, void* progressData) {
  std::lock_guard<platform::CriticalSection> sourceGuard(source->FileSection);
  std::lock_guard<platform::CriticalSection> targetGuard(target->FileSection);
  TBaseFileStream from(source, sourceHandle), to(target, targetHandle);
  ReadFileCopy(from, size, &to,
               MakeCopyServices(*this, source->FileName, target->FileName, source->FileName, progressStep, progress,
                                progressData));
  return 0;
}

int32_t TDataEngine::SkipFileContents(TBaseFile* source, int32_t sourceHandle, int64_t size) {
  std::lock_guard<platform::CriticalSection> sourceGuard(source->FileSection);
  TBaseFileStream from(source, sourceHandle);
  // No target stream and no progress procedure are passed, so the stored copy is read from the
  // source without being written anywhere. Errors are still raised with the source's name.
  ReadFileCopy(from, size, nullptr, MakeCopyServices(*this, source->FileName, {}, {}, 0, nullptr, nullptr));
  return 0;
}

}  // namespace cairn
