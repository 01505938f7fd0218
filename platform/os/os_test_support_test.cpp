// Child bodies used by the multi-process tests of this folder.
//
// os_try <what> <path> [offset length]
//   what: open-shared, open-exclusive, open-readonly-exclusive, create, delete,
//         lock (shared open, then one lock).
//   exits kChildSucceeded, kChildRefused (error 32) or kChildOtherError.
// os_hold <what> <path> <marker> <go> [offset length]
//   does the same, creates marker, waits for go, then exits holding it all.
#include "platform/os/os_test_support.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/directory.h"
#include "platform/os/file.h"
#include "platform/os/os_error.h"
#include "testing/child_process.h"

namespace platform_test {

bool WaitForFile(const std::string& path) {
  for (int i = 0; i < 20'000; ++i) {
    if (access(path.c_str(), F_OK) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

void TouchFile(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "w");
  if (file != nullptr) std::fclose(file);
}

namespace {

int ResultCode(bool ok) {
  if (ok) return kChildSucceeded;
  return platform::LastOSError() == platform::kErrorSharingViolation ? kChildRefused : kChildOtherError;
}

// Does `what`; keeps the file open in `held` when it succeeds.
int Perform(const std::vector<std::string>& args, size_t rangeAt, std::unique_ptr<platform::File>& held) {
  auto& disk = platform::RealFileSystem();
  const std::string& what = args.at(0);
  const std::string& path = args.at(1);
  if (what == "open-shared") {
    held = disk.Open(path, platform::OpenAccess::kReadWrite, platform::ShareAccess::kShared);
    return ResultCode(held != nullptr);
  }
  if (what == "open-exclusive") {
    held = disk.Open(path, platform::OpenAccess::kReadWrite, platform::ShareAccess::kExclusive);
    return ResultCode(held != nullptr);
  }
  if (what == "open-readonly-exclusive") {
    held = disk.Open(path, platform::OpenAccess::kReadOnly, platform::ShareAccess::kExclusive);
    return ResultCode(held != nullptr);
  }
  if (what == "create") {
    held = disk.Create(path, {});
    return ResultCode(held != nullptr);
  }
  if (what == "delete") return ResultCode(platform::DeleteFile(path));
  if (what == "lock") {
    held = disk.Open(path, platform::OpenAccess::kReadWrite, platform::ShareAccess::kShared);
    if (!held) return kChildOtherError;
    const int64_t offset = std::strtoll(args.at(rangeAt).c_str(), nullptr, 0);
    const int64_t length = std::strtoll(args.at(rangeAt + 1).c_str(), nullptr, 0);
    return ResultCode(held->LockRegion(offset, length));
  }
  return kChildOtherError;
}

}  // namespace
}  // namespace platform_test

KESTAL_CHILD(os_try) {
  std::unique_ptr<platform::File> held;
  return platform_test::Perform(args, 2, held);
}

KESTAL_CHILD(os_hold) {
  std::unique_ptr<platform::File> held;
  const int result = platform_test::Perform(args, 4, held);
  if (result != platform_test::kChildSucceeded) return result;
  platform_test::TouchFile(args.at(2));
  if (!platform_test::WaitForFile(args.at(3))) return platform_test::kChildOtherError;
  return platform_test::kChildSucceeded;  // exits holding the open and its locks
}
