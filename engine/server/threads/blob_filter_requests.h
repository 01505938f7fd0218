// The main port's BLOB and filter requests, entries of the request table (request_table.h). Each
// names the cursor by its handle first.
//
// BLOBs. A BLOB is opened in the client's copy of its record: the server's cursor loads it and
// puts its reference into the record's BLOB field, and the client sends that record back with each
// call on the BLOB (and with the record write that stores it, which checks its own right). Every
// request here reads the cursor's table and needs the read right, but letting go of open BLOBs
// (650, 660), which needs nothing; writing into the open BLOB (680, 690) needs the update right
// besides, as changing a record does. The
// reference is the cursor's own number of the open BLOB, looked up among that cursor's open BLOBs
// (10030 for one it does not hold), never an address. Field numbers count the cursor's fields.
//   640 REQUEST_OPENBLOB     uint16 field; record; byte mode (1 read, 2 read and write); flag the
//                            field counts the table's fields; a byte not read. Reply: the record;
//                            int32 size; an item of the whole value (15002 beyond one message)
//   650 REQUEST_FREEBLOB     uint16 field; record; byte option; a byte not read
//   660 REQUEST_FREEALLBLOBS byte: 0 every open BLOB, else those opened to be freed on release
//   670 REQUEST_GETBLOB      uint16 field; record; int32 offset; int32 length; byte option. Reply:
//                            int32 bytes read; an item of them (offset and length are checked
//                            against the BLOB's size before anything is allocated: 15002)
//   680 REQUEST_PUTBLOB      uint16 field; record; int32 offset (at most the size); int32 length;
//                            an item of length bytes; byte option. Reply: the record
//   690 REQUEST_TRUNCATEBLOB uint16 field; record; int32 new size (0..size); byte option. Reply:
//                            the record
//   700 REQUEST_GETBLOBSIZE  uint16 field; record; byte option. Reply: int32 size
// The option bytes of 650 to 700 carry nothing this server uses.
//
// Filters. A filter the client makes has a handle of the session (never the cursor's own number,
// never 0) that belongs to its cursor and goes with it; a session holds at most MaxSessionFilters
// of them (9482 beyond, as a cursor's 65th). A filter handle of another cursor is refused (11308).
// Each filter request needs the read right (dropping one replies the cursor's state; closing the
// cursor lets go of its filters without a right).
//   720 REQUEST_ADDEXPRFILTER     int32 length n; an item of n bytes, the serialised expression
//                                 (clients of 4.05 and older number its kinds the old way); flag
//                                 F1; flag F2; before 4.11 an item not read; flag F3 (estimate).
//                                 F2 evaluates it after the others. Reply: the filter's handle;
//                                 byte its optimisation level
//   730 REQUEST_ADDCALLBACKFILTER flag F2; before 4.11 an item not read; flag F3. The client judges
//                                 each record (callback 1). Reply: the filter's handle
//   740, 750, 760                 position; filter handle: drop, activate, deactivate it. Reply:
//                                 (750 from 4.06: double the seconds it took); state
#pragma once

#include "engine/server/threads/request_table.h"

namespace cairn {

void AddBlobAndFilterRequests(RequestTable& requests);

}  // namespace cairn
