// One interface for every file the engine touches, so tests can replace it.
//
// A File is an open file description without a position of its own: every read
// and write names its offset (ReadAt/WriteAt), so any number of users can share
// one description without a seek in between. Failures return -1 or false and leave a Windows
// error number in LastOSError (os_error.h). Byte-range locks and share modes
// follow Windows rules (byte_range_lock.h, share_mode.h).
//
// FileSystem opens and creates files and changes directory entries (delete,
// rename, folder sync); RealFileSystem() is the disk, and FaultyFileSystem wraps
// another file system to fail, short-read, "crash" or stop at a chosen call.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/os/byte_range_lock.h"
#include "platform/os/read_batch.h"

namespace platform {

// The most one plain write hands the system at once (File::WriteAt on the disk). The page cache
// keeps a file in blocks of memory as large as the writes that filled them (on Linux up to 2 MiB),
// and on ext4 every later write into such a block, however small, walks each 4 KiB part of it.
constexpr int64_t kWritePiece = 16 << 10;

// How a gathered write goes to the system.
struct GatherOptions {
  // The bytes of the file below this offset go in calls of at most kWritePiece bytes that end
  // there: a part the caller rewrites later in small writes (a journal's header, zeroed where it
  // ends) stays in small page-cache blocks. The rest goes in calls as large as the system takes.
  int64_t small_below = 0;
};

// A range of a file mapped into memory and shared with every process that maps it: a store there
// is seen by the others at once, with no system call. Unmapped when destroyed. A file may never
// be cut shorter than a mapped range while it is mapped: touching a page past the end of the file
// ends the process.
class SharedView {
 public:
  SharedView(void* address, size_t length) : address_(address), length_(length) {}
  ~SharedView();
  SharedView(const SharedView&) = delete;
  SharedView& operator=(const SharedView&) = delete;

  uint8_t* Bytes() const { return static_cast<uint8_t*>(address_); }
  size_t Length() const { return length_; }

 private:
  void* address_;
  size_t length_;
};

class File {
 public:
  virtual ~File() = default;

  // Moves up to count bytes; returns the number moved (short at end of file) or -1.
  virtual int64_t ReadAt(int64_t offset, void* buffer, int64_t count) = 0;
  virtual int64_t WriteAt(int64_t offset, const void* buffer, int64_t count) = 0;
  // Writes the pieces one after the other from offset, as one write of their joined bytes: returns
  // the bytes moved or -1. The base joins them and calls WriteAt; the disk writes them from where
  // they lie, in calls as options say.
  virtual int64_t WriteGatherAt(int64_t offset, std::span<const std::span<const uint8_t>> pieces,
                                const GatherOptions& options = {});
  // Reads every piece as ReadAt would (short only at the end of the file); false, with the error
  // set, when one fails. The base reads them one after another; the disk hands a batch to the
  // system in one call where it can (read_batch.h).
  virtual bool ReadPiecesAt(std::span<ReadPiece> pieces);
  // Writes every piece as WriteAt would; false, with the error set, when one fails (which of the
  // others are on the file is then unknown). Pieces must not overlap in the file. The base writes
  // them one after another; the disk hands a batch to the system in one call where it can.
  virtual bool WritePiecesAt(std::span<const WritePiece> pieces);
  // Writes pieces to this file and otherPieces to other, each as WritePiecesAt would; false, with
  // the error set, when one fails (what either file holds of its pieces is then unknown). The base
  // writes this file's batch, then the other's; two disk files go to the system as one batch.
  virtual bool WritePiecesWith(std::span<const WritePiece> pieces, File& other,
                               std::span<const WritePiece> otherPieces);
  // The length of the file, or -1.
  virtual int64_t Size() = 0;
  virtual bool Truncate(int64_t size) = 0;
  // Makes everything written so far durable.
  virtual bool Sync() = 0;
  // Exclusive, non-blocking. Fails (kErrorSharingViolation) when the range
  // overlaps any lock held on the file by anyone, including this handle.
  virtual bool LockRegion(int64_t offset, int64_t length) = 0;
  // Releases exactly a range this handle locked (kErrorNotLocked otherwise).
  virtual bool UnlockRegion(int64_t offset, int64_t length) = 0;
  // Releases ranges this handle locked, each as UnlockRegion would; false at the first that fails.
  // The base releases them one by one; the disk releases them together where it can
  // (UnlockByteRanges).
  virtual bool UnlockRegions(std::span<const ByteRange> ranges);
  // Releases locks and the descriptor; later calls fail with kErrorInvalidHandle.
  virtual bool Close() = 0;
  virtual const std::string& Path() const = 0;
  // [offset, offset + length) mapped for reading and writing, shared (SharedView); offset a
  // multiple of the system's page size, and the file at least offset + length long. Null, with the
  // error set, where the file kind or the system cannot (the base: kErrorNotSupported).
  virtual std::unique_ptr<SharedView> MapShared(int64_t offset, int64_t length);
};

enum class OpenAccess { kReadOnly, kReadWrite };
enum class ShareAccess { kShared, kExclusive };

// How Create makes a file.
struct CreateOptions {
  bool must_not_exist = false;  // refuse an existing file (kErrorAlreadyExists)
  bool owner_only = false;      // mode 0600 (journals, temporary files); else 0666 less the umask
};

// Whether a rename may replace an existing target.
enum class RenameMode { kNoReplace, kReplace };

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Opens an existing file. kExclusive fails while anyone else has the file
  // open, and keeps others out until closed; kShared fails while someone has it
  // open exclusively. Returns null and sets LastOSError on failure.
  virtual std::unique_ptr<File> Open(const std::string& path, OpenAccess access, ShareAccess share) = 0;
  // Creates the file, or empties an existing one that nobody else has open
  // (never while another has it open). The new handle is exclusive and read-write.
  // A symbolic link at path is never followed.
  virtual std::unique_ptr<File> Create(const std::string& path, const CreateOptions& options) = 0;

