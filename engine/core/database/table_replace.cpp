// A rebuilt table in the place of the old one, through one redo journal.
#include "engine/core/database/table_replace.h"

#include <string>
#include <vector>

#include "engine/core/database/local_database.h"
#include "engine/core/database/local_table.h"
#include "engine/core/database/table_journal.h"
#include "engine/core/engine/engine_file.h"
#include "engine/core/files/os_layer.h"
#include "engine/core/values/engine_utils_path.h"
#include "engine/core/values/finally.h"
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
  // The data file goes last: a table is there with its data file.
  const Kind kinds[] = {{FileKind::kIndex, EngineExtension::kTableIndexBackup},
                        {FileKind::kBlob, EngineExtension::kTableBlobBackup},
                        {FileKind::kData, EngineExtension::kTableDataBackup}};
  const auto path = [&](const std::string& of, FileKind kind) {
    return ResolveFileName(LocalTable::TableFilePath(database, of, kind, false));
  };
  FileSwitchLocks locks(database, {table, rebuilt});
  if (keep_backup) {
    for (const Kind& kind : kinds) {
      TEngineFile backup(&database.Engine());
      backup.FileName = database.Path() + table + settings.Extension(kind.backup);
      if (backup.Exists()) backup.DeleteFile();
      TEngineFile old_file(&database.Engine());
      old_file.FileName = path(table, kind.kind);
      if (!old_file.Exists()) continue;
      old_file.ReadOnly = true;
      old_file.Open();
      WithRelease([&] { old_file.CopyToPath(backup.FileName, 0); }, [&] { old_file.Close(); });
    }
  }
  std::vector<std::string> in_use;
  JournalBuilder journal(JournalKind::kRedo, JournalRandom());
  for (const Kind& kind : kinds) {
    const std::string new_file = path(rebuilt, kind.kind);
    const std::string old_file = path(table, kind.kind);
    if (platform::FileExists(old_file)) in_use.push_back(old_file);
    if (platform::FileExists(new_file)) {
      in_use.push_back(new_file);
      journal.AddRename(ExtractFileName(new_file), ExtractFileName(old_file));
    } else if (platform::FileExists(old_file)) {
      // A file the new table does not have (no BLOB fields any more).
      journal.AddDelete(ExtractFileName(old_file));
    }
  }
  RefuseFilesInUse(database, table, in_use);
  journal.Close();
  RedoJournal redo(database, {table, rebuilt});
  redo.Create();
  redo.Run(journal.Bytes(), nullptr);
}

}  // namespace cairn
