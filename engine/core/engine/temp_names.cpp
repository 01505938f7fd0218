#include "engine/core/engine/temp_names.h"

#include <filesystem>

#include "engine/core/engine/engine_errors.h"
#include "engine/core/engine/file_registry.h"
#include "engine/core/values/engine_utils_path.h"
#include "platform/os/directory.h"
#include "platform/os/file.h"
#include "platform/os/os_error.h"
#include "platform/os/system_info.h"

namespace cairn {

std::string TempNames::CreateTempFileName(std::string_view directory, std::string_view extension, bool inMemory) {
  const int64_t threadId = platform::ThreadID();
  const std::string prefix = std::to_string(threadId < 0 ? -threadId : threadId).substr(0, 5);
  const std::string folder = IncludeTrailingPathDelimiter(directory);
  for (uint64_t n = 0;; ++n) {
    std::string candidate = folder + prefix + std::to_string(n) + std::string(extension);
    if (files_.FileExists(candidate, inMemory)) continue;
    if (inMemory) return candidate;
    // Reserve the disk name: only the one creator of a new file gets it, whatever other threads
    // or processes share the folder.
    auto reserved = files_.FileSystem().Create(candidate, {.must_not_exist = true, .owner_only = true});
    if (reserved) {
      reserved->Close();
      return candidate;
    }
    // Only a name another creator has is passed over. Any other failure leaves the name nobody's,
    // so it is raised here as what it is: a caller given the name would meet some other error on it.
    if (platform::LastOSError() == platform::kErrorAlreadyExists) continue;
    errors_.RaiseFileError(errors_.MapLastOSError(), candidate);
  }
}

std::string TempNames::PrivateDirectory() {
  std::lock_guard<std::mutex> guard(private_directory_mutex_);
  if (private_directory_.empty()) private_directory_ = platform::MakePrivateTempDir(platform::TempDirectory(), "cairn");
  return private_directory_;
}

void TempNames::RemovePrivateDirectory() {
  std::lock_guard<std::mutex> guard(private_directory_mutex_);
  if (private_directory_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove(private_directory_, ignored);  // only when empty
  private_directory_.clear();
}

}  // namespace cairn
