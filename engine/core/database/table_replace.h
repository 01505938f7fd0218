// Putting tables in the place of other tables of the same folder (optimise and alter rebuild one;
// the program puts a whole company's tables in place at once): the new files, made whole under
// other table names, take the tables' names in one redo journal, each by a rename that replaces
// the old file. Before the journal is whole nothing has moved; once it is, a kill or a failure
// leaves the rest to whoever opens the folder or one of the tables next, so there is always one
// whole set under the names, the old or the new, never a mix and never none. A playback renames
// a file only while its source is there, so a journal that runs again after a kill does only what
// is left; no entry renames onto a name an earlier entry moves away, which keeps that true. Kept
// backups are copies of the old files made before the journal.
//
// Order of the renames: the index and BLOB files of every table first, then the data files in the
// order the tables are given, so a table is there with its data file, and the data file of the
// last table given is the last file to move.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace cairn {

class LocalDatabase;
class TDataDirectory;

struct TableReplacement {
  std::string name;         // the table that takes the files (made when it does not exist)
  std::string replacement;  // the table of the same folder whose files move; gone afterwards
};

struct ReplaceTablesOptions {
  // The old files stay as ".dbk", ".ibk" and ".bbk" (earlier backups of the name are replaced).
  bool keep_backup = false;
  // Refuses (13060 with the table's name) when one of the tables exists: the files make new
  // tables and never replace one.
  bool new_tables_only = false;
  // Runs once the write locks of the tables are held, before their files are checked for users:
  // a caller that held one of the tables open to keep others out closes it here.
  std::function<void()> once_locked = nullptr;
};

// Neither the tables nor the replacements may be open (11013 when a file is in use). Only the
// tables named take write locks; the replacements are the caller's own names, which nobody opens.
void ReplaceTablesFiles(LocalDatabase& database, const std::vector<TableReplacement>& tables,
                        const ReplaceTablesOptions& options = {});

// The same for a caller that sees the database through its interface; a database that is no folder
// of a local session (remote, in memory) refuses with std::logic_error.
void ReplaceTablesFiles(TDataDirectory& database, const std::vector<TableReplacement>& tables,
                        const ReplaceTablesOptions& options = {});

// One table: the same, with the replacement's write lock taken too (its name is a table name
// others may know, the temporary table of a rebuild).
void ReplaceTableFiles(LocalDatabase& database, std::string_view name, std::string_view replacement, bool keep_backup);

}  // namespace cairn
