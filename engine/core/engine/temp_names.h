// Unique temporary file names and the engine's private folder.
//
// A temporary disk name is reserved by creating the file exclusively (an empty file), so no
// other thread or process gets the same name; a name whose file could not be made is never handed
// out. The private folder is made with mkdtemp (mode
// 0700) under the system temporary folder on first use and removed by the engine's Stop when it
// is empty.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

namespace cairn {

class EngineErrors;
class FileRegistry;

class TempNames {
 public:
  TempNames(FileRegistry& files, EngineErrors& errors) : files_(files), errors_(errors) {}

  // The first free name directory + prefix + n + extension, where the prefix is the first five
  // digits of the calling thread's id. On disk the name's file is made: a name whose file exists
  // is passed over, and any other failure to make it is raised (the system error's engine code,
  // naming the file).
  std::string CreateTempFileName(std::string_view directory, std::string_view extension, bool inMemory);
  std::string PrivateDirectory();
  // Removes the private folder when it is empty, and forgets it.
  void RemovePrivateDirectory();

 private:
  FileRegistry& files_;
  EngineErrors& errors_;
  std::mutex private_directory_mutex_;
  std::string private_directory_;
};

}  // namespace cairn
