// The local kind of the table operations (LocalTableOperations): saving the records of a local cursor into
// a table stream and loading one back through it (format and modes in table_stream.h).
//
// Loading goes through the ordinary record writes (append, modify, delete) without
// re-synchronising after each one, so keys, constraints and locks are checked as for any write,
// and a record that fails leaves the table as it was before that record. Records applied before
// a failure stay. In mode 2 a failed write goes to the record-error hook, whose retry repeats
// the write with the values already read.
//
// It lives beside the local cursor rather than with the other table operations because the
// changes mode steps the cursor into physical order and back to the index, range and position it
// had, reads the record slots themselves (deleted ones too) and hashes records as the writes do:
// parts of the local cursor that its interface does not offer.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/cursor/interface/data_cursor.h"
#include "engine/cursor/tables/table_stream.h"

namespace cairn {

class LocalCursor;

class LocalTableStreams final {
 public:
  explicit LocalTableStreams(LocalCursor& cursor) : cursor_(cursor) {}

  std::vector<uint8_t> Save(const StreamOptions& options);
  // 11312 for a damaged or foreign stream.
  void Load(std::span<const uint8_t> stream, const StreamOptions& options);

 private:
  void WriteStreamFields(StreamWriter& out, std::span<uint8_t> record);
  // The values of one record; without store they are only read past.
  void ReadStreamFields(StreamReader& in, const StreamHeader& header, std::span<const int16_t> table_fields,
                        std::span<uint8_t> record, bool store);
  // On record slot n, or 8708 when it holds no record the cursor shows.
  void PositionOnSlot(int32_t n);
  // Mode 2: one insert, update or delete, with the record-error hook.
  struct StreamChange {
    int32_t link = 0;  // the slot changed; 0 for an insert
    bool deleted = false;
    bool has_hash = true;  // the stream carries the record's hash
  };
  void ApplyStreamChange(std::span<uint8_t> record, std::span<uint8_t> current, const StreamChange& change);

  LocalCursor& cursor_;
};

}  // namespace cairn
