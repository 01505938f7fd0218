// A rebuilt table in the place of the old one, through one redo journal.
#include "engine/core/database/table_replace.h"

#include <string>
#include <vector>

#include "engine/core/database/local_database.h"
#include "engine/core/database/local_table.h"
#include "engine/core/database/table_journal.h"
#include "engine/core/files/os_layer.h"
#include "engine/core/values/engine_utils_path.h"
#include "platform/os/directory.h"

namespace cairn {

void ReplaceTableFiles(LocalDatabase& database, std::string_view name, std::string_view replacement, bool keep_backup) {
  const std::string table(name);
  const std::string rebuilt(replacement);
  const EngineSettings& settings = database.Engine().Settings();
  struct Kind {
    FileKind kind;
    EngineExtension backup;
  };
  // The data file goes last each time: a table without its data file is no table.
  const Kind kinds[] = {{FileKind::kIndex, EngineExtension::kTableIndexBackup},
                        {FileKind::kBlob, EngineExtension::kTableBlobBackup},
                        {FileKind::kData, EngineExtension::kTableDataBackup}};
  const auto path = [&](const std::string& of, FileKind kind) {
    return ResolveFileName(LocalTable::TableFilePath(database, of, kind, false));
  };
  const auto backup_path = [&](const Kind& kind) {
    return ResolveFileName(database.Path() + table + settings.Extension(kind.backup));
  };
  FileSwitchLocks locks(database, {table, rebuilt});
  std::vector<std::string> in_use;
  JournalBuilder journal(JournalKind::kRedo, JournalRandom());
  // The old files to their backup names (an earlier backup of a kind the table no longer has goes).
  for (const Kind& kind : kinds) {
    const std::string old_file = path(table, kind.kind);
    const std::string backup = backup_path(kind);
    if (platform::FileExists(old_file)) {
      in_use.push_back(old_file);
      journal.AddRename(ExtractFileName(old_file), ExtractFileName(backup));
    } else if (platform::FileExists(backup)) {
      journal.AddDelete(ExtractFileName(backup));
    }
  }
  // The new files in.
  for (const Kind& kind : kinds) {
    const std::string new_file = path(rebuilt, kind.kind);
    if (!platform::FileExists(new_file)) continue;
    in_use.push_back(new_file);
    journal.AddRename(ExtractFileName(new_file), ExtractFileName(path(table, kind.kind)));
  }
  if (!keep_backup) {
    for (const Kind& kind : kinds) {
      if (platform::FileExists(path(table, kind.kind))) journal.AddDelete(ExtractFileName(backup_path(kind)));
    }
  }
  RefuseFilesInUse(database, table, in_use);
  journal.Close();
  RedoJournal redo(database, {table, rebuilt});
  redo.Create();
  redo.Run(journal.Bytes(), nullptr);
}

}  // namespace cairn
