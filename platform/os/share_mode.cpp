#include "platform/os/share_mode.h"

#include <fcntl.h>

#include <cerrno>

#include "platform/os/os_error.h"

namespace platform {
namespace {

bool SetShareLock(int fd, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = kShareModeByte;
  lock.l_len = 1;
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

}  // namespace

bool AcquireShareMode(int fd, ShareAccess share, bool writable) {
  return SetShareLock(fd, share == ShareAccess::kExclusive && writable ? F_WRLCK : F_RDLCK);
}

}  // namespace platform
