// The main port's database requests, entries of the request table (request_table.h), with what
// each needs of the user's rights on the database:
//   50  REQUEST_GETTABLENAMES  (read) database handle; reply: the database's table names
//   60  REQUEST_OPENDATADIR    (read, on the database it names) name; from clients of 4.17 on the
//                              keep-tables-open byte. Reply: database handle, read-only flag
//   70  REQUEST_CLOSEDATADIR   (nothing: it lets go) database handle; frees the database and every
//                              handle that belongs to it (its cursors and statements)
//   80  REQUEST_ADDPASSWORD    (nothing: the session's own) text: a table password, kept by the
//                              session's engine session
//   90  REQUEST_DELPASSWORD    (nothing) text
//   100 REQUEST_DELALLPASSWORDS (nothing)
//   110 REQUEST_STARTTRANS     (a right that writes each table it holds: insert, update or delete;
//                              on the database when it names none) database handle; from clients of
//                              4.06 on the tables (none: all)
//   120 REQUEST_COMMITTRANS    (nothing: the changes were asked for as they were made) database
//                              handle; flag end the transaction; flag force the flush
//   130 REQUEST_ROLLBACKTRANS  (nothing: it gives back) database handle
//   131 REQUEST_BACKUP         (backup) database handle; file; description; compression byte;
//                              tables; flag progress; flag log. Reply: flag succeeded
//   132 REQUEST_BACKUPINFO     (restore) database handle; file. Reply: flag read; description;
//                              date-time; tables
//   133 REQUEST_RESTORE        (restore) database handle; file; tables; flag progress; flag log.
//                              Reply: flag succeeded
//   450 REQUEST_TABLEEXISTS    (read) database handle; table name. Reply: flag
//   900 REQUEST_GETDBNAMES     (nothing: the list holds what the user may read) reply: the names
//                              of the databases the user may read
//   901 REQUEST_GETPROCNAMES   (nothing) reply: the names of the server procedures the user may run
//   990 REQUEST_GETDBUSER      (nothing: the user's own entry) database name; user name (the
//                              session's own only, 11297 for another). Reply: the entry's rights word
//   1090, 1100                 (nothing: the server's own) reply: the server's name, its description
//   1240, 1250                 (nothing) reply: the server's local date and time, the UTC one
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
// What the destination of a copy (550, 830) needs, by the flag the request's entry asks with: the
// create right, and the drop right too onto an existing table, which the copy removes and makes
// anew.
constexpr RequestNeed::Flags kOntoExistingTable = 1;
RightsNeed CopyDestinationNeed(RequestNeed::Flags flags);
// The folder of a database a client names as the destination of a copy: the session's in-memory
// one, or a configured database (11294 for another name); never a folder the client names. Asks
// the request's items need (CopyDestinationNeed) on that database for the table: 11288 unless the
// user may make the table there, or replace it when it exists.
std::string WritableDatabaseFolder(RequestScope& request, const std::string& name, const std::string& table);

}  // namespace cairn
