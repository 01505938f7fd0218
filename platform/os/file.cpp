#include "platform/os/file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "platform/os/byte_range_lock.h"
#include "platform/os/directory.h"
#include "platform/os/os_error.h"
#include "platform/os/read_batch.h"
#include "platform/os/share_mode.h"

namespace platform {

int64_t File::WriteGatherAt(int64_t offset, std::span<const std::span<const uint8_t>> pieces,
                            const GatherOptions& /*options*/) {
  std::vector<uint8_t> joined;
  for (const auto& piece : pieces) joined.insert(joined.end(), piece.begin(), piece.end());
  return WriteAt(offset, joined.data(), static_cast<int64_t>(joined.size()));
}

bool File::UnlockRegions(std::span<const ByteRange> ranges) {
  for (const ByteRange& range : ranges) {
    if (!UnlockRegion(range.offset, range.length)) return false;
  }
  return true;
}

bool File::WritePiecesAt(std::span<const WritePiece> pieces) {
  for (const WritePiece& piece : pieces) {
    if (WriteAt(piece.offset, piece.source, piece.count) != piece.count) return false;
  }
  return true;
}

bool File::WritePiecesWith(std::span<const WritePiece> pieces, File& other, std::span<const WritePiece> otherPieces) {
  return WritePiecesAt(pieces) && other.WritePiecesAt(otherPieces);
}

SharedView::~SharedView() {
  if (address_ != nullptr) munmap(address_, length_);
}

std::unique_ptr<SharedView> File::MapShared(int64_t, int64_t) {
  SetLastOSError(kErrorInvalidParameter);
  return nullptr;
}

bool File::ReadPiecesAt(std::span<ReadPiece> pieces) {
  for (ReadPiece& piece : pieces) {
    piece.got = ReadAt(piece.offset, piece.destination, piece.count);
    if (piece.got < 0) return false;
  }
  return true;
}

// ---- The disk.

namespace {

class RealFile : public File {
 public:
  // writable: the caller asked for write access; kernelWritable: fd itself is
  // open for writing (needed for write locks even on read-only handles).
  // identity: fd's device and inode (taken at the open; they never change while fd is open).
  RealFile(int fd, const FileIdentity& identity, std::string path, bool writable, bool kernelWritable)
      : fd_(fd), identity_(identity), path_(std::move(path)), writable_(writable), kernel_writable_(kernelWritable) {}
  ~RealFile() override {
    if (fd_ >= 0) Close();
  }

  int64_t ReadAt(int64_t offset, void* buffer, int64_t count) override {
    if (!Usable(offset, count)) return -1;
    const int64_t done = ReadFully(fd_, offset, static_cast<uint8_t*>(buffer), count);
    if (done < 0) SetLastOSErrorFromErrno();
    return done;
  }

  bool ReadPiecesAt(std::span<ReadPiece> pieces) override {
    for (const ReadPiece& piece : pieces) {
      if (!Usable(piece.offset, piece.count)) return false;
    }
    if (ReadPieces(fd_, pieces)) return true;
    SetLastOSErrorFromErrno();
    return false;
  }

  int64_t WriteAt(int64_t offset, const void* buffer, int64_t count) override {
    if (!Usable(offset, count) || !Writable()) return -1;
    const auto* in = static_cast<const uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
      const int64_t piece = std::min(count - done, kWritePiece);
      const ssize_t put = pwrite(fd_, in + done, static_cast<size_t>(piece), offset + done);
      if (put < 0) {
        if (errno == EINTR) continue;
        SetLastOSErrorFromErrno();
        return -1;
      }
      done += put;
    }
    return done;
  }

  bool WritePiecesAt(std::span<const WritePiece> pieces) override {
    if (!Writable(pieces)) return false;
    // In pieces of at most kWritePiece bytes, as WriteAt writes; a batch without a longer piece (a
    // commit's pages) goes as it is, without a list made for it.
    std::span<const WritePiece> batch = pieces;
    std::vector<WritePiece> split;
    if (!WithinWritePiece(pieces)) {
      split.reserve(pieces.size());
      for (const WritePiece& piece : pieces) {
        for (int64_t done = 0; done < piece.count; done += kWritePiece) {
          split.push_back({piece.offset + done, piece.source + done, std::min(piece.count - done, kWritePiece)});
        }
      }
      batch = split;
    }
    if (WritePieces(fd_, batch)) return true;
    SetLastOSErrorFromErrno();
    return false;
  }

