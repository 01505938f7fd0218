/*
 * Builds the path of a transfer file and guards which files an export may write. An export first
 * claims its path under the lock, where the file is made or matched against the recorded identity
 * and then emptied. The writing itself runs without the lock, through the one descriptor opened at
 * the start. Finishing takes the lock again, gives up the claim and records the file's new
 * identity, which is what the next export to that path is judged by.
 */
#include "engine/core/values/transfer_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "engine/core/values/engine_error.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/core/values/engine_utils_path.h"

namespace cairn {
namespace {

std::string_view FileNameOf(std::string_view path) {
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

[[noreturn]] void RefuseExport(std::string_view database, std::string_view table, const std::string& path,
                               std::string_view why) {
  RaiseEngineError(CAIRN_EXPORTERROR,
                   MakeErrorContext(CAIRN_EXPORTERROR, {.database = database,
                                                        .table = table,
                                                        .message = "The file " + std::string(FileNameOf(path)) +
                                                                   " exists in the transfer "
                                                                   "folder and " +
                                                                   std::string(why)}));
}

// An export that could not be written for a reason of the system's (a missing folder, a full
// disk), naming the table and the file.
[[noreturn]] void FailExport(std::string_view database, std::string_view table, const std::string& path,
                             std::string_view what, int error) {
  RaiseEngineError(
      CAIRN_EXPORTERROR,
      MakeErrorContext(CAIRN_EXPORTERROR,
                       {.database = database,
                        .table = table,
                        .message = "The file " + std::string(FileNameOf(path)) + " " + std::string(what) +
                                   " in the transfer folder (system error " + std::to_string(error) + ")"}));
}

}  // namespace

std::string TransferFilePath(std::string_view folder, std::string_view database, std::string_view name) {
  if (folder.empty() || !IsValidTableName(name)) {
    RaiseEngineError(CAIRN_REMOTEINVREQUEST,
                     MakeErrorContext(CAIRN_REMOTEINVREQUEST, {.database = database, .table = name}));
  }
  return IncludeTrailingPathDelimiter(folder) + std::string(name);
}

// Seconds and nanoseconds of the modification time become one number, so 2 s and 5 ns give
// 2000000005.
ExportedFiles::FileIdentity ExportedFiles::IdentityOf(const struct stat& info) {
  return {.device = static_cast<uint64_t>(info.st_dev),
          .inode = static_cast<uint64_t>(info.st_ino),
          .size = static_cast<int64_t>(info.st_size),
          .changed_ns = static_cast<int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

ExportedFiles::Found ExportedFiles::Identify(const std::string& path, FileIdentity& identity) {
  struct stat info {};
  // Only ENOENT means the name is free. Any other failure, such as a folder that may not be
  // searched, counts as something foreign and leads to a refusal.
  if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT ? Found::kNothing : Found::kOther;
  if (!S_ISREG(info.st_mode)) return Found::kOther;
  identity = IdentityOf(info);
  return Found::kFile;
}

int ExportedFiles::OpenAllowed(const std::string& path, std::string_view database, std::string_view table, bool& made) {
  made = false;
  if (writing_.contains(path)) RefuseExport(database, table, path, "is being written by another export");
  FileIdentity there;
  switch (Identify(path, there)) {
    case Found::kNothing: {
      // O_EXCL makes the call fail when something took the name after the look above, so an
      // existing file is never opened by this branch.
      const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd < 0 && errno == EEXIST) RefuseExport(database, table, path, "was not made by an export");
      if (fd < 0) FailExport(database, table, path, "cannot be made", errno);
      made = true;
      return fd;
    }
    case Found::kFile: {
      const auto found = made_.find(path);
      if (found == made_.end()) RefuseExport(database, table, path, "was not made by an export");
      // The file opened is the one judged: whatever took the name since the look above is refused.
      const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
      struct stat info {};
      // The whole identity is compared, size and time included, so a file rewritten in place is
      // refused although its inode is the same.
      if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || IdentityOf(info) != found->second) {
        if (fd >= 0) ::close(fd);
        RefuseExport(database, table, path, "was not made by an export, or was changed since");
      }
      // Emptying waits until the descriptor has passed the check; O_TRUNC in the open would
      // already have destroyed a file that is then refused.
      if (::ftruncate(fd, 0) != 0) {
        // Saved first because close may overwrite errno.
        const int error = errno;
        ::close(fd);
        FailExport(database, table, path, "cannot be emptied", error);
      }
      return fd;
    }
    case Found::kOther:
      break;
  }
  RefuseExport(database, table, path, "is no file an export made");
}

void ExportedFiles::Export(const std::string& path, std::string_view database, std::string_view table,
                           const std::function<void(const ExportSink& sink)>& write) {
  bool made = false;
  int fd = -1;
  {
    // Check and claim share one lock, so two exports cannot both find the path free. A refusal
    // raises before the claim is entered and leaves nothing to undo.
    const std::lock_guard lock(mutex_);
    fd = OpenAllowed(path, database, table, made);
    writing_.insert(path);
  }
  int64_t offset = 0;
  const ExportSink sink = [&](std::string_view bytes) {
    while (!bytes.empty()) {
      // A write may take only part of the bytes: if 4 of 10 are written, the offset moves on by 4
      // and the loop goes on with the other 6.
      const ssize_t wrote = ::pwrite(fd, bytes.data(), bytes.size(), offset);
      if (wrote < 0 && errno == EINTR) continue;
      // Zero counts as a failure too, otherwise the loop could spin without progress.
      if (wrote <= 0) {
        RaiseEngineError(CAIRN_WRITEERR,
                         MakeErrorContext(CAIRN_WRITEERR, {.database = database, .table = FileNameOf(path)}));
      }
      offset += wrote;
      bytes.remove_prefix(static_cast<size_t>(wrote));
    }
  };
  try {
    write(sink);
  } catch (...) {
    // Only a failed export passes on that it made the file; a successful one that wrote nothing
    // keeps its empty file.
    Finish(path, fd, made);
    throw;
  }
  Finish(path, fd, false);
}

void ExportedFiles::Finish(const std::string& path, int fd, bool dropEmpty) {
  const std::lock_guard lock(mutex_);
  writing_.erase(path);
  struct stat info {};
  const bool known = ::fstat(fd, &info) == 0;
  ::close(fd);
  FileIdentity there;
  // Just device and inode are compared here, since the question is whether the path still leads to
  // the descriptor's file, not whether its content changed.
  const bool named = known && Identify(path, there) == Found::kFile && there.SameFile(IdentityOf(info));
  // A file made for an export that failed before writing anything goes again.
  if (named && dropEmpty && there.size == 0 && ::unlink(path.c_str()) == 0) {
    made_.erase(path);
    return;
  }
  if (named) {
    // This also covers an export that failed after writing some bytes: its partial file is
    // recorded, so a retry may overwrite it.
    made_[path] = there;
  } else {
    // Without an entry, whatever now stands at the name is refused to later exports.
    made_.erase(path);
  }
}

}  // namespace cairn
