/*
 * Keeps the engine's files as shared objects in two sorted vectors, one for disk and one for
 * memory, and runs copies between them. An open, create, rename or delete picks a list, locks its
 * mutex, searches it, performs the file operation and changes the vector only if that operation
 * succeeded. Opens and creates return a handle; when it goes, control comes back into the list,
 * which locks the same mutex again. The copies wrap files in streams with positions of their own
 * and pass them, with callbacks for compression, errors and progress, to the copy routines,
 * holding no mutex while data moves.
 */
#include "engine/core/engine/file_registry.h"

#include <algorithm>

#include "engine/core/engine/compressed_copy.h"
#include "engine/core/engine/engine_errors.h"
#include "engine/core/engine/engine_services.h"
#include "engine/core/files/memory_file.h"
#include "engine/core/files/os_layer.h"
#include "engine/core/files/physical_file.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/engine_utils.h"
#include "engine/core/values/engine_utils_path.h"
#include "engine/core/values/locale_compare.h"
#include "engine/core/values/str_like.h"
#include "platform/os/os_error.h"

namespace cairn {

namespace {

// Engine codes are negated so that one int32_t carries both outcomes: callers test for a result
// below 0.
constexpr int32_t kNotKnown = -static_cast<int32_t>(CAIRN_OSENOENT);  // -11010
constexpr int32_t kInUse = -static_cast<int32_t>(CAIRN_OSEACCES);     // -11013

// This order decides both where an entry sits and whether two paths are the same file, so "
// CUSTOMER.DAT " finds "Customer.dat". Sorting or searching by any other comparison would break
// the binary search.
int ComparePaths(std::string_view a, std::string_view b) { return CompareShortText(TrimText(a), TrimText(b)); }

// Memory files never reach the file layer, which refuses paths it would have to cut; the
// registry refuses them the same way.
int32_t RefuseLongMemoryPath(bool inMemory, std::string_view path) {
  // The length is taken before trimming, and a path of exactly kMaxPathLength still passes. Disk
  // paths get 0 here, whatever their length.
  if (!inMemory || path.size() <= platform::kMaxPathLength) return 0;
  platform::SetLastOSError(platform::kErrorFilenameTooLong);
  SetPendingOSError(static_cast<int32_t>(platform::kErrorFilenameTooLong));
  return -static_cast<int32_t>(OSErrorToEngineCode(platform::kErrorFilenameTooLong));
}

}  // namespace

// One kind's list and the owner of its files' open counts.
class FileRegistry::FileList : public UseOwner<TBaseFile> {
 public:
  FileList(bool inMemory, platform::FileSystem*& fileSystem) : in_memory(inMemory), file_system(fileSystem) {}

