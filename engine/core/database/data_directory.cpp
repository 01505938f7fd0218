/*
 * Holds the part of an open database that is the same for every kind: deriving table names,
 * opening cursors, and reporting on backups and restores. Backup and Restore both go through
 * Reported, which sets the progress and log flags, commits a running transaction, calls the
 * virtual Run method and turns an exception into a log line and a failed answer. DoLog and
 * DoSteppedProgress test those same flags, so they must be set before any work that reports.
 */
#include "engine/core/database/data_directory.h"

#include <exception>
#include <stdexcept>

#include "engine/core/values/engine_error.h"
#include "engine/core/values/engine_utils.h"
#include "engine/core/values/engine_utils_path.h"
#include "platform/os/system_info.h"

namespace cairn {

namespace {

// Sets the wanted flags for the length of one operation; both are wanted again afterwards.
class WantedReports {
 public:
  WantedReports(bool& progress, bool& log, bool progressWanted, bool logWanted) : progress_(progress), log_(log) {
    progress_ = progressWanted;
    log_ = logWanted;
  }
  // Sets true, not the earlier values, so ending one of these inside another would switch the
  // outer one's reports back on.
  ~WantedReports() {
    progress_ = true;
    log_ = true;
  }
  // A copy's destructor would reset the flags while the operation still runs.
  WantedReports(const WantedReports&) = delete;
  WantedReports& operator=(const WantedReports&) = delete;

 private:
  bool& progress_;
  bool& log_;
};

}  // namespace

TDataDirectory::TDataDirectory(TDataSession& session, std::string_view name, bool keepTablesOpen)
    : keep_tables_open_(keepTablesOpen), session_(session), given_name_(name.substr(0, kMaxNameLength)) {}

bool TDataDirectory::IsMemory() const { return IsMemoryDatabase(given_name_); }

// The cut comes last, so folder and extension do not count towards the limit: a 58-character name
// with a 4-character extension keeps all 58.
std::string TDataDirectory::TableNameOf(std::string_view name, bool temporary) const {
  const std::string& ext =
      Engine().Settings().Extension(temporary ? EngineExtension::kTableDataTemp : EngineExtension::kTableData);
  std::string table = RemoveFileExt(ExtractFileName(TrimText(name)), ext);
  if (table.size() > kMaxNameLength) table.resize(kMaxNameLength);
  return table;
}

// Thread 1234567 tries 123450, then 123451 and so on, each with the extension. Threads may share
// the five digits; the existence test keeps their names apart. The sign is dropped from a negative
// id.
std::string TDataDirectory::CreateTempTableName() {
  const std::string& ext = Engine().Settings().Extension(EngineExtension::kTableDataTemp);
  const int64_t threadId = platform::ThreadID();
  const std::string prefix = std::to_string(threadId < 0 ? -threadId : threadId).substr(0, 5);
  for (uint64_t i = 0;; ++i) {
    std::string candidate = prefix + std::to_string(i) + ext;
    if (!TableExists(candidate, {.temporary = true})) return candidate;
  }
}

CursorHandle TDataDirectory::OpenCursor(const CursorOptions& options) {
  const CursorMaker& maker = Cursors().Maker();
  if (!maker) throw std::logic_error("no cursor kind is installed for this kind of database");
  // The use is taken first, so that it goes back when the open fails.
  DatabaseHandle use = ShareUse();
  if (!use) throw std::logic_error("the database is not one of its session's open databases");
  CursorPointer cursor = maker(*this, options);
  return CursorHandle(std::move(use), std::move(cursor));
}

void TDataDirectory::CommitIfInTransaction() {
  if (in_transaction_) Commit({.force_flush = true});
}

// ---------------------------------------------------------------------------------------
// Backup and restore: the failure path shared by both kinds

// Runs a backup or restore with the wanted reports, after committing a running transaction; a
// failure becomes the log line "Error during <what> of database <name> - <message>" and the
// answer failed.
template <typename Result, typename Run>
Result TDataDirectory::Reported(std::string_view what, bool progressWanted, bool logWanted, Result failed,
                                const Run& run) {
  // Stands outside the try block, so the flags still hold in the handler: with logWanted false the
  // failure is not logged either.
  WantedReports wanted(progress_wanted_, log_wanted_, progressWanted, logWanted);
  try {
    CommitIfInTransaction();
    return run();
  } catch (...) {
    DoLog("Error during " + std::string(what) + " of database " + GetName() + " - " +
          ErrorMessageOf(std::current_exception()));
    return failed;
  }
}

bool TDataDirectory::Backup(std::string_view backupFile, const std::vector<std::string>& tables,
                            const BackupOptions& options) {
  return Reported("backup", options.progress_wanted, options.log_wanted, false,
                  [&] { return RunBackup(backupFile, tables, options); });
}

// Does not go through Reported: a running transaction stays open, and a failure leaves no log
// line.
std::optional<BackupInfo> TDataDirectory::GetBackupInfo(std::string_view backupFile) {
  try {
    return RunGetBackupInfo(backupFile);
  } catch (...) {
    return std::nullopt;
  }
}

RestoreResult TDataDirectory::Restore(std::string_view backupFile, const std::vector<std::string>& tables,
                                      const RestoreOptions& options) {
  return Reported("restore", options.progress_wanted, options.log_wanted, RestoreResult{},
                  [&] { return RunRestore(backupFile, tables, options); });
}

// Silent unless the running operation wants progress and a hook is installed.
void TDataDirectory::DoSteppedProgress(std::string_view text, int32_t percent) {
  if (progress_wanted_ && progress_hook_.Installed()) progress_hook_(text, percent);
}

void TDataDirectory::DoLog(std::string_view text) {
  if (log_wanted_ && log_hook_.Installed()) log_hook_(text);
}

}  // namespace cairn
