/*
 * Feeds the bytes of each regular file directly inside a source-tree folder to a fuzz entry point
 * and counts the calls.
 */
#include "testing/corpus.h"

#include <filesystem>

#include "testing/temp_dir.h"
#include "testing/test_paths.h"

namespace testing_support {

size_t ReplayCorpus(const std::string& relative, FuzzEntry entry) {
  const std::string folder = SourcePath(relative);
  size_t fed = 0;
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) return 0;
  for (const auto& item : std::filesystem::directory_iterator(folder)) {
    if (!item.is_regular_file()) continue;
    // An unreadable file comes back empty, yet is still fed and counted.
    const std::string bytes = ReadText(item.path().string());
    entry(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ++fed;
  }
  return fed;
}

}  // namespace testing_support
