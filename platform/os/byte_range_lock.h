// Windows-style byte-range locks on Linux.
//
// The engine expects LockFile semantics: a lock is exclusive and non-blocking,
// and it fails when it overlaps ANY lock already held on the file, also one
// held by this same process through this same handle. Unlock names exactly a
// range that was locked. Offsets go up to kMaxLockByte, far beyond the end of
// the file.
//
// Linux open-file-description locks (F_OFD_SETLK) give the cross-process part:
// they belong to the open file description, survive unrelated close() calls
// and conflict between descriptions. Within one description they merge
// silently, so a process-wide interval list per file (keyed by device and
// inode, so that two spellings of one path meet) refuses overlaps first and
// remembers which descriptor holds each range. The device and inode of an open
// description never change, so a caller that keeps them from the open (as
// File does) passes them in and spares a stat call on every lock and unlock.
#pragma once

#include <cstdint>
#include <span>

namespace platform {

// The highest byte a lock may cover. The byte above it is the share-mode byte
// (share_mode.h), which byte-range locks never touch.
constexpr int64_t kMaxLockByte = 0x7FFFFFFFFFFFFFFE;

// The device and inode of an open file: the key of its interval list.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
};

// The identity of descriptor fd (one fstat); false with the mapped error set when it fails.
bool FileIdentityOf(int fd, FileIdentity& identity);

// Locks [offset, offset + length - 1] for descriptor fd. Fails with
// kErrorSharingViolation on a conflict and kErrorInvalidParameter for an empty,
// negative or too high range. The kernel grants write locks only on descriptors
// open for writing; a descriptor that could only be opened for reading takes a
// read lock (writeLock false), which still keeps out every writer's lock and,
// through the interval list, every other lock of this process.
bool LockByteRange(int fd, int64_t offset, int64_t length, bool writeLock = true);
// The same for a caller that knows fd's identity (FileIdentityOf of the same descriptor).
bool LockByteRange(int fd, const FileIdentity& identity, int64_t offset, int64_t length, bool writeLock);
// Unlocks a range that fd locked with exactly this offset and length.
bool UnlockByteRange(int fd, int64_t offset, int64_t length);
bool UnlockByteRange(int fd, const FileIdentity& identity, int64_t offset, int64_t length);
// A locked range, for releasing several at once.
struct ByteRange {
  int64_t offset = 0;
  int64_t length = 0;
};
// Unlocks ranges that fd locked, each with exactly its offset and length. Where fd holds nothing
// else between the lowest and the highest of them, one system call releases them all (a commit
// gives back every record it locked); else they go one by one. When one of them is not held by fd,
// or one is named twice, nothing is released (kErrorNotLocked). Should the system refuse to
// release one of them one by one, that one stays held, the others go, and the answer is false.
bool UnlockByteRanges(int fd, const FileIdentity& identity, std::span<const ByteRange> ranges);
// Forgets every range of fd; called before fd is closed (the kernel releases
// the OFD locks with the description).
void ForgetByteRanges(int fd);

// One non-blocking F_OFD_SETLK call of `type` (F_RDLCK, F_WRLCK or F_UNLCK),
// retried on EINTR. A conflict sets kErrorSharingViolation as the last error;
// any other failure the mapped errno. Bypasses the interval list: for callers
// that own their byte, as share modes do.
bool SetOfdLock(int fd, short type, int64_t offset, int64_t length);

}  // namespace platform