  bool WritePiecesWith(std::span<const WritePiece> pieces, File& other,
                       std::span<const WritePiece> otherPieces) override {
    // Another disk file's batch joins this one where neither needs splitting (a commit's pages);
    // anything else goes the plain way.
    auto* disk = dynamic_cast<RealFile*>(&other);
    if (disk == nullptr || !WithinWritePiece(pieces) || !WithinWritePiece(otherPieces)) {
      return File::WritePiecesWith(pieces, other, otherPieces);
    }
    if (!Writable(pieces) || !disk->Writable(otherPieces)) return false;
    const FileWrites files[] = {{.descriptor = fd_, .pieces = pieces},
                                {.descriptor = disk->fd_, .pieces = otherPieces}};
    if (WritePieces(files)) return true;
    SetLastOSErrorFromErrno();
    return false;
  }

  int64_t WriteGatherAt(int64_t offset, std::span<const std::span<const uint8_t>> pieces,
                        const GatherOptions& options) override {
    int64_t total = 0;
    for (const auto& piece : pieces) total += static_cast<int64_t>(piece.size());
    if (!Usable(offset, total) || !Writable()) return -1;
    // Gathered writes are written whole and rewritten in small parts only where the caller says
    // (small_below): past it calls of up to kGatherPiece bytes, each system call costing more than
    // the bytes it moves.
    constexpr size_t kMostVectors = 1024;
    constexpr int64_t kGatherPiece = 1 << 20;
    iovec vectors[kMostVectors];
    size_t piece = 0;
    size_t within = 0;  // bytes of the current piece already written
    int64_t done = 0;
    while (done < total) {
      size_t count = 0;
      int64_t bytes = 0;
      size_t p = piece;
      size_t skip = within;
      const int64_t at = offset + done;
      const int64_t most = at < options.small_below ? std::min(kWritePiece, options.small_below - at) : kGatherPiece;
      while (p < pieces.size() && count < kMostVectors && bytes < most) {
        const size_t left = pieces[p].size() - skip;
        const size_t take = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(left), most - bytes));
        if (take > 0) {
          vectors[count].iov_base = const_cast<uint8_t*>(pieces[p].data() + skip);
          vectors[count].iov_len = take;
          ++count;
          bytes += static_cast<int64_t>(take);
        }
        if (take < left) break;
        ++p;
        skip = 0;
      }
      const ssize_t put = pwritev(fd_, vectors, static_cast<int>(count), offset + done);
      if (put < 0) {
        if (errno == EINTR) continue;
        SetLastOSErrorFromErrno();
        return -1;
      }
      done += put;
      // Past what went out: whole pieces, then the part of the next.
      size_t moved = static_cast<size_t>(put);
      while (moved > 0) {
        const size_t left = pieces[piece].size() - within;
        if (moved < left) {
          within += moved;
          break;
        }
        moved -= left;
        ++piece;
        within = 0;
      }
      while (piece < pieces.size() && pieces[piece].size() == within) {
        ++piece;
        within = 0;
      }
    }
    return done;
  }

  int64_t Size() override {
    if (!Open()) return -1;
    struct stat info {};
    if (fstat(fd_, &info) != 0) {
      SetLastOSErrorFromErrno();
      return -1;
    }
    return info.st_size;
  }

  bool Truncate(int64_t size) override {
    if (!Open() || !Writable()) return false;
    if (size < 0) {
      SetLastOSError(kErrorInvalidParameter);
      return false;
    }
    while (ftruncate(fd_, size) != 0) {
      if (errno == EINTR) continue;
      SetLastOSErrorFromErrno();
      return false;
    }
    return true;
  }

  // The bytes and the length the file needs to be read back (fdatasync): its times are not part
  // of what a crash must keep, and flushing them costs a journal commit of the file system at every
  // sync of a file whose length did not change.
  bool Sync() override {
    if (!Open()) return false;
    if (fdatasync(fd_) != 0) {
      SetLastOSErrorFromErrno();
      return false;
    }
    return true;
  }

  bool LockRegion(int64_t offset, int64_t length) override {
    return Open() && LockByteRange(fd_, identity_, offset, length, kernel_writable_);
  }
  bool UnlockRegion(int64_t offset, int64_t length) override {
    return Open() && UnlockByteRange(fd_, identity_, offset, length);
  }
  bool UnlockRegions(std::span<const ByteRange> ranges) override {
    return Open() && UnlockByteRanges(fd_, identity_, ranges);
  }

  bool Close() override {
    if (fd_ < 0) {
      SetLastOSError(kErrorInvalidHandle);
      return false;
    }
    ForgetByteRanges(fd_);
    const int result = close(fd_);
    fd_ = -1;
    if (result != 0 && errno != EINTR) {
      SetLastOSErrorFromErrno();
      return false;
    }
    return true;
  }

  const std::string& Path() const override { return path_; }

  std::unique_ptr<SharedView> MapShared(int64_t offset, int64_t length) override {
    if (!Usable(offset, length) || !Writable()) return nullptr;
    if (length <= 0 || offset % sysconf(_SC_PAGESIZE) != 0) {
      SetLastOSError(kErrorInvalidParameter);
      return nullptr;
    }
    void* address = mmap(nullptr, static_cast<size_t>(length), PROT_READ | PROT_WRITE, MAP_SHARED, fd_, offset);
    if (address == MAP_FAILED) {
      SetLastOSErrorFromErrno();
      return nullptr;
    }
    return std::make_unique<SharedView>(address, static_cast<size_t>(length));
  }

 private:
  bool Open() {
    if (fd_ >= 0) return true;
    SetLastOSError(kErrorInvalidHandle);
    return false;
  }
  bool Writable() {
    if (writable_) return true;
    SetLastOSError(kErrorAccessDenied);
    return false;
  }
  // Every piece's range is valid and the file takes writes.
  bool Writable(std::span<const WritePiece> pieces) {
    for (const WritePiece& piece : pieces) {
      if (!Usable(piece.offset, piece.count)) return false;
    }
    return Writable();
  }
  static bool WithinWritePiece(std::span<const WritePiece> pieces) {
    return std::all_of(pieces.begin(), pieces.end(),
                       [](const WritePiece& piece) { return piece.count <= kWritePiece; });
  }
  bool Usable(int64_t offset, int64_t count) {
    if (!Open()) return false;
    if (offset < 0 || count < 0 || count > std::numeric_limits<int64_t>::max() - offset) {
      SetLastOSError(kErrorInvalidParameter);
      return false;
    }
    return true;
  }

  int fd_;
  FileIdentity identity_;
  std::string path_;
  bool writable_;
  bool kernel_writable_;
};

