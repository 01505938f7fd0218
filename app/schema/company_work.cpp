// A company folder changed as a whole (the protocol is in the header).
#include "app/schema/company_work.h"

#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <system_error>

#include "app/schema/company_schema.h"
#include "engine/components/cairn_engine.h"
#include "engine/components/cairn_session.h"
#include "engine/core/database/table_journal.h"
#include "engine/core/database/table_replace.h"
#include "engine/core/journal/journal_playback.h"
#include "engine/core/values/engine_error_codes.h"
#include "platform/os/directory.h"
#include "platform/os/os_error.h"

namespace kestal {

namespace fs = std::filesystem;

namespace {

// Both kinds of name a run uses are built from this text and recognised by it in RunOf, so the
// builders and the parser must change together.
constexpr std::string_view kWorkName = "kestal-work-";  // then the run's six characters
// Must equal the number of X characters in the mkdtemp pattern, since the constructor cuts the id
// from the end of the folder's path by this length.
constexpr size_t kIdLength = 6;
constexpr std::string_view kOwnerFile = "owner";

std::string WithDelimiter(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

cairn::TDataEngine& Engine() { return cairn::RequireEngine().DataEngine(); }
platform::FileSystem& Files() { return Engine().Files().FileSystem(); }

// The run a name of the target folder belongs to: ".kestal-work-XXXXXX" (its work folder) or
// "kestal-work-XXXXXX-..." (a file it moved); empty for any other name.
std::string RunOf(const std::string& name) {
  // Drops the leading dot, so the prefix and the id stand at the same positions for both kinds of
  // name.
  const std::string_view rest = std::string_view(name).substr(name.starts_with('.') ? 1 : 0);
  if (!rest.starts_with(kWorkName) || rest.size() < kWorkName.size() + kIdLength) return {};
  const std::string_view id = rest.substr(kWorkName.size(), kIdLength);
  // The prefix has 12 characters and the id 6, so a work folder's name has exactly 18 after its
  // dot, as in ".kestal-work-a1B2c3". A moved file has no dot and a "-" at position 18, as in
  // "kestal-work-a1B2c3-Bank.dat".
  const bool folder = name.starts_with('.') && rest.size() == kWorkName.size() + kIdLength;
  const bool file =
      !name.starts_with('.') && rest.size() > kWorkName.size() + kIdLength && rest[kWorkName.size() + kIdLength] == '-';
  return folder || file ? std::string(id) : std::string();
}

std::string WorkFolderName(std::string_view id) { return "." + std::string(kWorkName) + std::string(id); }
std::string MovedPrefix(std::string_view id) { return std::string(kWorkName) + std::string(id) + "-"; }

// The engine database behind `database`, connected.
cairn::TDataDirectory& Connected(cairn::TCairnDatabase& database) {
  if (!database.Connected()) database.Open();
  return *database.EngineDatabase();
}

bool Durable(const cairn::TCairnDatabase& database) {
  return database.Session() != nullptr && database.Session()->ForceBufferFlush();
}

// True while a live run holds the owner file of the work folder.
bool RunIsAlive(const std::string& work_folder) {
  const std::string owner = WithDelimiter(work_folder) + std::string(kOwnerFile);
  // Without an owner file no process can be holding the run, so it counts as dead.
  if (!platform::FileExists(owner)) return false;
  // Asking for exclusive access is the probe: it can succeed only when nobody else holds the file
  // open.
  if (Files().Open(owner, platform::OpenAccess::kReadOnly, platform::ShareAccess::kExclusive)) return false;
  // Read straight after the failed open, before another system call can replace the error. A
  // sharing violation is the one failure that means a process holds the file.
  return platform::LastOSError() == platform::kErrorSharingViolation;
}

void RemoveFolderQuietly(const std::string& folder) {
  // With an error code argument, remove_all reports system failures there instead of throwing, so
  // a folder that can't be removed doesn't disturb the caller's own error handling.
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

// The company tables in the order they are published: `Company`, the table that makes a folder a
// company, last.
std::vector<std::string> PublishOrder() {
  std::vector<std::string> order;
  for (const TableSchema& table : CompanyTables()) {
    if (table.name != "Company") order.push_back(table.name);
  }
  order.push_back("Company");
  return order;
}

}  // namespace

bool IsCompanyWorkName(const std::string& name) { return !RunOf(name).empty(); }

bool CleanUpCompanyWork(cairn::TCairnDatabase& target) {
  // Ending the journals comes before anything is deleted, because playing a decided change takes
  // the files its run moved here.
  cairn::EndLeftJournalsOf(Connected(target));
  const std::string folder = WithDelimiter(target.Directory());
  // A journal that stays may still need the files a run moved here.
  if (!cairn::TablesWithJournals(folder).empty()) return false;
  std::set<std::string> live;
  std::vector<std::string> dead_folders;
  std::vector<std::pair<std::string, std::string>> moved;  // run, name
  std::error_code error;
  // The scan only collects. A moved file may be met before the work folder that shows its run to
  // be alive, so nothing can be judged until the whole folder has been read, and deleting
  // afterwards leaves the iteration undisturbed. If the folder can't be opened, the loop doesn't
  // run.
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    const std::string run = RunOf(name);
    if (run.empty()) continue;
    if (name.starts_with('.')) {
      if (RunIsAlive(folder + name)) {
        live.insert(run);
      } else {
        dead_folders.push_back(folder + name);
      }
    } else {
      moved.emplace_back(run, name);
    }
  }
  // The moved files first: a run is recognised as dead by its work folder, which goes last.
  for (const auto& [run, name] : moved) {
    // A moved file whose work folder is gone altogether is deleted too, since its run isn't among
    // the live ones.
    if (live.count(run) == 0) Files().Delete(folder + name);
  }
  for (const std::string& dead : dead_folders) RemoveFolderQuietly(dead);
  return true;
}

void CleanUpCompanyFolder(const std::string& session_name, const std::string& folder) {
  std::error_code error;
  bool left = !cairn::TablesWithJournals(folder).empty();
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    left = left || IsCompanyWorkName(entry.path().filename().string());
  }
  // Leaving here, before a database component exists, is what keeps an ordinary folder untouched.
  if (!left) return;
  cairn::TCairnDatabase database;
  database.SetSessionName(session_name);
  database.SetDatabaseName("kestalCleanUp");
  database.SetDirectory(folder);
  try {
    CleanUpCompanyWork(database);
  } catch (const std::exception&) {
  }
  database.Close();
}

CompanyWork::CompanyWork(cairn::TCairnDatabase& target) : target_(target) {
  // Runs before this run has any name in the folder, and connects the target on the way.
  CleanUpCompanyWork(target_);
  target_folder_ = WithDelimiter(target_.Directory());
  std::string pattern = target_folder_ + WorkFolderName("XXXXXX");
  // mkdtemp replaces the X characters in the buffer itself, so afterwards `pattern` holds the real
  // path. The id is cut from its end below.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("No work folder could be made in " + target_folder_ + ": " +
                             std::error_code(errno, std::generic_category()).message());
  }
  folder_ = WithDelimiter(pattern);
  id_ = pattern.substr(pattern.size() - kIdLength);
  // The handle is kept in a member because holding it is what marks the run as alive; closing it
  // early would let another run clean this folder up.
  owner_ = Files().Create(folder_ + std::string(kOwnerFile), {.must_not_exist = true, .owner_only = true});
  if (!owner_) {
    // A constructor that throws never gets its destructor run, so the new folder has to be removed
    // here.
    RemoveFolderQuietly(folder_);
    Engine().Errors().MapLastOSError();
    Engine().Errors().RaiseFileError(cairn::CAIRN_WRITEERR, folder_ + std::string(kOwnerFile));
  }
}

