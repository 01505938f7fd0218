// The main port's database requests, entries of the request table (request_table.h):
//   50  REQUEST_GETTABLENAMES  database handle; reply: the database's table names
//   60  REQUEST_OPENDATADIR    name; from clients of 4.17 on the keep-tables-open byte
//                              reply: database handle, read-only flag
//   70  REQUEST_CLOSEDATADIR   database handle; frees the database and every handle that belongs
//                              to it (its cursors and statements)
//   80  REQUEST_ADDPASSWORD    text: a table password, kept by the session's engine session
//   90  REQUEST_DELPASSWORD    text
//   100 REQUEST_DELALLPASSWORDS
//   110 REQUEST_STARTTRANS     database handle; from clients of 4.06 on the tables (none: all).
//                              Holding tables needs a right that writes them (insert, update or
//                              delete), 11288 otherwise
//   120 REQUEST_COMMITTRANS    database handle; flag end the transaction; flag force the flush
//   130 REQUEST_ROLLBACKTRANS  database handle
//   131 REQUEST_BACKUP         database handle; file; description; compression byte; tables;
//                              flag progress; flag log. Reply: flag succeeded
//   132 REQUEST_BACKUPINFO     database handle; file. Reply: flag read; description; date-time;
//                              tables
//   133 REQUEST_RESTORE        database handle; file; tables; flag progress; flag log.
//                              Reply: flag succeeded
//   450 REQUEST_TABLEEXISTS    database handle; table name. Reply: flag
//   900 REQUEST_GETDBNAMES     reply: the names of the databases the user may read
//   901 REQUEST_GETPROCNAMES   reply: the names of the server procedures the user may run
//   990 REQUEST_GETDBUSER      database name; user name (the session's own only, 11297 for
//                              another). Reply: the user's entry's rights word
//   1090, 1100                 reply: the server's name, its description
//   1240, 1250                 reply: the server's local date and time, the UTC one
// A database is a configured one the user may read (11294 otherwise, the same for a name the
// configuration lacks, so a client learns nothing of databases it may not see); its rights are the
// user's in the configuration at each check (TServerSession::CheckRights). "Memory" in any case
// is the session's own in-memory database, with every right.
//
// Files. A client names a backup only by a file name inside its database's transfer folder (the
// server setting ServerTransferFolder, a folder inside the database's folder): a name that is
// empty, absolute, "." or "..", or holds a path delimiter, a drive colon or a control character is
// refused with 11308 before any file is touched, and so is any backup of the in-memory database,
// which has no folder on the disk. Every table name a client sends is one path component (11048
// otherwise). A restore writes only the files of the tables asked for, under their own names in
// the database's folder (the engine refuses a backup whose stored names are anything else).
// Backup and restore report their steps (callback 4) and log lines (callback 5) to the client
// attached to the session at the moment, when it asked for them.
#pragma once

#include <string>

#include "engine/core/database/data_directory.h"
#include "engine/server/sessions/session_handles.h"
#include "engine/server/threads/request_table.h"

namespace cairn {

void AddDatabaseRequests(RequestTable& requests);

// A table name a client sent: one path component, or 11048 with the name and the database.
// 11048 unless the name is one path component.
const std::string& CheckedTableName(RequestScope& request, const TDataDirectory& database, const std::string& name);
// The path of a file a client named (a backup, an import or an export): a bare file name in the
// database's transfer folder; 11308 for anything else, before any file is touched, kept as the
// engine's last error as the other refusals of a client's names are.
std::string TransferPath(RequestScope& request, const ServedDatabase& served, const std::string& name);
// The folder of a database a client names as the destination of a copy: the session's in-memory
// one, or a configured database (11294 for another name) in which the user may make tables
// (11288 otherwise); never a folder the client names. A copy onto a table that exists there
// removes that table and makes it anew, and needs the drop right too (11288 otherwise).
std::string WritableDatabaseFolder(RequestScope& request, const std::string& name, const std::string& table);

}  // namespace cairn