  // ---- Directory entries (the rules of directory.h). False and LastOSError on failure.
  // Refused while anyone has the file open, and for a file with the read-only attribute.
  virtual bool Delete(const std::string& path) = 0;
  // Removes the name of a file the caller holds open itself (exclusively, so nobody else does);
  // the open handle stays usable until it is closed.
  virtual bool Unlink(const std::string& path) = 0;
  // Refused while anyone has the source (or, replacing, the target) open. kReplace swaps the
  // target atomically: a reader of the path sees the old file or the new one, never neither.
  virtual bool Rename(const std::string& oldPath, const std::string& newPath, RenameMode mode) = 0;
  // Makes the creates, renames and deletes in a folder durable.
  virtual bool SyncDirectory(const std::string& directory) = 0;
};

FileSystem& RealFileSystem();

// ---- Fault injection for tests.

enum class FaultKind {
  kNone,
  kFail,       // the chosen call fails (-1/false, error kErrorIoDevice) and changes nothing
  kShortRead,  // the chosen call, a read, returns half the bytes asked for (at least one fewer)
  kCrash,      // at the chosen call every unsynced write of every file is dropped and
               // that call and all later ones fail, as if the machine had stopped
  kStop,       // the chosen call and all later ones fail, and nothing written is lost, as when
               // the process is killed (the kernel keeps what it was given)
  kKill,       // the process kills itself (SIGKILL) at the chosen call, before the call runs: a
               // test's child process ends there, and nothing of it runs after
};

// Which calls an armed injector counts (and may fault).
enum class FaultCalls {
  kAll,
  kChanges,  // only calls that change a file or make it durable: writes, truncations, syncs,
             // creates, deletes, renames and folder syncs; the others pass uncounted
};

// Bytes a write replaced, kept until the file is synced.
struct FaultUndo {
  int64_t offset;
  std::vector<uint8_t> old_bytes;
};

// Counts the calls made through one FaultyFileSystem (1-based): every call of its
// files, and its own opens, creates, deletes, renames and folder syncs; fires one
// fault at the chosen call.
//
// A crash drops the unsynced writes of files closed before it too: a file hands
// what it would have to undo to the injector when it goes. (Directory entries are
// not modelled: a create, rename or delete that ran stays.)
class FaultInjector {
 public:
  void Arm(FaultKind kind, int64_t atCall, FaultCalls calls = FaultCalls::kAll);
  void Disarm();
  int64_t Calls() const;
  bool Crashed() const;

