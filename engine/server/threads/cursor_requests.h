// The main port's cursor requests, entries of the request table (request_table.h). Each names the
// cursor by its handle first (140 names the database the cursor is made in) and runs the same
// TDataCursor call a local program makes.
//
// Rights. Every request on a cursor, or a statement's result, needs the read right on its
// database, asked at each request, so a revocation holds from the next one; a write needs its own
// right besides (in brackets below). What keeps other users out needs a right that writes what it
// holds: an exclusive open (150 with the flag) one that changes the table's rows or indexes
// (insert, update, delete, create or drop), a locking read (230 with the flag) one that ends the
// edit (update or delete), a table lock (390) and a semaphore (420) one that changes rows (insert,
// update or delete). Nothing is needed to make a cursor (140), to let go of it (160, 170), and to
// give back what keeps others out or write out what was changed (300, 310, 320, 400, 410, 430), so
// a user whose rights were taken away can still let the others in.
//
// Blocks:
//   position (request): the bookmark of the client's current record (the cursor's key size
//     bytes, 15002 for another length); flag before the first record; flag after the last.
//   state (reply): int32 record number; int32 physical record number; int32 record count; int32
//     physical record count; int32 last auto-increment value; date-time of the last update; int32
//     total record count; the bookmark; flag before the first; flag after the last.
//   table structure (reply): flag read-only (also when the user may not insert, update or delete);
//     flag a file is read-only; the data header; from clients of 4.16 on a text that stays empty
//     (table passwords never leave the server); the field descriptors; the index header; the
//     index descriptors from the primary to the last secondary one; the full-text index's; the
//     BLOB header.
// The resync rule: a cursor stands where its client believes, except after a read-ahead (250 and
// 260 with a count above 1), which runs it past what the client shows. The next request with a
// position block then puts it back on the client's position (the ends, or the bookmark when it
// differs); until then a position block moves nothing.
//
//   140 REQUEST_CREATECURSOR  database handle. Reply: the new cursor's handle (closed, no table)
//   150 REQUEST_OPENCURSOR    table name (one path component, 11048 otherwise);
//                             flag exclusive; flag read-only. Reply: when the session had the
//                             table open nowhere else, the table structure; state; byte the
//                             current index's number
//   160 REQUEST_CLOSECURSOR   -
//   170 REQUEST_FREECURSOR    - (the cursor's handle goes, and what belongs to it)
//   180 REQUEST_SETINDEXNAME  position; index name. Reply: state
//   190, 200                  the first or the last end. Reply: state
//   210 REQUEST_SETTORECNO    int32 record number. Reply: state
//   220 REQUEST_SETTOCURSOR   position; another cursor of the session; its position. Reply: state
//   230 REQUEST_GETCURRECORD  position; the client's copy of the record; flag lock for an edit.
//                             Reply: int16 status; state; the record
//   240 REQUEST_CLONECURRECORD position. Reply: int16 status; state; the record as a new one; per
//                             BLOB field int32 size and, above 0, its bytes
//   250, 260                  position; int32 count n (what fits one message, 15002 beyond). Reply
//                             per record read: int16 status; state; the record, ending after the
//                             first non-zero status
//   270 REQUEST_APPENDRECORD  (insert) position; record; flag stand on the new record; open
//                             BLOB changes (int32 count). Reply: state
//   280 REQUEST_MODIFYRECORD  (update) position; record; flag unlock; flag stand on the
//                             record; open BLOB changes. Reply: state
//   290 REQUEST_DELETERECORD  (delete) position; the client's copy of the record; flag find
//                             the place again. Reply: state
//   300 REQUEST_CANCELRECORD  -
//   310 REQUEST_FLUSHBUFFERS  five flags (the cursor's flush takes none); 320 the system's caches
//   330 REQUEST_REFRESH       position. Reply: state
//   340 REQUEST_SETTOBOOKMARK bookmark; flag nearest; flag (the client reads already; unused).
//                             Reply: flag found; state
//   350 REQUEST_FIND          position; key; int32 partial length; byte nearest; uint16 field
//                             count; flag the record wanted. Reply: flag found; state; record
//   360 REQUEST_LOCATE        position; int16 field count (1..128, at most the table's); 256 bytes
//                             of int16 field numbers; the values in a record; byte ignore case;
//                             uint16 partial length; flag the record wanted. Reply as 350
//   370 REQUEST_SETRANGE      position; start key; int32 its fields; end key; int32 its fields.
//                             Reply: state
//   380 REQUEST_RESETRANGE    position. Reply: state
//   390, 400                  lock and unlock the table
//   410 REQUEST_UNLOCKRECORD  position; int32 record number
//   420, 430                  int32 semaphore. Reply: flag taken (given back)
//   1290, 1270, 1280, 1300    record blocks from the first, onwards, backwards, from the last:
//                             int32 count n (what fits one message, 15002 beyond, checked before
//                             anything is allocated). Reply: int16 status (0, or the end that
//                             stopped the block); state; int32 count read; the records in one
//                             item; their bookmarks in one item
//   1310                      as 1270, from a record number given first
//   1320                      as 1270 from a bookmark: int32 offset; bookmark; flag return to it
//                             after; int32 count. The block starts offset records after the
//                             bookmark's record; a bookmark not found reads nothing (8706)
//   1330, 1360 (delete)
//                             int32 count n; n records in one item; their bookmarks in one item.
//                             1330 reads each again, 1360 deletes each. Reply: state; (1360: int32
//                             count deleted); the records; (1330: their bookmarks)
//   1340 (insert), 1350 (update)
//                             record; bookmark; per cursor field in order, a BLOB field as a 9-byte
//                             item (null byte, int32 length, 4 bytes) and an item of its bytes (at
//                             most 1024 BLOBs), another as one item of its null byte and value.
//                             1340 appends the record, 1350 changes the bookmark's. Reply: state;
//                             int32 count written; the record; its bookmark
// A record of a block carries how it fared in its status byte and link: 0 done; 1 not found (link
// 8708) or deleted; 2 failed with the error code in the link. A malformed request fails whole.
// Every request but 150, 160 and 170 needs the cursor's table open (8709 otherwise).
// A record or key item is exactly the cursor's record or key size (15002 otherwise). No BLOB is
// open on a cursor of this server yet, so a BLOB change names no open BLOB and is refused with
// 11308.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/cursor/interface/data_cursor.h"
#include "engine/server/threads/request_table.h"

namespace cairn {

void AddCursorRequests(RequestTable& requests);

// The blocks above, for the other requests on a cursor.
struct CursorPosition {
  std::vector<uint8_t> bookmark;
  bool before_first = false;
  bool after_last = false;
};
CursorPosition ReadPosition(RequestScope& request, TDataCursor& cursor);
// Puts a cursor that ran ahead back where its client stands (the resync rule).
void SyncCursor(ServedCursor& served, const CursorPosition& position);
// The request's cursor, put back on the position block that follows its handle: for a request whose
// last item that block is, as putting the cursor back may ask the client about a record (a callback
// filter). A request with more items reads them all first (ReadPosition, then SyncCursor).
ServedCursor& SyncedTarget(RequestScope& request);
void WriteCursorState(ItemWriter& reply, TDataCursor& cursor);
// `rights`: the user's rights on the cursor's database now, which say whether the client may change
// the table.
void WriteTableStructure(ItemWriter& reply, TDataCursor& cursor, int64_t clientVersion, int32_t rights);
// A count of groups of group bytes each that must fit one message (15002 otherwise), checked
// before anything is allocated for them.
int32_t CheckedCount(RequestScope& request, int32_t count, size_t group);

}  // namespace cairn