  // Binary search: the index of the path, or where it belongs. The caller holds the section.
  bool Find(std::string_view path, size_t& index) const {
    // The range is half open. With a, c, e and the path d: middle 1 is c, so low becomes 2; middle
    // 2 is e, so high becomes 2; the loop ends and index 2 is where d belongs, before e.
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

  // The new object is not in the list. Callers insert it after its file operation has succeeded,
  // or use it once and let it go, as rename and delete do for unregistered disk files.
  std::shared_ptr<TBaseFile> NewFile(std::string_view path) const {
    if (in_memory) return std::make_shared<TMemoryFile>(std::string(path));
    return std::make_shared<TPhysicalFile>(std::string(path), *file_system);
  }

  // A handle of the open the file has just counted. The caller holds the section.
  FileHandle Use(std::shared_ptr<TBaseFile> file) { return MakeHandle(std::move(file)); }

  const bool in_memory;
  // A reference to the registry's pointer, not a copy of it, so NewFile follows SetFileSystem
  // without the list being told.
  platform::FileSystem*& file_system;  // the registry's
  // Guards the vector and also the open counts and flags of the objects in it, which opens,
  // creates and releases change while holding it.
  mutable std::mutex section;
  std::vector<std::shared_ptr<TBaseFile>> files;  // sorted by path, trimmed, ignoring case

 private:
  // Locks the section itself, and std::mutex cannot be locked twice by one thread. A filled handle
  // of this list must therefore never be reset or overwritten while the section is held.
  void ReleaseUse(const std::shared_ptr<TBaseFile>& file, const NoUseData&, const NoUseData&) noexcept override {
    std::lock_guard<std::mutex> guard(section);
    file->CloseFile();
    if (file->GetOpenCount() > 0) return;
    // Found by identity: an object this list has already dropped (Stop) is not confused with a
    // newer object of the same path.
    const auto it = std::find(files.begin(), files.end(), file);
    // A dropped object has had its CloseFile above and gets nothing more: the branch for temporary
    // files is not reached.
    if (it == files.end()) return;
    if (file->Temporary) {
      // The result is not looked at, since a release has no caller to report to; the entry leaves
      // the list either way.
      file->DeleteFile();
      files.erase(it);
    } else if (!in_memory) {
      files.erase(it);
    }
  }
};

// The lists bind to file_system_, which is declared before them in the class, so it is set before
// they are built and outlives them.
FileRegistry::FileRegistry(EngineErrors& errors, EngineServices& services)
    : errors_(errors),
      services_(services),
      file_system_(&platform::RealFileSystem()),
      disk_files_(std::make_unique<FileList>(false, file_system_)),
      memory_files_(std::make_unique<FileList>(true, file_system_)) {}

// Defined here because FileList is incomplete in the header, and std::unique_ptr needs the
// complete type to delete it.
FileRegistry::~FileRegistry() = default;

// Takes the disk section because OpenFile, CreateFile and the others read the pointer through
// NewFile under it. Only the address is kept, so the file system must live until another one is
// set or the registry is gone.
bool FileRegistry::SetFileSystem(platform::FileSystem& fileSystem) {
  std::lock_guard<std::mutex> guard(disk_files_->section);
  if (!disk_files_->files.empty()) return false;
  file_system_ = &fileSystem;
  return true;
}

FileRegistry::FileList& FileRegistry::List(bool inMemory) const { return inMemory ? *memory_files_ : *disk_files_; }

// Objects without a handle are destroyed here; the others live on until their last handle goes,
// and ReleaseUse then finds no entry to erase. The sections are taken one after the other.
void FileRegistry::FreeRegisteredFiles() {
  for (bool inMemory : {false, true}) {
    FileList& list = List(inMemory);
    std::lock_guard<std::mutex> guard(list.section);
    while (!list.files.empty()) list.files.pop_back();
  }
}

size_t FileRegistry::RegisteredFileCount(bool inMemory) const {
  FileList& list = List(inMemory);
  std::lock_guard<std::mutex> guard(list.section);
  return list.files.size();
}

// A registered path is answered without asking the disk. For memory files a closed one counts too,
// because it stays in its list.
bool FileRegistry::FileExists(std::string_view path, bool inMemory) {
  FileList& list = List(inMemory);
  std::lock_guard<std::mutex> guard(list.section);
  size_t index = 0;
  if (list.Find(path, index)) return true;
  return !inMemory && DiskFileExists(path);
}

int32_t FileRegistry::CreateFile(std::string_view path, const FileOpenOptions& options, FileHandle& file) {
  // Must come before the lock: if the caller's handle still holds a file of this list, resetting
  // it runs ReleaseUse, which takes the same section. It also leaves the handle empty on every
  // failure.
  file.Reset();
  if (const int32_t refused = RefuseLongMemoryPath(options.in_memory, path)) return refused;
  FileList& list = List(options.in_memory);
  std::lock_guard<std::mutex> guard(list.section);
  size_t index = 0;
  std::shared_ptr<TBaseFile> target;
  const bool registered = list.Find(path, index);
  if (registered) {
    target = list.files[index];
    // A registered file with no opens is normally a closed memory file; its object is reused
    // rather than replaced.
    if (target->GetOpenCount() > 0) return kInUse;
  } else {
    target = list.NewFile(path);
  }
  // Every flag is set anew because a reused object still has those of its last use. A memory file
  // last opened read-only, for example, becomes writable again here.
  target->Exclusive = true;
  target->Temporary = options.temporary;
  target->Hidden = options.hidden;
  target->OwnerOnly = options.owner_only;
  target->ReadOnly = false;
  const int32_t result = target->CreateFile();
  if (result < 0) return result;
  // The index from Find is still right because the section has been held since. The vector copies
  // the pointer here, so this must precede the move into the handle below.
  if (!registered) list.files.insert(list.files.begin() + static_cast<std::ptrdiff_t>(index), target);
  file = list.Use(std::move(target));
  return 0;
}

int32_t FileRegistry::OpenFile(std::string_view path, const FileOpenOptions& options, FileHandle& file,
                               FileAccess& access) {
  file.Reset();
  FileList& list = List(options.in_memory);
  std::lock_guard<std::mutex> guard(list.section);
  size_t index = 0;
  std::shared_ptr<TBaseFile> target;
  const bool registered = list.Find(path, index);
  bool grantedReadOnly = false;
  if (registered && list.files[index]->GetOpenCount() > 0) {
    target = list.files[index];
    // Exclusiveness works both ways: an exclusive holder keeps everyone out, and a request for
    // exclusive use fails while anyone has the file open. Of the other options this branch reads
    // only read_only; temporary and hidden stay as the first open set them.
    if (target->Exclusive || options.exclusive) return kInUse;
    // The shared file stays as it was opened: a read-only file never becomes writable, and a
    // caller asking for read-only gets it on a writable file.
    const int32_t result = target->OpenFile();
    if (result < 0) return result;
    grantedReadOnly = options.read_only || target->ReadOnly;
  } else {
    // A memory file exists only through its list entry, so there is nowhere else to look. An
    // unregistered disk path is left for its OpenFile to judge.
    if (!registered && options.in_memory) return kNotKnown;
    target = registered ? list.files[index] : list.NewFile(path);
    target->Exclusive = options.exclusive;
    target->Temporary = options.temporary;
    target->Hidden = options.hidden;
    target->ReadOnly = options.read_only;
    const int32_t result = target->OpenFile();
    if (result < 0) return result;
    grantedReadOnly = target->ReadOnly;
    if (!registered) list.files.insert(list.files.begin() + static_cast<std::ptrdiff_t>(index), target);
  }
  // Written only on success; after an error code the caller's access still holds its earlier
  // values.
  access = FileAccess{.read_only = grantedReadOnly, .attribute_read_only = target->AttributeReadOnly};
  file = list.Use(std::move(target));
  return 0;
}

int32_t FileRegistry::RenameFile(std::string_view path, bool inMemory, std::string_view newPath) {
  if (const int32_t refused = RefuseLongMemoryPath(inMemory, newPath)) return refused;
  FileList& list = List(inMemory);
  std::lock_guard<std::mutex> guard(list.section);
  size_t index = 0;
  // The new path is checked first, so renaming a registered file to its own name in other case is
  // refused as well: the search finds the file itself.
  if (list.Find(newPath, index)) return kInUse;
  if (list.Find(path, index)) {
    std::shared_ptr<TBaseFile> existing = list.files[index];
    if (existing->GetOpenCount() > 0) return kInUse;
    const int32_t result = existing->RenameFile(newPath);
    if (result < 0) return result;
    // The old slot is seldom the right one for the new name, so the entry is taken out and its
    // place searched again. With a, b, d and a renamed to c, erasing leaves b, d, Find gives 1,
    // and the list becomes b, c, d. The local pointer keeps the object alive in between.
    list.files.erase(list.files.begin() + static_cast<std::ptrdiff_t>(index));
    list.Find(existing->FileName, index);
    list.files.insert(list.files.begin() + static_cast<std::ptrdiff_t>(index), std::move(existing));
    return result;
  }
  if (inMemory) return kNotKnown;
  return list.NewFile(path)->RenameFile(newPath);
}

int32_t FileRegistry::DeleteFile(std::string_view path, bool inMemory) {
  FileList& list = List(inMemory);
  std::lock_guard<std::mutex> guard(list.section);
  size_t index = 0;
  if (list.Find(path, index)) {
    TBaseFile& existing = *list.files[index];
    if (existing.GetOpenCount() > 0) return kInUse;
    const int32_t result = existing.DeleteFile();
    if (result < 0) return result;
    // Ends the life of the reference above unless something else owns the object, so nothing may
    // use existing after this.
    list.files.erase(list.files.begin() + static_cast<std::ptrdiff_t>(index));
    return result;
  }
  if (inMemory) return kNotKnown;
  return list.NewFile(path)->DeleteFile();
}

void FileRegistry::GetTableFileNames(bool inMemory, std::string_view mask, bool withExtension,
                                     std::vector<std::string>& names) {
  names.clear();
  if (!inMemory) {
    ListDiskFiles(names, mask, withExtension);
    return;
  }
  FileList& list = List(true);
  std::lock_guard<std::mutex> guard(list.section);
  for (const auto& file : list.files) {
    if (!MatchesPattern(file->FileName, mask)) continue;
    const std::string name = ExtractFileName(file->FileName);
    names.push_back(withExtension ? name : RemoveFileExt(name, ""));
  }
}

// ---------------------------------------------------------------------------------------
// Copies

namespace {

// A sequential reader or writer over a registered file, with a position of its own.
class BaseFileStream : public CopyStream {
 public:
  BaseFileStream(TBaseFile& file, int64_t position) : file_(file), position_(position) {}
  int64_t Read(uint8_t* buffer, int32_t count) override { return Advance(file_.ReadAt(position_, buffer, count)); }
  int64_t Write(const uint8_t* buffer, int32_t count) override {
    return Advance(file_.WriteAt(position_, buffer, count));
  }
  // Origin 0 counts from the start, 1 from the current position, anything else from the end. From
  // position 100, origin 1 and offset -20 give 80. A negative size is returned as the error and
  // the position stays.
  int64_t Seek(int32_t origin, int64_t offset) override {
    const int64_t base = origin == 0 ? 0 : origin == 1 ? position_ : file_.Size();
    if (base < 0) return base;
    position_ = base + offset;
    return position_;
  }
  bool TruncateHere() override { return file_.Truncate(position_) == 0; }
  int64_t Position() const { return position_; }

