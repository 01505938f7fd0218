// One interface for every file the engine touches, so tests can replace it.
//
// A File is an open file description without a position of its own: every read
// and write names its offset (ReadAt/WriteAt), so any number of users can share
// one description without a seek in between. Failures return -1 or false and leave a Windows
// error number in LastOSError (os_error.h). Byte-range locks and share modes
// follow Windows rules (byte_range_lock.h, share_mode.h).
//
// FileSystem opens and creates files; RealFileSystem() is the disk, and
// FaultyFileSystem wraps another file system to fail, short-read or "crash" at
// a chosen call.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

class File {
 public:
  virtual ~File() = default;

  // Moves up to count bytes; returns the number moved (short at end of file) or -1.
  virtual int64_t ReadAt(int64_t offset, void* buffer, int64_t count) = 0;
  virtual int64_t WriteAt(int64_t offset, const void* buffer, int64_t count) = 0;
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
  // Releases locks and the descriptor; later calls fail with kErrorInvalidHandle.
  virtual bool Close() = 0;
  virtual const std::string& Path() const = 0;
};

enum class OpenAccess { kReadOnly, kReadWrite };
enum class ShareAccess { kShared, kExclusive };

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Opens an existing file. kExclusive fails while anyone else has the file
  // open, and keeps others out until closed; kShared fails while someone has it
  // open exclusively. Returns null and sets LastOSError on failure.
  virtual std::unique_ptr<File> Open(const std::string& path, OpenAccess access, ShareAccess share) = 0;
  // Creates the file, or empties an existing one that nobody else has open
  // (never while another has it open). The new handle is exclusive and read-write.
  // With mustNotExist an existing file is refused (kErrorAlreadyExists).
  virtual std::unique_ptr<File> Create(const std::string& path, bool mustNotExist) = 0;
};

FileSystem& RealFileSystem();

// ---- Fault injection for tests.

enum class FaultKind {
  kNone,
  kFail,       // the chosen call fails (-1/false, error kErrorIoDevice) and changes nothing
  kShortRead,  // the chosen call, a read, returns half the bytes asked for (at least one fewer)
  kCrash,      // at the chosen call every unsynced write of every file is dropped and
               // that call and all later ones fail, as if the machine had stopped
};

// Counts the calls of every file made by one FaultyFileSystem (1-based) and
// fires one fault at the chosen call.
class FaultInjector {
 public:
  void Arm(FaultKind kind, int64_t atCall);
  void Disarm();
  int64_t Calls() const;
  bool Crashed() const;

 private:
  friend class FaultyFile;
  friend class FaultyFileSystem;
  // Counts one call; returns the fault it must show (kNone for most).
  FaultKind Next();
  void Register(class FaultyFile* file);
  void Unregister(class FaultyFile* file);

  mutable std::mutex mutex_;
  FaultKind kind_ = FaultKind::kNone;
  int64_t at_call_ = 0;
  int64_t calls_ = 0;
  bool crashed_ = false;
  std::vector<class FaultyFile*> files_;
};

// Wraps a file of another file system. Writes go through at once, but the file
// remembers what they replaced since the last Sync, so a crash can put back the
// bytes and the length the file had at its last Sync.
class FaultyFile : public File {
 public:
  FaultyFile(std::unique_ptr<File> inner, FaultInjector& injector);
  ~FaultyFile() override;

  int64_t ReadAt(int64_t offset, void* buffer, int64_t count) override;
  int64_t WriteAt(int64_t offset, const void* buffer, int64_t count) override;
  int64_t Size() override;
  bool Truncate(int64_t size) override;
  bool Sync() override;
  bool LockRegion(int64_t offset, int64_t length) override;
  bool UnlockRegion(int64_t offset, int64_t length) override;
  bool Close() override;
  const std::string& Path() const override { return inner_->Path(); }

 private:
  friend class FaultInjector;
  struct Undo {
    int64_t offset;
    std::vector<uint8_t> old_bytes;
  };
  // False when the call must fail (fault or crashed); sets the error.
  bool Admit(FaultKind& fault);
  bool Remember(int64_t offset, int64_t count);
  void DropUnsynced();  // called by the injector when the crash fires

  std::unique_ptr<File> inner_;
  FaultInjector& injector_;
  // Guards the undo list and the synced size: a write and the bytes it remembers stay one step
  // when several users write through the file at once (the file itself has no position to share).
  // Taken after the injector's lock is released, and inside it only by DropUnsynced.
  std::mutex undo_mutex_;
  std::vector<Undo> undo_;
  int64_t synced_size_ = -1;  // -1 until the first change after a sync
};

class FaultyFileSystem : public FileSystem {
 public:
  FaultyFileSystem(FileSystem& inner, FaultInjector& injector) : inner_(inner), injector_(injector) {}
  // Opening and creating count as calls too.
  std::unique_ptr<File> Open(const std::string& path, OpenAccess access, ShareAccess share) override;
  std::unique_ptr<File> Create(const std::string& path, bool mustNotExist) override;

 private:
  FileSystem& inner_;
  FaultInjector& injector_;
};

}  // namespace platform
