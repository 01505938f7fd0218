// The local kind of the table operations (LocalTableOperations): optimising and altering a table of a
// LocalDatabase. The table is written anew, through the ordinary record path, into a complete new
// table under a temporary name beside it (table_copy_target.h), and only when that is whole does
// it take the old table's place, through the database layer's redo journal (table_replace.h), so a
// failure or a kill at any moment leaves either the old table or the new one, whole, under the
// name.
//
// Altering goes one of two ways, chosen by what changes:
//  - only names, descriptions, user versions and header texts: the descriptors and the header are
//    written again, the records and indexes stay;
//  - anything else (a field's storage, the fields, the indexes, the page or block size, the locale,
//    the full-text parameters): the table is written anew, every value carried to its field's new
//    type.
// Nothing is lost without someone agreeing: each value or record that cannot be carried asks the
// data-lost hook, and without a hook the alteration stops and the table stays as it was.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/database/local_database.h"
#include "engine/cursor/interface/data_cursor.h"
#include "engine/cursor/tables/step_progress.h"

namespace cairn {

class LocalTableRebuild final {
 public:
  // The table the cursor names in the database (the cursor's own); the cursor opens it for the
  // rebuild and is closed again afterwards.
  LocalTableRebuild(LocalDatabase& database, TDataCursor& cursor) : database_(database), cursor_(cursor) {}

  // On a closed cursor (10031) with the Exclusive option (10253) and writable (11013): the table is
  // written anew, in the order of the named index ("" the primary), without its deleted slots,
  // keeping every record's RecordID (and its RecordHash, unless BLOB ids change with it) and every
  // option of the table. Returns the records copied.
  int32_t Optimize(const OptimizeOptions& options);
  // The checks of Optimize, then the definition's, as a new table's. Fields keep their values by
  // number: a field of the definition carries the number of the table field it continues (a number
  // no field has: a new field), and index field numbers name fields that way; the table's fields
  // are numbered 1..n by position afterwards. A value that cannot be kept (its field deleted, a
  // conversion that fails) or a record that cannot be written (a key violation, a constraint) asks
  // the data-lost hook; without a hook, or when it answers stop, nothing is changed and the result
  // is false. A rewrite goes in physical order, the RecordIDs kept. A last auto-increment value of
  // -1 keeps the table's.
  [[nodiscard]] bool Alter(AlterTableRequest request);

 private:
  // Writes the records anew into a table of the definition (positional numbers; old_to_new maps a
  // table field number to its new position, 0 when deleted); false when stopped.
  bool RewriteTable(const TableDefinition& definition, const std::vector<int16_t>& old_to_new,
                    const TextIndexOptions& text, bool no_backup);
  // Copies field `from` of record into field `to` of target's record copy; false when the value
  // was lost (the field is NULL then).
  bool CarryValue(const FieldDescriptor& from, std::span<uint8_t> record, TDataCursor& target,
                  const FieldDescriptor& to, std::span<uint8_t> copy);
  // Closes the rebuilt table and the cursor and puts the rebuilt one in place; temporary is
  // cleared once it is the table; 100 is reported unless it was.
  void FinishRebuild(CursorHandle& rebuilt, std::string& temporary, bool no_backup, StepProgress& progress);
  // The closed rebuilt table takes the closed table's place (the old files kept as backups unless
  // no_backup); and the rebuilt table's files deleted after a failure (errors swallowed).
  void PutRebuiltInPlace(const std::string& temporary, bool no_backup);
  void DropRebuilt(const std::string& temporary);

  LocalDatabase& database_;
  TDataCursor& cursor_;
};

}  // namespace cairn