// Refuses a directory where a file is expected, as Windows does; gives the file's identity for its
// byte-range locks from the same stat.
bool IsRegularOrFail(int fd, FileIdentity& identity) {
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    SetLastOSErrorFromErrno();
    return false;
  }
  if (S_ISDIR(info.st_mode)) {
    SetLastOSError(kErrorAccessDenied);
    return false;
  }
  identity = {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
  return true;
}

void CloseQuietly(int fd) {
  KeepingLastOSError([&] { close(fd); });
}

class RealFileSystemImpl : public FileSystem {
 public:
  std::unique_ptr<File> Open(const std::string& path, OpenAccess access, ShareAccess share) override {
    if (!CheckPathLength(path.c_str())) return nullptr;
    // Read-only handles are opened for writing when the file allows it, so that
    // they can hold write locks as Windows handles of any access can; writes
    // through them are refused by RealFile itself.
    int fd = OpenRetrying(path, O_RDWR | O_CLOEXEC);
    bool kernel_writable = fd >= 0;
    if (fd < 0 && access == OpenAccess::kReadOnly &&
        (errno == EACCES || errno == EROFS || errno == EPERM || errno == ETXTBSY)) {
      fd = OpenRetrying(path, O_RDONLY | O_CLOEXEC);
    }
    if (fd < 0) {
      SetLastOSErrorFromErrno();
      return nullptr;
    }
    FileIdentity identity;
    if (!IsRegularOrFail(fd, identity) || !AcquireShareMode(fd, share, kernel_writable)) {
      CloseQuietly(fd);
      return nullptr;
    }
    // No access hint: the system's own read-ahead follows reads that go in order, while a hint of
    // reading in order would have it read whole stretches of a file that is read by jumps (a walk
    // of one index's leaves, which lie between the other indexes' pages), all of it from the disk.
    return std::make_unique<RealFile>(fd, identity, path, access == OpenAccess::kReadWrite, kernel_writable);
  }

