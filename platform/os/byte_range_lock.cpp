#include "platform/os/byte_range_lock.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <utility>

#include "platform/os/os_error.h"

namespace platform {
namespace {

struct HeldRange {
  int64_t last;  // inclusive
  int fd;
  uint64_t asked = 0;  // the last release that named it (UnlockByteRanges)
};

// Per file (device, inode): the held ranges by first byte. Ranges never overlap.
using RangeMap = std::map<int64_t, HeldRange>;
using FileKey = std::pair<uint64_t, uint64_t>;

std::mutex& TableMutex() {
  static std::mutex mutex;
  return mutex;
}

std::map<FileKey, RangeMap>& Table() {
  static auto* table = new std::map<FileKey, RangeMap>();  // lives to process exit
  return *table;
}

FileKey KeyOf(const FileIdentity& identity) { return {identity.device, identity.inode}; }

bool ValidRange(int64_t offset, int64_t length) {
  return offset >= 0 && length >= 1 && offset <= kMaxLockByte && length - 1 <= kMaxLockByte - offset;
}

}  // namespace

bool FileIdentityOf(int fd, FileIdentity& identity) {
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    SetLastOSErrorFromErrno();
    return false;
  }
  identity = {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
  return true;
}

bool SetOfdLock(int fd, short type, int64_t offset, int64_t length) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  lock.l_len = length;
  lock.l_pid = 0;
  while (fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EACCES) {
      SetLastOSError(kErrorSharingViolation);
    } else {
      SetLastOSErrorFromErrno();
    }
    return false;
  }
  return true;
}

bool LockByteRange(int fd, int64_t offset, int64_t length, bool writeLock) {
  if (!ValidRange(offset, length)) {
    SetLastOSError(kErrorInvalidParameter);
    return false;
  }
  FileIdentity identity;
  return FileIdentityOf(fd, identity) && LockByteRange(fd, identity, offset, length, writeLock);
}

bool LockByteRange(int fd, const FileIdentity& identity, int64_t offset, int64_t length, bool writeLock) {
  if (!ValidRange(offset, length)) {
    SetLastOSError(kErrorInvalidParameter);
    return false;
  }
  const FileKey key = KeyOf(identity);
  const int64_t last = offset + (length - 1);
  std::lock_guard<std::mutex> guard(TableMutex());
  RangeMap& ranges = Table()[key];
  // The held range with the highest first byte <= last is the only one that
  // can overlap without an earlier one overlapping too.
  auto it = ranges.upper_bound(last);
  if (it != ranges.begin() && std::prev(it)->second.last >= offset) {
    SetLastOSError(kErrorSharingViolation);
    return false;
  }
  if (!SetOfdLock(fd, writeLock ? F_WRLCK : F_RDLCK, offset, length)) {
    if (ranges.empty()) Table().erase(key);
    return false;
  }
  ranges.emplace(offset, HeldRange{last, fd});
  return true;
}

bool UnlockByteRange(int fd, int64_t offset, int64_t length) {
  if (!ValidRange(offset, length)) {
    SetLastOSError(kErrorNotLocked);
    return false;
  }
  FileIdentity identity;
  return FileIdentityOf(fd, identity) && UnlockByteRange(fd, identity, offset, length);
}

bool UnlockByteRange(int fd, const FileIdentity& identity, int64_t offset, int64_t length) {
  const ByteRange range{offset, length};
  return UnlockByteRanges(fd, identity, std::span<const ByteRange>(&range, 1));
}

bool UnlockByteRanges(int fd, const FileIdentity& identity, std::span<const ByteRange> ranges) {
  if (ranges.empty()) return true;
  const FileKey key = KeyOf(identity);
  std::lock_guard<std::mutex> guard(TableMutex());
  auto file = Table().find(key);
  if (file == Table().end()) {
    SetLastOSError(kErrorNotLocked);
    return false;
  }
  RangeMap& held = file->second;
  // A range named twice is refused like one not held: the second would find nothing to release
  // after the first, and would count once too often against the other ranges of the span.
  static uint64_t release = 0;
  ++release;
  int64_t low = kMaxLockByte;
  int64_t high = 0;
  for (const ByteRange& range : ranges) {
    const auto it = ValidRange(range.offset, range.length) ? held.find(range.offset) : held.end();
    if (it == held.end() || it->second.last != range.offset + (range.length - 1) || it->second.fd != fd ||
        it->second.asked == release) {
      SetLastOSError(kErrorNotLocked);
      return false;
    }
    it->second.asked = release;
    low = std::min(low, range.offset);
    high = std::max(high, it->second.last);
  }
  // An unlock of the span releases whatever this description holds inside it, so it serves only
  // where every range of fd there is one of those asked for. Other descriptors' locks in the span
  // are theirs (open-file-description locks) and stay.
  size_t inside = 0;
  for (auto it = held.lower_bound(low); it != held.end() && it->first <= high; ++it) {
    if (it->second.fd == fd) ++inside;
  }
  if (inside == ranges.size()) {
    if (!SetOfdLock(fd, F_UNLCK, low, high - low + 1)) return false;
    for (const ByteRange& range : ranges) held.erase(range.offset);
  } else {
    // Every range is held (checked above): each goes on its own, and one the system refuses to
    // release stays held without keeping the others.
    bool all = true;
    uint32_t error = 0;
    for (const ByteRange& range : ranges) {
      if (SetOfdLock(fd, F_UNLCK, range.offset, range.length)) {
        held.erase(range.offset);
      } else if (all) {
        all = false;
        error = LastOSError();
      }
    }
    if (!all) {
      if (held.empty()) Table().erase(file);
      SetLastOSError(error);
      return false;
    }
  }
  if (held.empty()) Table().erase(file);
  return true;
}

void ForgetByteRanges(int fd) {
  std::lock_guard<std::mutex> guard(TableMutex());
  auto& table = Table();
  for (auto file = table.begin(); file != table.end();) {
    for (auto it = file->second.begin(); it != file->second.end();) {
      it = it->second.fd == fd ? file->second.erase(it) : std::next(it);
    }
    file = file->second.empty() ? table.erase(file) : std::next(file);
  }
}

}  // namespace platform