 private:
  // Only bytes really moved advance the position; 0 and negative error results pass through
  // unchanged for the copy routine to see.
  int64_t Advance(int32_t moved) {
    if (moved > 0) position_ += moved;
    return moved;
  }

  TBaseFile& file_;
  int64_t position_;
};

// The names are captured by value, so the callbacks do not depend on the caller's strings; errors
// and services are captured by reference and must outlive the copy.
CopyServices MakeCopyServices(EngineErrors& errors, EngineServices& services, std::string sourceName,
                              std::string targetName, std::string progressName, const CopyProgress& progress) {
  CopyServices copy;
  copy.Compress = [&services](std::span<const uint8_t> input, int32_t level) {
    return services.CompressBuffer(input, level);
  };
  copy.Decompress = [&services](std::span<const uint8_t> input) {
    return services.DecompressBuffer(input, static_cast<size_t>(kCopySliceSize));
  };
  // Only a write error is the target's fault; every other code, a failed decompression included,
  // names the source.
  copy.Raise = [&errors, sourceName, targetName](uint16_t code) {
    errors.RaiseFileError(code, code == CAIRN_WRITEERR ? targetName : sourceName);
  };
  if (progress.proc != nullptr) {
    copy.Progress = [proc = progress.proc, data = progress.data, progressName](int32_t percent) {
      proc(data, progressName, percent);
    };
  }
  copy.ProgressStep = progress.step;
  return copy;
}

}  // namespace

int32_t FileRegistry::CopyToPath(TBaseFile& source, std::string_view targetPath, bool inMemory,
                                 int32_t compressionLevel, const CopyProgress& progress) {
  FileHandle target;
  // The target handle is local, so its exclusive open is given back on return and also when the
  // copy raises.
  const int32_t created = CreateFile(targetPath, {.in_memory = inMemory}, target);
  if (created < 0) return created;
  BaseFileStream from(source, 0), to(*target, 0);
  WriteFileCopy(
      from, to, compressionLevel,
      MakeCopyServices(errors_, services_, source.FileName, target->FileName, std::string(targetPath), progress));
  return 0;
}

// The copy is opened exclusively, so nobody can open it through the registry while it is read; it
// also means that a path already open gives -11013.
int32_t FileRegistry::CopyFromPath(TBaseFile& target, std::string_view sourcePath, bool inMemory,
                                   const CopyProgress& progress) {
  FileHandle source;
  FileAccess access;
  const int32_t opened =
      OpenFile(sourcePath, {.in_memory = inMemory, .exclusive = true, .read_only = true}, source, access);
  if (opened < 0) return opened;
  BaseFileStream from(*source, 0), to(target, 0);
  ReadFileCopyToEnd(
      from, source->Size(), to,
      MakeCopyServices(errors_, services_, source->FileName, target.FileName, std::string(sourcePath), progress));
  return 0;
}

int64_t FileRegistry::CopyToFile(TBaseFile& source, TBaseFile& target, int64_t targetOffset, int32_t compressionLevel,
                                 const CopyProgress& progress) {
  BaseFileStream from(source, 0), to(target, targetOffset);
  WriteFileCopy(from, to, compressionLevel,
                MakeCopyServices(errors_, services_, source.FileName, target.FileName, target.FileName, progress));
  // The position is absolute: targetOffset plus the bytes written, so the next copy can be placed
  // right there.
  return to.Position();
}

// The size counts content bytes, not the bytes stored in the source. A compressed copy takes up a
// different length, so its end is known only from where the reading stopped.
int64_t FileRegistry::CopyFromFile(TBaseFile& target, TBaseFile& source, int64_t sourceOffset, int64_t size,
                                   const CopyProgress& progress) {
  BaseFileStream from(source, sourceOffset), to(target, 0);
  ReadFileCopy(from, size, &to,
               MakeCopyServices(errors_, services_, source.FileName, target.FileName, source.FileName, progress));
  return from.Position();
}

int64_t FileRegistry::SkipFileContents(TBaseFile& source, int64_t sourceOffset, int64_t size) {
  BaseFileStream from(source, sourceOffset);
  // With a null target the copy is read but nothing is written, which is why the target name and
  // the progress are empty.
  ReadFileCopy(from, size, nullptr, MakeCopyServices(errors_, services_, source.FileName, {}, {}, {}));
  return from.Position();
}

}  // namespace cairn
