// Unique temporary file names and the engine's private folder.
//
// A temporary disk name is reserved by creating the file exclusively (an empty file), so no
// other thread or process gets the same name. The private folder is made with mkdtemp (mode
// 0700) under the system temporary folder on first use and removed by the engine's Stop when it
// is empty.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

namespace cairn {

class FileRegistry;

class TempNames {
 public:
  explicit TempNames(FileRegistry& files) : files_(files) {}

  // The first free name directory + prefix + n + extension, where the prefix is the first five
  // digits of the calling thread's id.
  std::string CreateTempFileName(std::string_view directory, std::string_view extension, bool inMemory);
  std::string PrivateDirectory();
  // Removes the private folder when it is empty, and forgets it.
  void RemovePrivateDirectory();

 private:
  FileRegistry& files_;
  std::mutex private_directory_mutex_;
  std::string private_directory_;
};

}  // namespace cairn
