// Tables put in the place of others, through one redo journal.
#include "engine/core/database/table_replace.h"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "engine/core/database/local_database.h"
#include "engine/core/database/local_table.h"
#include "engine/core/database/table_journal.h"
#include "engine/core/engine/engine_file.h"
#include "engine/core/files/os_layer.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/core/values/engine_utils_path.h"
#include "engine/core/values/finally.h"
#include "platform/os/directory.h"

namespace cairn {

namespace {

// Pairs a table file with the extension its backup copy takes, so the backup step and the journal
// step walk the same list.
struct Kind {
  FileKind kind;
  EngineExtension backup;
};
constexpr Kind kSideFiles[] = {{FileKind::kIndex, EngineExtension::kTableIndexBackup},
                               {FileKind::kBlob, EngineExtension::kTableBlobBackup}};
constexpr Kind kDataFile = {FileKind::kData, EngineExtension::kTableDataBackup};

// locked: the names whose write locks are taken and under which the journal is written.
void Replace(LocalDatabase& database, const std::vector<TableReplacement>& tables, const ReplaceTablesOptions& options,
             const std::vector<std::string>& locked) {
  const EngineSettings& settings = database.Engine().Settings();
  const auto path = [&](const std::string& of, FileKind kind) {
    return ResolveFileName(LocalTable::TableFilePath(database, of, kind, false));
  };
  // Declared before everything else that touches the files, so it is released last: the existence
  // check, the backups and the playback all run under these locks.
  FileSwitchLocks locks(database, locked);
  // Asked only under the locks, and only of the data file: an index or BLOB file alone does not
  // make a table exist here.
  if (options.new_tables_only) {
    for (const TableReplacement& table : tables) {
      if (platform::FileExists(path(table.name, FileKind::kData))) {
        database.Engine().Errors().RaiseError(CAIRN_TABLEEXISTS, {.database = database.GetName(), .table = table.name});
      }
    }
  }
  // Comes before the backups and the in-use check, since a table the caller still held open would
  // make RefuseFilesInUse raise 11013.
  if (options.once_locked) options.once_locked();
  if (options.keep_backup) {
    for (const TableReplacement& table : tables) {
      for (const Kind& kind : {kSideFiles[0], kSideFiles[1], kDataFile}) {
        TEngineFile backup(&database.Engine());
        backup.FileName = database.Path() + table.name + settings.Extension(kind.backup);
        // An earlier backup goes even when the table has no such file now; otherwise an old BLOB
        // backup could stay beside a newer data backup it does not belong to.
        if (backup.Exists()) backup.DeleteFile();
        TEngineFile old_file(&database.Engine());
        old_file.FileName = path(table.name, kind.kind);
        if (!old_file.Exists()) continue;
        old_file.ReadOnly = true;
        old_file.Open();
        WithRelease([&] { old_file.CopyToPath(backup.FileName, 0); }, [&] { old_file.Close(); });
      }
    }
  }
  JournalBuilder journal(JournalKind::kRedo, JournalRandom());
  // Adds at most one entry for one file of one table. If the replacement has an index but no BLOB
  // file and the old table has both, the index becomes a rename and the old BLOB file a delete; a
  // file neither has adds nothing.
  auto add = [&](const TableReplacement& table, FileKind kind, std::vector<std::string>& in_use) {
    const std::string new_file = path(table.replacement, kind);
    const std::string old_file = path(table.name, kind);
    const bool old_exists = platform::FileExists(old_file);
    if (old_exists) in_use.push_back(old_file);
    if (platform::FileExists(new_file)) {
      in_use.push_back(new_file);
      // A table that does not exist yet takes the name the caller gave it.
      const std::string target = old_exists
                                     ? ExtractFileName(old_file)
                                     : ExtractFileName(LocalTable::TableFilePath(database, table.name, kind, false));
      // No rename replaces what is not a file (a folder in the way): refused before anything moves.
      std::error_code error;
      // FileExists said no but something has the name. The error_code form does not throw; a
      // failed look counts as nothing there.
      if (!old_exists && std::filesystem::exists(old_file, error)) {
        database.Engine().Errors().RaiseFileError(CAIRN_WRITEERR, old_file);
      }
      journal.AddRename(ExtractFileName(new_file), target);
    } else if (old_exists) {
      // A file the new table does not have (no BLOB fields any more).
      journal.AddDelete(ExtractFileName(old_file));
    }
  };
  // Kept per table so that a refusal names the table whose file is in use.
  std::vector<std::vector<std::string>> in_use(tables.size());
  // For tables A and B the entries run A index, A BLOB, B index, B BLOB, then A data, B data.
  for (size_t n = 0; n < tables.size(); ++n) {
    for (const Kind& kind : kSideFiles) add(tables[n], kind.kind, in_use[n]);
  }
  for (size_t n = 0; n < tables.size(); ++n) add(tables[n], kDataFile.kind, in_use[n]);
  // Every table is checked before the first journal file is made, so a refusal leaves all the
  // tables as they were.
  for (size_t n = 0; n < tables.size(); ++n) RefuseFilesInUse(database, tables[n].name, in_use[n]);
  journal.Close();
  // Takes the same names as the locks, because a journal file is written for each and its table
  // must be locked.
  RedoJournal redo(database, locked);
  redo.Create();
  redo.Run(journal.Bytes(), nullptr);
}

}  // namespace

// An empty list returns before any lock or journal, and once_locked is not called.
void ReplaceTablesFiles(LocalDatabase& database, const std::vector<TableReplacement>& tables,
                        const ReplaceTablesOptions& options) {
  if (tables.empty()) return;
  std::vector<std::string> names;
  for (const TableReplacement& table : tables) names.push_back(table.name);
  Replace(database, tables, options, names);
}

void ReplaceTablesFiles(TDataDirectory& database, const std::vector<TableReplacement>& tables,
                        const ReplaceTablesOptions& options) {
  auto* local = dynamic_cast<LocalDatabase*>(&database);
  // The cast gives null for a database of another kind, so both refusals share this test.
  if (local == nullptr || local->IsMemory()) throw std::logic_error("tables are put in place only in a local folder");
  ReplaceTablesFiles(*local, tables, options);
}

void ReplaceTableFiles(LocalDatabase& database, std::string_view name, std::string_view replacement, bool keep_backup) {
  const TableReplacement table{std::string(name), std::string(replacement)};
  // Both names are locked, so both get a journal file and opening either table finds an unfinished
  // switch.
  Replace(database, {table}, {.keep_backup = keep_backup}, {table.name, table.replacement});
}

}  // namespace cairn
