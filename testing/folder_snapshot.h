// The files of a folder with their bytes: a fault test takes them before a change, puts them back
// before each run, and compares what a run left with them.
#pragma once

#include <functional>
#include <map>
#include <string>

namespace testing_support {

// File name -> contents.
using FolderSnapshot = std::map<std::string, std::string>;

// The regular files of `path` (hidden ones left out, as the engine's listings leave them), or those
// whose name `keep` accepts.
FolderSnapshot ReadFolder(const std::string& path, const std::function<bool(const std::string& name)>& keep = nullptr);

// Makes `path` hold exactly `files`: its regular files (hidden ones left alone) go, then each of
// `files` is written.
void WriteFolder(const std::string& path, const FolderSnapshot& files);

}  // namespace testing_support