  std::unique_ptr<File> Create(const std::string& path, const CreateOptions& options) override {
    if (!CheckPathLength(path.c_str())) return nullptr;
    // O_NOFOLLOW: a planted symbolic link must not redirect the write.
    const int flags = O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (options.must_not_exist ? O_EXCL : 0);
    const mode_t mode = options.owner_only ? 0600 : 0666;
    int fd;
    while ((fd = open(path.c_str(), flags, mode)) < 0 && errno == EINTR) {
    }
    if (fd < 0) {
      SetLastOSErrorFromErrno();
      return nullptr;
    }
    // The share lock comes before emptying, so a file someone else has open is
    // refused untouched.
    FileIdentity identity;
    if (!IsRegularOrFail(fd, identity) || !AcquireShareMode(fd, ShareAccess::kExclusive)) {
      CloseQuietly(fd);
      return nullptr;
    }
    // A file made by this call is empty already; cutting it anyway would make ext4 write it out
    // at its close (its guard against truncate-and-rewrite), which costs the journal dearly.
    if (!options.must_not_exist && ftruncate(fd, 0) != 0) {
      SetLastOSErrorFromErrno();
      CloseQuietly(fd);
      return nullptr;
    }
    return std::make_unique<RealFile>(fd, identity, path, true, true);
  }

  bool Delete(const std::string& path) override { return DeleteFile(path); }

  bool Unlink(const std::string& path) override {
    if (!CheckPathLength(path.c_str())) return false;
    if (unlink(path.c_str()) == 0) return true;
    SetLastOSErrorFromErrno();
    return false;
  }

  bool Rename(const std::string& oldPath, const std::string& newPath, RenameMode mode) override {
    return mode == RenameMode::kReplace ? RenameReplacing(oldPath, newPath) : RenameNoReplace(oldPath, newPath);
  }

  bool SyncDirectory(const std::string& directory) override { return platform::SyncDirectory(directory); }

 private:
  static int OpenRetrying(const std::string& path, int flags) {
    int fd;
    while ((fd = open(path.c_str(), flags)) < 0 && errno == EINTR) {
    }
    return fd;
  }
};

}  // namespace

FileSystem& RealFileSystem() {
  static RealFileSystemImpl disk;
  return disk;
}

// ---- Fault injection.

void FaultInjector::Arm(FaultKind kind, int64_t atCall, FaultCalls calls) {
  std::lock_guard<std::mutex> guard(mutex_);
  kind_ = kind;
  counted_ = calls;
  at_call_ = atCall;
  calls_ = 0;
  crashed_ = false;
  stopped_ = false;
}

void FaultInjector::Disarm() {
  std::lock_guard<std::mutex> guard(mutex_);
  kind_ = FaultKind::kNone;
  crashed_ = false;
  stopped_ = false;
}

int64_t FaultInjector::Calls() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return calls_;
}

bool FaultInjector::Crashed() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return crashed_;
}

FaultKind FaultInjector::Next(bool change) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (crashed_) return FaultKind::kCrash;
  if (stopped_) return FaultKind::kStop;
  if (counted_ == FaultCalls::kChanges && !change) return FaultKind::kNone;
  ++calls_;
  if (kind_ == FaultKind::kNone || calls_ != at_call_) return FaultKind::kNone;
  if (kind_ == FaultKind::kCrash) {
    crashed_ = true;
    for (FaultyFile* file : files_) file->DropUnsynced();
    DropClosedUnsynced();
  }
  if (kind_ == FaultKind::kStop) stopped_ = true;
  if (kind_ == FaultKind::kKill) ::kill(::getpid(), SIGKILL);
  return kind_;
}

void FaultInjector::Register(FaultyFile* file) {
  std::lock_guard<std::mutex> guard(mutex_);
  files_.push_back(file);
}

