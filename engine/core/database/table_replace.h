// Putting a rebuilt table in the place of the table it was built from (optimise and alter): the
// new files, made whole under a temporary table name, take the table's names, and the old files
// take the backup names, in one redo journal. Before the journal is whole nothing has moved; once
// it is, a kill or a failure leaves the rest to whoever opens either table next, so there is
// always one whole table under the name, the old or the new, never a mix and never none. Without
// a kept backup the backup files are deleted by the same journal, after the new files are in.
#pragma once

#include <string_view>

namespace cairn {

class LocalDatabase;

// Neither table may be open (11013 when a file is in use). keep_backup: the old files stay as
// ".dbk", ".ibk" and ".bbk" (earlier backups of the name are replaced).
void ReplaceTableFiles(LocalDatabase& database, std::string_view name, std::string_view replacement, bool keep_backup);

}  // namespace cairn
