/*
 * Translates errno values into the Windows numbers that this layer reports and keeps the latest
 * one for each thread. A failing call stores its number through one of the setters, and the caller
 * reads it with LastOSError on the same thread. Success does not clear it, so it means something
 * only after a reported failure.
 */
#include "platform/os/os_error.h"

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

thread_local uint32_t last_os_error = kErrorSuccess;

// Must list every nonzero error constant of the header: one left out here could be confused with a
// raw errno of the same value. Zero needs no entry, as the caller handles it first.
bool IsMappedNumber(uint32_t value) {
  switch (value) {
    case kErrorFileNotFound:
    case kErrorPathNotFound:
    case kErrorTooManyOpenFiles:
    case kErrorAccessDenied:
    case kErrorInvalidHandle:
    case kErrorNotEnoughMemory:
    case kErrorOutOfMemory:
    case kErrorInvalidDrive:
    case kErrorNotSameDevice:
    case kErrorSharingViolation:
    case kErrorNetworkAccessDenied:
    case kErrorInvalidParameter:
    case kErrorDiskFull:
    case kErrorNotLocked:
    case kErrorAlreadyExists:
    case kErrorFilenameTooLong:
    case kErrorIoDevice:
      return true;
    default:
      return false;
  }
}

}  // namespace

uint32_t WindowsErrorFromErrno(int err) {
  switch (err) {
    case 0:
      return kErrorSuccess;
    case ENOENT:
      return kErrorFileNotFound;
    case ENOTDIR:
      return kErrorPathNotFound;
    case EMFILE:
    case ENFILE:
      return kErrorTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return kErrorAccessDenied;
    case EBADF:
      return kErrorInvalidHandle;
    case ENOMEM:
      return kErrorNotEnoughMemory;
    case EXDEV:
      return kErrorNotSameDevice;
    case EEXIST:
      return kErrorAlreadyExists;
    case EAGAIN:
      return kErrorSharingViolation;
    case ENAMETOOLONG:
      return kErrorFilenameTooLong;
    case ENOSPC:
    case EDQUOT:
      return kErrorDiskFull;
    case EIO:
      return kErrorIoDevice;
    case EINVAL:
      return kErrorInvalidParameter;
    default: {
      const auto raw = static_cast<uint32_t>(err);
      // EPIPE is 32 on Linux, the number of a sharing violation, so it becomes 0x20000020.
      return IsMappedNumber(raw) ? (raw | kErrorCustomerBit) : raw;
    }
  }
}

uint32_t LastOSError() { return last_os_error; }

void SetLastOSError(uint32_t error) { last_os_error = error; }

// Call it right after the failure, before another library call can change errno.
void SetLastOSErrorFromErrno() { last_os_error = WindowsErrorFromErrno(errno); }

bool CheckPathLength(const char* path) {
  if (std::strlen(path) <= kMaxPathLength) return true;
  last_os_error = kErrorFilenameTooLong;
  return false;
}

}  // namespace platform
