// Backup of a company.
#include "app/shell/maintenance/company_backup.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "app/schema/company_work.h"
#include "app/shell/maintenance/company_tables.h"
#include "app/shell/maintenance/same_folder.h"
#include "engine/components/cairn_engine.h"
#include "engine/core/values/engine_error.h"
#include "platform/os/file.h"
#include "platform/os/os_error.h"

namespace kestal {

namespace fs = std::filesystem;

// Copies a company's table files into a backup folder as one all-or-nothing change. BackupCompany
// closes the datasets, takes the exclusive hold, finishes changes left pending and then calls
// CopyCompany. That lists the source files, copies each one into a work folder and publishes them
// together at the end. Failures travel as exceptions, mostly through BackupFailed, and the local
// objects undo the hold and reopen the table while the stack unwinds. CheckBackupFolder is
// separate: callers run it on typed text beforehand, as BackupCompany does not check the folder
// itself.
std::string DefaultBackupFolder(const std::string& database_path, std::string_view weekday) {
  return database_path + "/backup/" + std::string(weekday);
}

namespace {

// Strings of different length compare unequal, because both ends are given to std::equal. The
// casts matter: std::tolower is undefined for a negative char, which bytes above 127 can be.
bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

[[noreturn]] void BackupFailed(const std::string& why) {
  throw std::runtime_error("The backup failed: " + why + "\rThe backup folder is as it was.");
}

// Copies one file into the folder through the engine's file layer, and makes it durable.
void CopyFile(const fs::path& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  if (!in) BackupFailed(from.filename().string() + " could not be read");
  platform::FileSystem& files = cairn::RequireEngine().DataEngine().Files().FileSystem();
  // An existing file of that name makes the creation fail instead of being overwritten.
  std::unique_ptr<platform::File> out = files.Create(to, {.must_not_exist = true});
  const auto failed = [&] {
    BackupFailed(from.filename().string() + " could not be copied (system error " +
                 std::to_string(platform::LastOSError()) + ")");
  };
  if (!out) failed();
  std::vector<char> buffer(1 << 20);
  int64_t offset = 0;
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const int64_t got = in.gcount();
    // The last read usually comes up short and ends the loop, yet its bytes still have to be
    // written. A file of 2.5 MiB goes out as 1, 1 and 0.5 MiB; one of exactly 2 MiB gets a third
    // read of 0 bytes, which is skipped.
    if (got > 0 && out->WriteAt(offset, buffer.data(), got) != got) failed();
    offset += got;
  }
  if (in.bad()) BackupFailed(from.filename().string() + " could not be read");
  // Sync and Close can report a write error that WriteAt did not, so both results count before the
  // file is taken as copied.
  if (!out->Sync() || !out->Close()) failed();
}

// The company's table files lying directly in its folder.
std::vector<fs::path> CompanyTableFiles(const std::string& folder) {
  std::error_code error;
  std::vector<fs::path> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    if (entry.is_regular_file() && IsCompanyTableFile(entry.path().filename().string())) files.push_back(entry.path());
  }
  // A folder that cannot be opened gives an empty loop, so without this test it would look like a
  // company without tables.
  if (error) BackupFailed("the company folder cannot be read (" + error.message() + ")");
  // Directory order is unspecified; sorting gives the same copy order from run to run.
  std::sort(files.begin(), files.end());
  return files;
}

// Plays back what another copy of the program left half applied when it died, under the hold:
// the copy must see every table whole.
void FinishPendingChanges(OpenCompany& company) {
  if (!CleanUpCompanyWork(company.database)) {
    BackupFailed("a change another program left unfinished in the company could not be completed");
  }
}

// A database component on the backup folder, on the company's session, closed when it goes.
class BackupFolder {
 public:
  BackupFolder(cairn::TCairnSession& session, const std::string& folder) {
    database_.SetSessionName(session.SessionName());
    database_.SetDatabaseName("KestalBackup");
    database_.SetDirectory(folder);
  }
  // An exception leaving a destructor would end the program, above all while a failed copy is
  // already unwinding.
  ~BackupFolder() {
    try {
      database_.Close();
    } catch (const std::exception&) {
    }
  }
  BackupFolder(const BackupFolder&) = delete;
  BackupFolder& operator=(const BackupFolder&) = delete;
  cairn::TCairnDatabase& Database() { return database_; }

 private:
  cairn::TCairnDatabase database_;
};

void CopyCompany(OpenCompany& company, const std::string& to_folder,
                 const std::function<void(const std::string&)>& copied) {
  const std::vector<fs::path> files = CompanyTableFiles(company.database_path);
  std::error_code error;
  fs::create_directories(to_folder, error);
  if (error) BackupFailed("the folder " + to_folder + " cannot be made (" + error.message() + ")");
  try {
    BackupFolder target(company.session, to_folder);
    // Declared after the target, the work is destroyed before the database it refers to.
    CompanyWork work(target.Database());
    for (const fs::path& file : files) {
      CopyFile(file, work.Folder() + file.filename().string());
      if (copied) copied(file.filename().string());
    }
    // Reached only when each file was copied in full; any exception above skips it.
    work.Publish();
  } catch (const cairn::ECairnEngineError& engine_error) {
    BackupFailed(engine_error.what());
  }
}

}  // namespace

// The length is measured before the delimiter is dropped: "/a/" has 3 characters and is refused,
// while "/ab/" has 4 and comes back as "/ab".
std::string CheckBackupFolder(std::string_view text, const std::string& database_path) {
  if (text.empty()) throw std::runtime_error("Backup to folder must be entered");
  if (text.size() < 4) throw std::runtime_error("Backup to folder invalid");
  std::string folder(text);
  if (folder.back() == '\\' || folder.back() == '/') folder.pop_back();
  std::string company = database_path;
  if (!company.empty() && (company.back() == '\\' || company.back() == '/')) company.pop_back();
  // The text comparison catches a different letter case; SameFolder catches other spellings of the
  // path, such as a link or a "..".
  if (EqualIgnoringCase(folder, company) || SameFolder(folder, database_path)) {
    throw std::runtime_error("Backup to folder must not be same as database folder");
  }
  return folder;
}

void BackupCompany(OpenCompany& company, const std::string& to_folder,
                   const std::function<void(const std::string&)>& copied) {
  // Destruction runs in reverse order, so the exclusive hold ends before this object reopens the
  // table. Swapping the two declarations would reopen it while the hold still stands.
  const ReopenCompanyTable reopen(company.company_table);
  if (company.database.Connected()) company.database.CloseDataSets();
  ExclusiveCompanyUse hold(company.company_table, company.title);
  FinishPendingChanges(company);
  CopyCompany(company, to_folder, copied);
}

}  // namespace kestal
