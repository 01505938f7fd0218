// The main port's statement requests, entries of the request table (request_table.h). A statement
// is made in a database by its handle and belongs to it; its result cursor has a handle of its own
// that belongs to the statement, so the client reads the result with the cursor requests.
//
// What each needs of the user's rights: 790 and 820 nothing (a statement made reads nothing;
// freeing lets go); 800 and 810 what the statement does on each table, asked by the statement
// itself (below); 830 the read and create rights on the statement's database, and on the
// destination the create right, with the drop right too onto an existing table.
//
//   790 REQUEST_CREATESTMT   database handle. Reply: the statement's handle
//   800 REQUEST_PREPARESTMT  int32 SQL length n; one item of n bytes; flag live result wanted;
//                            int32 maximum rows; from 4.09 int32 first line and int32 first
//                            column of the statement in the client's text (1 and 1 before), the
//                            place its errors count from. Reply: byte kind; flag live; flag the result cursor is
//                            shared; flag the result's fields are the table's; from 4.04 int32 parameter count; for a
//                            SELECT its result (below), else text the target table
//     result, live:      text database name; from 4.24 its handle; identity; the table structure
//                        when the session had the table open nowhere else; state; byte index
//                        number; field definitions unless the fields are the table's
//     result, canned:    identity; the table structure; state; byte index number
//     identity:          int32 result cursor handle; text table name; flag exclusive; flags read
//                        only, repair mode, alter mode
//     field definitions: int16 count; per field its descriptor and, for a computed one, int32
//                        length and an item of its expression
//   810 REQUEST_EXECUTESTMT  the parameter list (procedure_requests.h); from 4.11 flags plan,
//                            progress, data lost, log. Reply: double seconds; int32 rows affected;
//                            from 4.11 with the plan asked int32 length and an item of it; for a
//                            SELECT the result cursor's state; for START TRANSACTION from 4.06
//                            the tables it names
//   820 REQUEST_FREESTMT     - (the result cursor's handle goes with it)
//   830 REQUEST_SAVERESULT   text database ("" the statement's own, "Memory" the session's
//                            in-memory one, else a configured database, 11294 for another); text
//                            table (one path component); flag progress
// A statement runs with the session's rights: preparing and every execution check the user's rights
// on each table it reads or writes, with the check of the requests (the session's engine session
// holds it, server_session.h), before anything changes (11288): its kind's right on the table it
// writes, read on every other; a unique index with the data-lost flag and an alteration with it
// (which may drop rows) the delete right besides. Its table names are bare names in
// the statement's database: a path, absolute or relative, or a drive is refused (11308).
// Callbacks during an execution by the statement's kind: 1-4 the progress question (3); 6 and 16
// progress (2) and data lost (6); 8-10 progress (2); 11-13 steps (4) and log lines (5). A callback
// whose flag is off is removed.
// A failed request's log line names the statement's kind and its first 60 characters, with the
// literals of ENCRYPTED WITH masked (never more of the text, which may hold secrets).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/server/threads/request_table.h"

namespace cairn {

void AddStatementRequests(RequestTable& requests);

// The statement as a log line may name it: its kind (0 when not known) and its first 60
// characters, every literal after ENCRYPTED WITH replaced by asterisks.
std::string StatementLogText(uint8_t kind, std::string_view sql);

}  // namespace cairn
