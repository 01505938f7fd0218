// The engine's open-file registry: one shared TBaseFile per path and kind, and the file copies.
//
// Disk files (TPhysicalFile) are in one list, the in-memory database's files (TMemoryFile) in
// another. Each list is sorted by path, compared after trimming blanks and without regard to
// case, and every operation holds its list's section from start to end, including the file
// operation it performs; no operation holds both sections.
//
// Ownership: the list owns each object through a std::shared_ptr, and hands out one counted
// FileHandle per open (use_handle.h). The list keeps the open count: it counts an open when it
// makes a handle and takes it back when the handle goes, under its section. When the count
// falls to 0 a temporary file is deleted and dropped, a disk file is dropped, and a memory file
// stays (with its contents) until it is deleted or the engine stops. A handle keeps its object
// alive after the list has dropped it (Stop), so a file is never used after it was freed and a
// closed file is never confused with a new one of the same address.
//
// Disk files live on one file system, the disk unless a test puts a fault-injecting one in its
// place (SetFileSystem) before any disk file is registered; the engine's other disk files (the
// lock file, journals, temporary names) go through the same one.
//
// Error convention: the registry never raises for what it is asked to open, create, rename or
// delete; those return 0 or a negative engine code: -11010 for a path it does not know (a memory
// file that is not registered), -11013 for a path in use (opened exclusively by someone, open
// while a rename, delete or re-creation is asked, or a rename onto a registered path), others
// from the file operations. The copies raise (engine errors 9217, 9218, 15001, 15002) and return
// a negative code only when the target cannot be created or the source cannot be opened.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/files/base_file.h"
#include "engine/core/values/use_handle.h"
#include "platform/os/file.h"

namespace cairn {

class EngineErrors;
class EngineServices;

// One counted open of a registered file.
using FileHandle = UseHandle<TBaseFile>;

// How a file is created or opened.
struct FileOpenOptions {
  bool in_memory = false;
  bool hidden = false;
  bool temporary = false;   // deleted with its last handle
  bool exclusive = false;   // open: nobody else may open the path meanwhile (a create always is)
  bool read_only = false;   // open: asked for
  bool owner_only = false;  // create: mode 0600 (files prepared under temporary names)
};

// What an open granted.
struct FileAccess {
  bool read_only = false;
  bool attribute_read_only = false;
};

// Progress of a file copy: (progress data, file name, percent).
using CopyProgressProc = void (*)(void* data, std::string_view fileName, int32_t percent);

// Progress reports of a copy: every `step` percent, through proc when set.
struct CopyProgress {
  int32_t step = 0;
  CopyProgressProc proc = nullptr;
  void* data = nullptr;
};

class FileRegistry {
 public:
  FileRegistry(EngineErrors& errors, EngineServices& services);
  ~FileRegistry();
  FileRegistry(const FileRegistry&) = delete;
  FileRegistry& operator=(const FileRegistry&) = delete;

  // The file system of disk files. Setting it is refused (false) while a disk file is registered.
  platform::FileSystem& FileSystem() const { return *file_system_; }
  bool SetFileSystem(platform::FileSystem& fileSystem);

  // Memory: registered. Disk: registered, or on the disk.
  bool FileExists(std::string_view path, bool inMemory);
  // Creates or empties the file (exclusive). On success file holds the new open.
  int32_t CreateFile(std::string_view path, const FileOpenOptions& options, FileHandle& file);
  // Opens the file, sharing one object per path. A shared open never makes a read-only file
  // writable: access.read_only comes back set when it was asked for or the shared file is
  // read-only.
  int32_t OpenFile(std::string_view path, const FileOpenOptions& options, FileHandle& file, FileAccess& access);
  int32_t RenameFile(std::string_view path, bool inMemory, std::string_view newPath);
  int32_t DeleteFile(std::string_view path, bool inMemory);
  // The file names that match the mask, with or without their extension.
  void GetTableFileNames(bool inMemory, std::string_view mask, bool withExtension, std::vector<std::string>& names);
  size_t RegisteredFileCount(bool inMemory) const;
  // Drops every registered file (memory files too); open handles keep their objects.
  void FreeRegisteredFiles();

  // ---- Copies (format in compressed_copy.h). Each copy reads and writes at offsets of its own;
  // it holds no lock of the files, whose users do not share a position.
  // A plain or compressed copy of the whole source into a new file at targetPath.
  int32_t CopyToPath(TBaseFile& source, std::string_view targetPath, bool inMemory, int32_t compressionLevel,
                     const CopyProgress& progress);
  // Fills the target from 0 with a file written by CopyToPath and cuts it after what was written.
  int32_t CopyFromPath(TBaseFile& target, std::string_view sourcePath, bool inMemory, const CopyProgress& progress);
  // A copy of the whole source into the target at targetOffset; returns the target offset after it.
  int64_t CopyToFile(TBaseFile& source, TBaseFile& target, int64_t targetOffset, int32_t compressionLevel,
                     const CopyProgress& progress);
  // The copy of size content bytes that starts at sourceOffset, into the target from 0 (cut
  // after it); returns the source offset after the copy.
  int64_t CopyFromFile(TBaseFile& target, TBaseFile& source, int64_t sourceOffset, int64_t size,
                       const CopyProgress& progress);
  // Reads past such a copy without writing; returns the source offset after it.
  int64_t SkipFileContents(TBaseFile& source, int64_t sourceOffset, int64_t size);

 private:
  class FileList;

  FileList& List(bool inMemory) const;

  EngineErrors& errors_;
  EngineServices& services_;
  platform::FileSystem* file_system_;
  std::unique_ptr<FileList> disk_files_;
  std::unique_ptr<FileList> memory_files_;
};

}  // namespace cairn