void FaultInjector::Unregister(FaultyFile* file, ClosedFile closed) {
  std::lock_guard<std::mutex> guard(mutex_);
  files_.erase(std::remove(files_.begin(), files_.end(), file), files_.end());
  if (closed.undo.empty() && closed.synced_size < 0) return;
  closed_.push_back(std::move(closed));
  if (crashed_) DropClosedUnsynced();  // the crash came while the file was going
}

void FaultInjector::DropClosedUnsynced() {
  // Newest first, so each file ends at what its oldest remembered write found.
  for (auto closed = closed_.rbegin(); closed != closed_.rend(); ++closed) {
    auto file = closed->file_system->Open(closed->path, OpenAccess::kReadWrite, ShareAccess::kShared);
    if (!file) continue;
    for (auto it = closed->undo.rbegin(); it != closed->undo.rend(); ++it) {
      if (!it->old_bytes.empty())
        file->WriteAt(it->offset, it->old_bytes.data(), static_cast<int64_t>(it->old_bytes.size()));
    }
    if (closed->synced_size >= 0) file->Truncate(closed->synced_size);
  }
  closed_.clear();
}

void FaultInjector::Forget(const std::string& path) {
  std::lock_guard<std::mutex> guard(mutex_);
  closed_.erase(std::remove_if(closed_.begin(), closed_.end(), [&](const ClosedFile& c) { return c.path == path; }),
                closed_.end());
}

void FaultInjector::Moved(const std::string& oldPath, const std::string& newPath) {
  std::lock_guard<std::mutex> guard(mutex_);
  closed_.erase(std::remove_if(closed_.begin(), closed_.end(), [&](const ClosedFile& c) { return c.path == newPath; }),
                closed_.end());
  for (ClosedFile& c : closed_) {
    if (c.path == oldPath) c.path = newPath;
  }
}

FaultyFile::FaultyFile(std::unique_ptr<File> inner, FaultInjector& injector, FileSystem& innerFileSystem)
    : inner_(std::move(inner)), injector_(injector), inner_file_system_(innerFileSystem), path_(inner_->Path()) {
  injector_.Register(this);
}

FaultyFile::~FaultyFile() {
  // The undo list leaves under its own lock, and the injector's is taken after: a crash takes
  // them the other way round.
  std::vector<FaultUndo> undo;
  int64_t synced_size;
  {
    std::lock_guard<std::mutex> guard(undo_mutex_);
    undo = std::move(undo_);
    synced_size = synced_size_;
  }
  injector_.Unregister(this, {path_, &inner_file_system_, std::move(undo), synced_size});
}

bool FaultyFile::Admit(FaultKind& fault, bool change) {
  fault = injector_.Next(change);
  if (fault == FaultKind::kFail || fault == FaultKind::kCrash || fault == FaultKind::kStop) {
    SetLastOSError(kErrorIoDevice);
    return false;
  }
  return true;
}

bool FaultyFile::Remember(int64_t offset, int64_t count) {
  const int64_t size = inner_->Size();
  if (size < 0) return false;
  if (synced_size_ < 0) synced_size_ = size;
  FaultUndo undo{offset, {}};
  if (offset < size) {
    undo.old_bytes.resize(static_cast<size_t>(std::min(count, size - offset)));
    const int64_t got = inner_->ReadAt(offset, undo.old_bytes.data(), static_cast<int64_t>(undo.old_bytes.size()));
    if (got < 0) return false;
    undo.old_bytes.resize(static_cast<size_t>(got));
  }
  undo_.push_back(std::move(undo));
  return true;
}

void FaultyFile::DropUnsynced() {
  std::lock_guard<std::mutex> guard(undo_mutex_);
  for (auto it = undo_.rbegin(); it != undo_.rend(); ++it) {
    if (!it->old_bytes.empty()) {
      inner_->WriteAt(it->offset, it->old_bytes.data(), static_cast<int64_t>(it->old_bytes.size()));
    }
  }
  if (synced_size_ >= 0) inner_->Truncate(synced_size_);
  undo_.clear();
  synced_size_ = -1;
}

int64_t FaultyFile::ReadAt(int64_t offset, void* buffer, int64_t count) {
  FaultKind fault;
  if (!Admit(fault, false)) return -1;
  if (fault == FaultKind::kShortRead && count > 0) count = std::max<int64_t>(0, std::min(count / 2, count - 1));
  return inner_->ReadAt(offset, buffer, count);
}

