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
bool AcquireShareMode(int fd, ShareAccess share);

// True when nobody but fd's own description has the file open through this
// layer (a probe write lock, released again unless keep is set).
bool ProbeNoOtherOpens(int fd, bool keep);

}  // namespace platform