 private:
  friend class FaultyFile;
  friend class FaultyFileSystem;
  // What a closed file had not synced: the bytes its writes replaced, oldest first, and its
  // length at the last sync. Follows the path through renames; forgotten when the path is
  // deleted, replaced or created anew.
  struct ClosedFile {
    std::string path;
    FileSystem* file_system;
    std::vector<FaultUndo> undo;
    int64_t synced_size;
  };

  // Counts one call (a change or not); returns the fault it must show (kNone for most). After a
  // crash or a stop every call fails, counted or not.
  FaultKind Next(bool change);
  void Register(class FaultyFile* file);
  void Unregister(class FaultyFile* file, ClosedFile closed);
  // Puts back what every closed file had not synced. The caller holds mutex_.
  void DropClosedUnsynced();
  // The directory operations that ran: closed files follow them.
  void Forget(const std::string& path);
  void Moved(const std::string& oldPath, const std::string& newPath);

  mutable std::mutex mutex_;
  FaultKind kind_ = FaultKind::kNone;
  FaultCalls counted_ = FaultCalls::kAll;
  int64_t at_call_ = 0;
  int64_t calls_ = 0;
  bool crashed_ = false;
  bool stopped_ = false;
  std::vector<class FaultyFile*> files_;
  std::vector<ClosedFile> closed_;
};

// Wraps a file of another file system. Writes go through at once, but the file
// remembers what they replaced since the last Sync, so a crash can put back the
// bytes and the length the file had at its last Sync.
class FaultyFile : public File {
 public:
  // innerFileSystem: where inner was opened; a crash after the close reopens the path there.
  FaultyFile(std::unique_ptr<File> inner, FaultInjector& injector, FileSystem& innerFileSystem);
  ~FaultyFile() override;

  int64_t ReadAt(int64_t offset, void* buffer, int64_t count) override;
  int64_t WriteAt(int64_t offset, const void* buffer, int64_t count) override;
  int64_t WriteGatherAt(int64_t offset, std::span<const std::span<const uint8_t>> pieces,
                        const GatherOptions& options = {}) override;
  int64_t Size() override;
  bool Truncate(int64_t size) override;
  bool Sync() override;
  bool LockRegion(int64_t offset, int64_t length) override;
  bool UnlockRegion(int64_t offset, int64_t length) override;
  bool Close() override;
  const std::string& Path() const override { return inner_->Path(); }
  // The inner file's mapping, neither counted nor faulted, nor the stores through it (nor undone).
  std::unique_ptr<SharedView> MapShared(int64_t offset, int64_t length) override;

 private:
  friend class FaultInjector;
  // False when the call must fail (fault or crashed); sets the error.
  bool Admit(FaultKind& fault, bool change);
  bool Remember(int64_t offset, int64_t count);
  void DropUnsynced();  // called by the injector when the crash fires

  std::unique_ptr<File> inner_;
  FaultInjector& injector_;
  FileSystem& inner_file_system_;
  std::string path_;  // kept past the close, for the injector
  // Guards the undo list and the synced size: a write and the bytes it remembers stay one step
  // when several users write through the file at once (the file itself has no position to share).
  // Taken after the injector's lock is released, and inside it only by DropUnsynced.
  std::mutex undo_mutex_;
  std::vector<FaultUndo> undo_;
  int64_t synced_size_ = -1;  // -1 until the first change after a sync
};

class FaultyFileSystem : public FileSystem {
 public:
  FaultyFileSystem(FileSystem& inner, FaultInjector& injector) : inner_(inner), injector_(injector) {}
  // Opening, creating and the directory operations count as calls too.
  std::unique_ptr<File> Open(const std::string& path, OpenAccess access, ShareAccess share) override;
  std::unique_ptr<File> Create(const std::string& path, const CreateOptions& options) override;
  bool Delete(const std::string& path) override;
  bool Unlink(const std::string& path) override;
  bool Rename(const std::string& oldPath, const std::string& newPath, RenameMode mode) override;
  bool SyncDirectory(const std::string& directory) override;

 private:
  // False (kErrorIoDevice) when the injector fails this call.
  bool Admit(bool change);

  FileSystem& inner_;
  FaultInjector& injector_;
};

}  // namespace platform
