/*
 * Pins down the errno translation, the separate last error of each thread and the path length
 * limit. The expected numbers are written out by hand rather than derived from the code under
 * test, so a changed mapping shows up as a failing row.
 */
#include "platform/os/os_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>

namespace platform {
namespace {

TEST(OsErrorTest, ErrnoMapsToTheWindowsNumbers) {
  const struct {
    int err;
    uint32_t windows;
  } cases[] = {
      {0, kErrorSuccess},
      {ENOENT, kErrorFileNotFound},
      {ENOTDIR, kErrorPathNotFound},
      {EMFILE, kErrorTooManyOpenFiles},
      {ENFILE, kErrorTooManyOpenFiles},
      {EACCES, kErrorAccessDenied},
      {EPERM, kErrorAccessDenied},
      {EROFS, kErrorAccessDenied},
      {EISDIR, kErrorAccessDenied},
      {EBADF, kErrorInvalidHandle},
      {ENOMEM, kErrorNotEnoughMemory},
      {EXDEV, kErrorNotSameDevice},
      {EEXIST, kErrorAlreadyExists},
      {EAGAIN, kErrorSharingViolation},
      {ENAMETOOLONG, kErrorFilenameTooLong},
      {ENOSPC, kErrorDiskFull},
      {EDQUOT, kErrorDiskFull},
      {EIO, kErrorIoDevice},
      {EINVAL, kErrorInvalidParameter},
      // Unlisted numbers pass through, unless they would read as a mapped one.
      {ECONNRESET, static_cast<uint32_t>(ECONNRESET)},
      {ENXIO, static_cast<uint32_t>(ENXIO) | kErrorCustomerBit},    // 6 is not "invalid handle"
      {EPIPE, static_cast<uint32_t>(EPIPE) | kErrorCustomerBit},    // 32 is not a share conflict
      {EFAULT, static_cast<uint32_t>(EFAULT) | kErrorCustomerBit},  // 14 is not "out of memory"
  };
  for (const auto& c : cases) {
    // The errno is printed because all rows share this one check.
    EXPECT_EQ(WindowsErrorFromErrno(c.err), c.windows) << "errno " << c.err;
  }
}

TEST(OsErrorTest, LastErrorBelongsToTheThread) {
  SetLastOSError(kErrorAccessDenied);
  std::thread([] {
    // A new thread starts at success, although the starting thread has just stored an error.
    EXPECT_EQ(LastOSError(), kErrorSuccess);
    errno = ENOENT;
    SetLastOSErrorFromErrno();
    EXPECT_EQ(LastOSError(), kErrorFileNotFound);
  }).join();
  // The join comes first, so the other thread has certainly stored its own error by the time this
  // one is read again.
  EXPECT_EQ(LastOSError(), kErrorAccessDenied);
}

TEST(OsErrorTest, PathsLongerThan255BytesAreRefused) {
  // Starts from a known value, so the check after the accepted path shows that success leaves the
  // last error alone.
  SetLastOSError(kErrorSuccess);
  EXPECT_TRUE(CheckPathLength(std::string(255, 'a').c_str()));
  EXPECT_EQ(LastOSError(), kErrorSuccess);
  EXPECT_FALSE(CheckPathLength(std::string(256, 'a').c_str()));
  EXPECT_EQ(LastOSError(), kErrorFilenameTooLong);
}

}  // namespace
}  // namespace platform
