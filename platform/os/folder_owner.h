// A folder's mark of the live process that owns it, for folders that a process makes in a shared
// place (a server's session folders in the temporary directory) and that nobody else removes while
// their owner lives, but somebody must once it is gone.
//
// The mark is a file in the folder that the owner holds locked (an open-file-description lock)
// while it keeps the mark. The system drops that lock when the process ends, however it ends, so a
// mark nobody holds tells that the folder's owner was killed or crashed before it could remove it.
#pragma once

#include <memory>
#include <string>

namespace platform {

class FolderOwnerMark {
 public:
  // Marks the folder as this process's. The mark is made under a passing name, locked, and only
  // then given its name, so nobody ever finds it unheld while its owner lives. Null, with the last
  // OS error set, when it cannot be made.
  static std::unique_ptr<FolderOwnerMark> Place(const std::string& folder);
  // Lets go of the mark; the file stays with the folder.
  ~FolderOwnerMark();
  FolderOwnerMark(const FolderOwnerMark&) = delete;
  FolderOwnerMark& operator=(const FolderOwnerMark&) = delete;

 private:
  explicit FolderOwnerMark(int fd) : fd_(fd) {}
  int fd_;
};

// Removes each folder of `parent` whose name begins with `prefix`, that this user owns, and whose
// owner mark nobody holds; returns how many went. A folder that a live process marks stays, and so
// does one without a mark: nothing tells whose it is. The remover holds the mark while it removes
// the folder, so two removers never work on one folder. Links are never followed.
int RemoveFoldersOfGoneOwners(const std::string& parent, const std::string& prefix);

}  // namespace platform
