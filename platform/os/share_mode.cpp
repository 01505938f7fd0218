/*
 * Turns an open's share mode into a read or write lock on the single byte at kShareModeByte,
 * passed to SetOfdLock for the caller's descriptor.
 */
#include "platform/os/share_mode.h"

#include <fcntl.h>

#include <cerrno>

#include "platform/os/byte_range_lock.h"
#include "platform/os/os_error.h"

namespace platform {
namespace {

bool SetShareLock(int fd, short type) { return SetOfdLock(fd, type, kShareModeByte, 1); }

}  // namespace

bool AcquireShareMode(int fd, ShareAccess share, bool writable) {
  return SetShareLock(fd, share == ShareAccess::kExclusive && writable ? F_WRLCK : F_RDLCK);
}

}  // namespace platform
