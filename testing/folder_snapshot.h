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

// Makes `path` (made when missing) hold exactly `files` and nothing else: hidden files and
// folders go too. A file whose bytes already are those of `files` stays as it is; every other is
// removed and written anew, so a run that changed a few files of a large folder costs the
// rewriting of those few.
void RestoreFolder(const std::string& path, const FolderSnapshot& files);

}  // namespace testing_support
