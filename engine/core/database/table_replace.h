// Putting a rebuilt table in the place of the table it was built from (optimise and alter): the
// new files, made whole under a temporary table name, take the table's names in one redo journal,
// each by a rename that replaces the old file. Before the journal is whole nothing has moved; once
// it is, a kill or a failure leaves the rest to whoever opens the table next, so there is always
// one whole table under the name, the old or the new, never a mix and never none. A playback
// renames a file only while its source is there, so a journal that runs again after a kill does
// only what is left; no entry renames onto a name an earlier entry moves away, which keeps that
// true. Kept backups are copies of the old files made before the journal.
#pragma once

#include <string_view>

namespace cairn {

class LocalDatabase;

// Neither table may be open (11013 when a file is in use). keep_backup: the old files stay as
// ".dbk", ".ibk" and ".bbk" (earlier backups of the name are replaced).
void ReplaceTableFiles(LocalDatabase& database, std::string_view name, std::string_view replacement, bool keep_backup);

}  // namespace cairn
