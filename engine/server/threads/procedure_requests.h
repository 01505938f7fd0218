// The main port's server procedures, an entry of the request table (request_table.h):
//   1251 REQUEST_PROCEDURE  procedure name; the parameters. Reply: the procedure's results, laid
//                           out as the parameters are
// A user runs a procedure it may execute (an administrator any); 11300 otherwise, the same as for
// a procedure the configuration lacks.
//
// Parameters on the wire: uint16 count (at most 1024, 15002 beyond); count descriptors of 768
// bytes (a field descriptor as the table files hold it); then per parameter, in the descriptors'
// order, a BLOB (field type 3) as a 9-byte item (null byte, int32 length, 4 bytes that mean
// nothing to the receiver) and one item of that length with its bytes, any other type as one item
// of 1 + the descriptor's field size bytes (null byte and value). The reply carries the results
// the same way, the count as an int16.
//
// The host's procedure hook (engine_hooks.h) sees the parameters in its area as one run of bytes:
// the uint16 count, the descriptors, then per parameter its null byte and value, a BLOB as its
// null byte, its int32 length and its bytes; it leaves its results in the result area in that
// layout, with ResultCount the count and ResultSize the bytes (an area that does not hold what
// its counts say fails the request with 11279).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/formats/data_file_header.h"
#include "engine/server/threads/request_table.h"

namespace cairn {

void AddProcedureRequests(RequestTable& requests);

// A parameter list as procedures and statements carry it: uint16 count (at most 1,024), the
// descriptors, then per parameter one item of its null byte and value, a BLOB as a 9-byte item
// (null byte, int32 length, 4 bytes) and an item of its bytes. 15002 for a list that breaks it.
struct ServerParameters {
  std::vector<FieldDescriptor> descriptors;
  std::vector<std::vector<uint8_t>> values;  // the null byte first; a BLOB's int32 length after it
};
ServerParameters ReadServerParameters(ItemReader& items);

}  // namespace cairn
