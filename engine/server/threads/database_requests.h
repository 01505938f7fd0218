// The main port's database requests, entries of the request table (request_table.h):
//   60  REQUEST_OPENDATADIR   name; from clients of 4.17 on the keep-tables-open byte
//                             reply: database handle, read-only flag
//   70  REQUEST_CLOSEDATADIR  database handle; frees the database and every handle that belongs
//                             to it (its cursors and statements)
//   80  REQUEST_ADDPASSWORD   text: a table password, kept by the session's engine session
//   90  REQUEST_DELPASSWORD   text
//   100 REQUEST_DELALLPASSWORDS
//   900 REQUEST_GETDBNAMES    reply: the names of the databases the user may read
//   901 REQUEST_GETPROCNAMES  reply: the names of the server procedures the user may run
// A database is a configured one the user may read (11294 otherwise, the same for a name the
// configuration lacks, so a client learns nothing of databases it may not see), with the user's
// rights word; "Memory" in any case is the session's own in-memory database, with every right.
#pragma once

#include "engine/server/threads/request_table.h"

namespace cairn {

void AddDatabaseRequests(RequestTable& requests);

}  // namespace cairn