CompanyWork::~CompanyWork() {
  if (!published_) Discard();
}

cairn::TCairnDatabase& CompanyWork::Draft() {
  if (!draft_) {
    draft_ = std::make_unique<cairn::TCairnDatabase>();
    // Tables find a database by name within a session, so the draft joins the target's session,
    // and the run's id in its name keeps drafts of different runs apart.
    draft_->SetSessionName(target_.Session() != nullptr ? target_.Session()->SessionName() : target_.SessionName());
    draft_->SetDatabaseName("KestalWork" + id_);
    draft_->SetDirectory(folder_);
    // Connected at once, so the session knows it by its name before a table asks for it.
    draft_->Open();
  }
  return *draft_;
}

void CompanyWork::Publish(const PublishOptions& options) {
  // The draft must let go of its files before they are renamed away from under it.
  if (draft_) draft_->Close();
  std::vector<std::string> names;
  // The names are listed once, before the first rename, so the loops below work on a fixed list.
  platform::ListFiles(folder_, names);
  const cairn::EngineSettings& settings = Engine().Settings();
  const std::string extensions[] = {Lower(settings.Extension(cairn::EngineExtension::kTableData)),
                                    Lower(settings.Extension(cairn::EngineExtension::kTableIndex)),
                                    Lower(settings.Extension(cairn::EngineExtension::kTableBlob))};
  const std::string prefix = MovedPrefix(id_);
  std::vector<cairn::TableReplacement> tables;
  for (const std::string& table : PublishOrder()) {
    bool found = false;
    for (const std::string& name : names) {
      const std::string lower = Lower(name);
      // The whole name has to match, not just its beginning: "ItemCtl.dat" isn't taken for a file
      // of Item. Names that belong to no company table, such as the owner file, are not moved.
      const bool of_table = std::any_of(std::begin(extensions), std::end(extensions),
                                        [&](const std::string& ext) { return lower == Lower(table) + ext; });
      if (!of_table) continue;
      const std::string moved = target_folder_ + prefix + name;
      if (!Files().Rename(folder_ + name, moved, platform::RenameMode::kNoReplace)) {
        Engine().Errors().MapLastOSError();
        Engine().Errors().RaiseFileError(cairn::CAIRN_WRITEERR, moved);
      }
      // Recorded only after the rename succeeded, so that if a later step raises, Discard deletes
      // exactly the files this run put in the target folder.
      moved_.push_back(moved);
      // The first extension is the data file's, and only a table with a data file is handed over
      // for replacement.
      found = found || lower.ends_with(extensions[0]);
    }
    // Pairs the table's name with its moved name, for example Bank with "kestal-work-a1B2c3-Bank".
    // The order of PublishOrder carries over, which keeps Company last.
    if (found) tables.push_back({table, prefix + table});
  }
  // On a session that forces its buffers out, the renames must be on disk before a journal refers
  // to the new names.
  if (Durable(target_) && !Files().SyncDirectory(target_folder_)) {
    Engine().Errors().MapLastOSError();
    Engine().Errors().RaiseFileError(cairn::CAIRN_WRITEERR, target_folder_);
  }
  // If this raises, `published_` stays false and the destructor calls Discard, which looks at the
  // journals to learn whether the change was decided after all.
  cairn::ReplaceTablesFiles(Connected(target_), tables,
                            {.new_tables_only = options.new_company, .once_locked = options.once_locked});
  // Must be set before Discard, which reads it to leave the moved files alone, and it keeps the
  // destructor from discarding a second time.
  published_ = true;
  Discard();
}

void CompanyWork::Discard() noexcept {
  try {
    // An exception leaving this noexcept method would end the program, so a failure to close must
    // not stop the remaining clean-up.
    if (draft_) draft_->Close();
  } catch (...) {
  }
  draft_.reset();
  // A decided change that could not be finished needs the moved files: its journals stay with
  // them, and the next open of the folder finishes it.
  bool decided = published_;
  try {
    decided = decided || !cairn::TablesWithJournals(target_folder_).empty();
  } catch (...) {
    // When the journals can't be read, the change is taken as decided: keeping files nobody needs
    // costs only space, while deleting ones a journal needs would make the change impossible to
    // finish.
    decided = true;
  }
  if (!decided) {
    for (const std::string& moved : moved_) Files().Delete(moved);
  }
  moved_.clear();
  if (owner_) {
    // The owner file is released only after the moved files have been dealt with, because from
    // here on another run may treat this one as dead.
    owner_->Close();
    owner_.reset();
  }
  RemoveFolderQuietly(folder_);
}

}  // namespace kestal
