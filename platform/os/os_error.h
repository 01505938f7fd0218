// Windows error numbers for the failures of the operating-system layer.
//
// The engine reasons about system failures in Windows error numbers (its error
// table maps them to engine codes), so every call of this layer that fails
// leaves one in a thread-local "last error", as GetLastError would.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

constexpr uint32_t kErrorSuccess = 0;
constexpr uint32_t kErrorFileNotFound = 2;
constexpr uint32_t kErrorPathNotFound = 3;
constexpr uint32_t kErrorTooManyOpenFiles = 4;
constexpr uint32_t kErrorAccessDenied = 5;
constexpr uint32_t kErrorInvalidHandle = 6;
constexpr uint32_t kErrorNotEnoughMemory = 8;
constexpr uint32_t kErrorOutOfMemory = 14;
constexpr uint32_t kErrorInvalidDrive = 15;
constexpr uint32_t kErrorNotSameDevice = 17;
constexpr uint32_t kErrorSharingViolation = 32;  // share-mode and byte-range lock conflicts
constexpr uint32_t kErrorNetworkAccessDenied = 65;
constexpr uint32_t kErrorInvalidParameter = 87;
constexpr uint32_t kErrorDiskFull = 112;
constexpr uint32_t kErrorNotLocked = 158;
constexpr uint32_t kErrorAlreadyExists = 183;
constexpr uint32_t kErrorFilenameTooLong = 206;
constexpr uint32_t kErrorIoDevice = 1117;
// Windows reserves bit 29 for numbers that are not its own. An errno without a
// Windows counterpart is passed through as it is, unless its value would be read
// as one of the numbers above; then it carries this bit.
constexpr uint32_t kErrorCustomerBit = 0x20000000;

// The longest path (in bytes) the layer accepts. Longer paths are refused with
// kErrorFilenameTooLong; they are never cut, which would name another file.
constexpr size_t kMaxPathLength = 255;

// ENOENT 2, ENOTDIR 3, EMFILE/ENFILE 4, EACCES/EPERM/EROFS/EISDIR 5, EBADF 6,
// ENOMEM 8, EXDEV 17, EEXIST 183, EAGAIN/EWOULDBLOCK (a lock held elsewhere) 32,
// ENAMETOOLONG 206, ENOSPC/EDQUOT 112, EIO 1117, EINVAL 87; others see above.
uint32_t WindowsErrorFromErrno(int err);

// The calling thread's last error of this layer.
uint32_t LastOSError();
void SetLastOSError(uint32_t error);
// SetLastOSError(WindowsErrorFromErrno(errno)).
void SetLastOSErrorFromErrno();

// Runs `step` (a clean-up after a failure, or a hook) and leaves the last error as it was before,
// whatever `step` did or threw: the failure's error is what the caller reads next. Returns what
// `step` returns.
template <typename Step>
decltype(auto) KeepingLastOSError(Step&& step) {
  struct Restore {
    uint32_t error;
    ~Restore() { SetLastOSError(error); }
  } restore{LastOSError()};
  return step();
}

// True when the path fits; otherwise sets kErrorFilenameTooLong.
bool CheckPathLength(const char* path);

}  // namespace platform
