// Changing a company folder as a whole: its tables made where nobody sees them and put in place in
// one step, so that a kill at any moment leaves the folder as it was or wholly changed.
//
// Creating a company, the sample company, an import and a backup all go this way:
//  1. A work folder is made inside the target folder, ".kestal-work-XXXXXX", with an owner file
//     that the working process holds open exclusively from the start to the end. The new tables
//     are made and filled there, as a database of their own (Draft), under their own names;
//     nothing of the target folder changes.
//  2. Publishing moves the work tables' files into the target folder under names of this run
//     ("kestal-work-XXXXXX-" + the file's name), which no table of the company has, then puts them
//     in the place of the company's tables with one redo journal of the engine (ReplaceTablesFiles).
//     Before that journal is whole the target's tables are as they were; once it is, the change is
//     decided, and whoever opens the folder next finishes it. `Company`'s data file is the last
//     file to move, so a folder with "company.dat" holds every table of the change.
//  3. What an interrupted run left is removed by the next run in the same folder (CleanUpCompanyWork,
//     which every CompanyWork runs first): the folder's journals are ended first, so a decided
//     change is finished; then every work folder whose owner is gone goes, with the files its run
//     moved into the folder. A run whose owner file is held is alive and left alone.
//
// Only the tables' names in the target folder take the engine's locks; the names of a run are
// nobody else's, and no lock slot is ever spent on them.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/cairn_database.h"
#include "platform/os/file.h"

namespace kestal {

struct PublishOptions {
  // The tables make a new company: none of them may exist in the target (13060 names the first
  // that does, and nothing changes).
  bool new_company = false;
  // Runs once the tables' write locks are held, just before the files are checked for users: the
  // caller lets go of what it held open to keep others out (the exclusive company table).
  std::function<void()> once_locked = nullptr;
};

class CompanyWork {
 public:
  // `target`: a database component on a local folder. Connects it (which ends the journals a dead
  // process left there), removes what interrupted runs left, and makes and holds the work folder.
  explicit CompanyWork(cairn::TCairnDatabase& target);
  // Unless published: the draft is closed, and the work folder and the files this run moved into
  // the target go (those a decided journal still needs stay for the next open to finish).
  ~CompanyWork();

  // The work folder, ending with "/".
  const std::string& Folder() const { return folder_; }
  // A database component on the work folder, on the target's session, connected; closed by
  // Publish.
  cairn::TCairnDatabase& Draft();

  // Puts every company table of the work folder in the place of the target's table of its name
  // (see above). Raises the engine's error when the change could not be decided; the target is
  // then as it was.
  void Publish(const PublishOptions& options = {});

 private:
  void Discard() noexcept;

  cairn::TCairnDatabase& target_;
  std::string target_folder_;  // ending with "/"
  std::string id_;             // "XXXXXX"
  std::string folder_;
  std::unique_ptr<platform::File> owner_;
  std::unique_ptr<cairn::TCairnDatabase> draft_;
  std::vector<std::string> moved_;  // paths in the target folder
  bool published_ = false;
};

// Ends the journals dead processes left in the folder of `target` (a local database component,
// connected here) and removes what interrupted runs left (step 3 above). Nothing is removed while
// a journal stays, nor anything of a live run. False when a journal stays: a change that a live
// writer holds, or one that could not be played now (the folder's tables may then be half
// changed until it is).
bool CleanUpCompanyWork(cairn::TCairnDatabase& target);

// The same for a folder that is about to be opened as a company, through a database component of
// its own on the session `session_name`: the folder is left untouched (not even a lock file is
// made) unless it holds a run's names or a table's journal. Failures are left for the opening of
// the tables, which raises them.
void CleanUpCompanyFolder(const std::string& session_name, const std::string& folder);

// True for a name of the folder that belongs to a run (its work folder, or a file it moved).
bool IsCompanyWorkName(const std::string& name);

}  // namespace kestal
