// The one rule for the files a remote client names for a transfer (a backup, an import, an
// export), which the server's requests and the SQL statements it runs for a client both follow.
#pragma once

#include <string>
#include <string_view>

namespace cairn {

// The path of the file: a bare file name (as IsValidTableName says) inside the database's transfer
// folder. 11308 with the database and the name when the folder is not set or the name is anything
// else, so that a client reaches no file outside that folder; nothing on the disk is touched.
std::string TransferFilePath(std::string_view folder, std::string_view database, std::string_view name);

}  // namespace cairn
