// Whether two paths name one folder on disk, whatever their spelling.
#pragma once

#include <string>

namespace kestal {

// True when both paths exist and are the same file on disk (device and inode): another letter
// case on a case-folding file system, a trailing delimiter, "..", a symbolic link or a bind
// mount all name the folder they lead to. False when either does not exist.
bool SameFolder(const std::string& a, const std::string& b);

}  // namespace kestal
