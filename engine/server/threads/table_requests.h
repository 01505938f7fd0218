// The main port's table requests, entries of the request table (request_table.h). Each names the
// cursor by its handle first and runs the whole-table operation of the local cursor's database kind
// (TableOperations) on it; the right in brackets is checked before any other item is read, and a
// request on an open cursor needs the read right besides. What the items change of the need is
// asked once they are read, before anything is done: a stream of changes (580 in mode 2) also
// changes and deletes rows and needs the update and delete rights too; an index the client lets
// drop repeated rows (600, or 610 of a unique index, with the data-lost flag) and an alteration
// with that flag (480, which leaves out the rows it cannot carry) need the delete right too; a
// copy onto an existing table (550) the drop right on the destination too.
//
// An export (570) writes only a file no one has yet, or one an export of this server made and
// nobody changed since (ExportedFiles, which SQL's EXPORT meets too), whatever the user's rights:
// any other file in the transfer folder, a backup among them, is refused with 11310 ("the file
// exists") and stays as it was.
//
// A prepared cursor is one the client made (140) and did not open: the request names its table
// (one path component, 11048 otherwise) and, but for 440, makes it exclusive and writable.
//   440 REQUEST_GETDATAHEADER   (read) table. Reply: the data header; text the description
//   451 REQUEST_TABLESIZE       (read) on the open cursor. Reply: int64 the bytes of the table's
//                               files
//   470 REQUEST_CREATETABLE     (create) prepared: table; byte create option (one way here); int32
//                               locale; uint16 user major and minor version; flag encrypted;
//                               password; description; int32 index page size; int32 BLOB block
//                               size; int32 last auto-increment; the full-text parameters (count -1:
//                               the default stop words); flag an existing table is no error (it is
//                               never replaced); uint16 field count (1..1,023) and descriptors; byte
//                               highest secondary index m (below 31), m + 1 index descriptors (one
//                               without listed fields is none) and the full-text index's
//   480 REQUEST_ALTERTABLE      (alter; delete too with the data-lost flag) prepared: as 470
//                               without the create option and the existing-table flag; after
//                               the full-text parameters byte alter
//                               option (1: no backup files), flag progress, flag data lost (the
//                               client is asked, else the alteration stops); then the structure.
//                               Reply: flag altered (false: stopped, nothing changed)
//   490 REQUEST_REPAIRTABLE     (maintain) prepared: table; flag verify only; byte second repair
//                               option (undelete when 1); flag steps; flag log; flag force index
//                               rebuild. Reply: flag found valid or repaired
//   500 REQUEST_UPGRADETABLE    (maintain) prepared: table; flag steps; flag log
//   510 REQUEST_EMPTYTABLE      (delete) on the open cursor. Reply: state
//   520 REQUEST_DELETETABLE     (drop) prepared: table
//   530 REQUEST_RENAMETABLE     (rename) prepared: table; new table (one path component)
//   540 REQUEST_OPTIMIZETABLE   (maintain) prepared: table; index name; flag keep backups; flag
//                               progress
//   550 REQUEST_COPYTABLE       (create; create on the destination, drop too onto an existing
//                               table there) destination database (as REQUEST_SAVERESULT names it:
//                               "" this one, "Memory", or a configured database with its create
//                               right); destination table; byte copy indexes; flag progress.
//                               Reply: state
//   560, 570 REQUEST_IMPORTTABLE (insert), REQUEST_EXPORTTABLE (read): position; file (a bare
//                               name in the database's transfer folder, 11308 otherwise); byte
//                               delimiter; uint16
//                               field count (at most 1,023) and the descriptors; date format; time
//                               format; byte decimal separator; flag header line; flag progress.
//                               Reply: state
//   580 REQUEST_LOADFROMSTREAM  (insert; update and delete too in mode 2) position; int32 size;
//                               the stream; from 4.17 byte mode (0..2); flag progress; from 4.17
//                               flag record errors (callback 8, with mode 2). Reply: state
//   590 REQUEST_SAVETOSTREAM    (read) position; from 4.17 byte mode; flag progress. Reply: int32
//                               size; the stream (15002 beyond one message); state
//   600, 610 REQUEST_ADDPRIMARYINDEX, REQUEST_ADDSECONDARYINDEX (create; delete too when the
//                               index is unique, as a primary one is, and the data-lost flag set):
//                               position; the index descriptor; flag progress; from 4.25 flag
//                               data lost. Reply: state
//   620 REQUEST_DELETEINDEX     (drop) position; index name. Reply: state
//   630 REQUEST_DELETEALLINDEXES (drop) position. Reply: state
//   710 REQUEST_TEXTINDEXPARAMS (read) the full-text parameters: int32 stop-word count; the
//                               words; text the space characters; text the include characters
// Callbacks when asked: progress (2) on 540, 550, 560-610; steps (4) and log lines (5) on 490 and
// 500; data lost (6) on 600 and 610. The requests that install hooks on the cursor take off those
// they were not asked for.
#pragma once

#include "engine/server/threads/request_table.h"

namespace cairn {

void AddTableRequests(RequestTable& requests);

}  // namespace cairn
