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

[[noreturn]] void RefuseExport(std::string_view database, std::string_view table, const std::string& path,
                               std::string_view why) {
  const size_t slash = path.find_last_of("\\/");
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  RaiseEngineError(CAIRN_EXPORTERROR, MakeErrorContext(CAIRN_EXPORTERROR, {.database = database,
                                                                           .table = table,
                                                                           .message = "The file " + name +
                                                                                      " exists in the transfer "
                                                                                      "folder and " +
                                                                                      std::string(why)}));
}

}  // namespace

std::string TransferFilePath(std::string_view folder, std::string_view database, std::string_view name) {
  if (folder.empty() || !IsValidTableName(name)) {
    RaiseEngineError(CAIRN_REMOTEINVREQUEST,
                     MakeErrorContext(CAIRN_REMOTEINVREQUEST, {.database = database, .table = name}));
  }
  return IncludeTrailingPathDelimiter(folder) + std::string(name);
}

ExportedFiles::Found ExportedFiles::Identify(const std::string& path, FileIdentity& identity) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT ? Found::kNothing : Found::kOther;
  if (!S_ISREG(info.st_mode)) return Found::kOther;
  identity = {.device = static_cast<uint64_t>(info.st_dev),
              .inode = static_cast<uint64_t>(info.st_ino),
              .size = static_cast<int64_t>(info.st_size),
              .changed_ns = static_cast<int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
  return Found::kFile;
}

void ExportedFiles::Export(const std::string& path, std::string_view database, std::string_view table,
                           const std::function<void()>& write) {
  bool made = false;
  {
    const std::lock_guard lock(mutex_);
    if (writing_.contains(path)) RefuseExport(database, table, path, "is being written by another export");
    FileIdentity there;
    switch (Identify(path, there)) {
      case Found::kNothing: {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) RefuseExport(database, table, path, "was not made by an export");
        // Another failure (a missing folder, a full disk) is the write's to report.
        if (fd >= 0) {
          ::close(fd);
          made = true;
        }
        break;
      }
      case Found::kFile: {
        const auto found = made_.find(path);
        if (found == made_.end() || found->second != there) {
          RefuseExport(database, table, path, "was not made by an export, or was changed since");
        }
        break;
      }
      case Found::kOther:
        RefuseExport(database, table, path, "is no file an export made");
    }
    writing_.insert(path);
  }
  try {
    write();
  } catch (...) {
    Finish(path, made);
    throw;
  }
  Finish(path, false);
}

void ExportedFiles::Finish(const std::string& path, bool dropEmpty) {
  const std::lock_guard lock(mutex_);
  writing_.erase(path);
  FileIdentity now;
  Found found = Identify(path, now);
  // A file made for an export that failed before writing anything goes again.
  if (dropEmpty && found == Found::kFile && now.size == 0 && ::unlink(path.c_str()) == 0) found = Found::kNothing;
  if (found == Found::kFile) {
    made_[path] = now;
  } else {
    made_.erase(path);
  }
}

}  // namespace cairn
