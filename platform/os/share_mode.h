// Windows share modes emulated with a lock on one byte the engine never locks.
//
// An exclusive open or a create takes a write lock on kShareModeByte; a shared
// open takes a read lock. The locks are open-file-description locks, so they
// conflict between processes and between two opens within one process, and
// vanish when the description is closed (also when a process dies).
//
// The byte is the top of the engine's lock layout: the lock top T is never
// locked, and with either layout (T = 0xFFFFFFFF or 0x7FFFFFFFFFFFFFFF) no
// engine lock reaches 0x7FFFFFFFFFFFFFFF.
#pragma once

#include <cstdint>

#include "platform/os/file.h"

namespace platform {

constexpr int64_t kShareModeByte = 0x7FFFFFFFFFFFFFFF;

// Takes the share lock for fd; fails with kErrorSharingViolation on conflict.
// The kernel grants the write lock of an exclusive open only on a descriptor
// open for writing. A file this process can only read (writable false) is held
// exclusively with a read lock: that keeps out other exclusive opens and
// creates, but not shared opens (which cannot write it through this user).
bool AcquireShareMode(int fd, ShareAccess share, bool writable = true);

}  // namespace platform
