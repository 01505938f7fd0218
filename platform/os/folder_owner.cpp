/*
 * Ties a folder to a live process through a file lock. Place creates the mark, locks it and
 * returns an object whose open descriptor carries the lock, so the object's lifetime is the
 * ownership. RemoveFoldersOfGoneOwners tries to take the same lock on each candidate's mark, and
 * success is its proof that the owner let go.
 */
#include "platform/os/folder_owner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/os/byte_range_lock.h"
#include "platform/os/os_error.h"

namespace platform {
namespace {

constexpr const char* kMarkName = ".owner";
constexpr const char* kPassingMarkName = ".owner.new";

std::string InFolder(const std::string& folder, const char* name) {
  std::string path = folder;
  // "/tmp/a" and "/tmp/a/" both give "/tmp/a/.owner"; an empty folder gives a name relative to the
  // current directory.
  if (!path.empty() && path.back() != '/') path += '/';
  return path + name;
}

// The one byte of the mark its owner holds.
bool HoldMark(int fd) { return SetOfdLock(fd, F_WRLCK, 0, 1); }

}  // namespace

std::unique_ptr<FolderOwnerMark> FolderOwnerMark::Place(const std::string& folder) {
  const std::string passing = InFolder(folder, kPassingMarkName);
  const int fd = open(passing.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    SetLastOSErrorFromErrno();
    return nullptr;
  }
  // The lock belongs to the open file description, not to the name, so it survives the rename.
  bool placed = HoldMark(fd);
  if (placed && rename(passing.c_str(), InFolder(folder, kMarkName).c_str()) != 0) {
    SetLastOSErrorFromErrno();
    placed = false;
  }
  if (!placed) {
    unlink(passing.c_str());
    close(fd);
    return nullptr;
  }
  return std::unique_ptr<FolderOwnerMark>(new FolderOwnerMark(fd));
}

FolderOwnerMark::~FolderOwnerMark() { close(fd_); }

int RemoveFoldersOfGoneOwners(const std::string& parent, const std::string& prefix) {
  std::error_code error;
  int removed = 0;
  // A parent that cannot be opened sets error, so the loop never starts and the result is 0.
  std::filesystem::directory_iterator folders(parent.empty() ? "." : parent, error);
  for (; !error && folders != std::filesystem::directory_iterator(); folders.increment(error)) {
    const std::filesystem::directory_entry& entry = *folders;
    const std::string folder = entry.path().string();
    if (!entry.path().filename().string().starts_with(prefix)) continue;
    // Only this user's own folders: nobody else can have put anything into one of them.
    struct stat status {};
    // lstat reports a link as itself, so a link to a directory fails the S_ISDIR test.
    if (lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != geteuid()) continue;
    const int fd = open(InFolder(folder, kMarkName).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;
    if (HoldMark(fd)) {
      std::error_code failed;
      std::filesystem::remove_all(entry.path(), failed);
      if (!failed) ++removed;
    }
    // Closed only after the removal, since closing drops the lock that keeps other removers out.
    close(fd);
  }
  return removed;
}

}  // namespace platform