int64_t FaultyFile::WriteAt(int64_t offset, const void* buffer, int64_t count) {
  FaultKind fault;
  if (!Admit(fault, true)) return -1;
  std::lock_guard<std::mutex> guard(undo_mutex_);
  if (!Remember(offset, count)) return -1;
  return inner_->WriteAt(offset, buffer, count);
}

int64_t FaultyFile::WriteGatherAt(int64_t offset, std::span<const std::span<const uint8_t>> pieces,
                                  const GatherOptions& options) {
  FaultKind fault;
  if (!Admit(fault, true)) return -1;
  int64_t total = 0;
  for (const auto& piece : pieces) total += static_cast<int64_t>(piece.size());
  std::lock_guard<std::mutex> guard(undo_mutex_);
  if (!Remember(offset, total)) return -1;
  return inner_->WriteGatherAt(offset, pieces, options);
}

int64_t FaultyFile::Size() {
  FaultKind fault;
  if (!Admit(fault, false)) return -1;
  return inner_->Size();
}

bool FaultyFile::Truncate(int64_t size) {
  FaultKind fault;
  if (!Admit(fault, true)) return false;
  std::lock_guard<std::mutex> guard(undo_mutex_);
  const int64_t old_size = inner_->Size();
  if (old_size < 0) return false;
  if (size < old_size ? !Remember(size, old_size - size) : !Remember(old_size, 0)) return false;
  return inner_->Truncate(size);
}

bool FaultyFile::Sync() {
  FaultKind fault;
  if (!Admit(fault, true)) return false;
  std::lock_guard<std::mutex> guard(undo_mutex_);
  if (!inner_->Sync()) return false;
  undo_.clear();
  synced_size_ = -1;
  return true;
}

bool FaultyFile::LockRegion(int64_t offset, int64_t length) {
  FaultKind fault;
  return Admit(fault, false) && inner_->LockRegion(offset, length);
}

bool FaultyFile::UnlockRegion(int64_t offset, int64_t length) {
  FaultKind fault;
  return Admit(fault, false) && inner_->UnlockRegion(offset, length);
}

std::unique_ptr<SharedView> FaultyFile::MapShared(int64_t offset, int64_t length) {
  return inner_->MapShared(offset, length);
}

bool FaultyFile::Close() {
  FaultKind fault;
  const bool admitted = Admit(fault, false);
  const bool closed = inner_->Close();  // the descriptor goes in every case
  return admitted && closed;
}

bool FaultyFileSystem::Admit(bool change) {
  const FaultKind fault = injector_.Next(change);
  if (fault == FaultKind::kFail || fault == FaultKind::kCrash || fault == FaultKind::kStop) {
    SetLastOSError(kErrorIoDevice);
    return false;
  }
  return true;
}

std::unique_ptr<File> FaultyFileSystem::Open(const std::string& path, OpenAccess access, ShareAccess share) {
  if (!Admit(false)) return nullptr;
  auto inner = inner_.Open(path, access, share);
  if (!inner) return nullptr;
  return std::make_unique<FaultyFile>(std::move(inner), injector_, inner_);
}

std::unique_ptr<File> FaultyFileSystem::Create(const std::string& path, const CreateOptions& options) {
  if (!Admit(true)) return nullptr;
  auto inner = inner_.Create(path, options);
  if (!inner) return nullptr;
  injector_.Forget(path);  // the old contents are gone
  return std::make_unique<FaultyFile>(std::move(inner), injector_, inner_);
}

bool FaultyFileSystem::Delete(const std::string& path) {
  if (!Admit(true) || !inner_.Delete(path)) return false;
  injector_.Forget(path);
  return true;
}

bool FaultyFileSystem::Unlink(const std::string& path) {
  if (!Admit(true) || !inner_.Unlink(path)) return false;
  injector_.Forget(path);
  return true;
}

bool FaultyFileSystem::Rename(const std::string& oldPath, const std::string& newPath, RenameMode mode) {
  if (!Admit(true) || !inner_.Rename(oldPath, newPath, mode)) return false;
  injector_.Moved(oldPath, newPath);
  return true;
}

bool FaultyFileSystem::SyncDirectory(const std::string& directory) {
  return Admit(true) && inner_.SyncDirectory(directory);
}

}  // namespace platform
