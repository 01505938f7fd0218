// The local kind of TableRebuild (table_operations.h): optimising and altering a table of a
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
#include "engine/cursor/interface/table_operations.h"

namespace cairn {

class LocalTableRebuild final : public TableRebuild {
 public:
  // The table the cursor names in the database (the cursor's own); the cursor opens it for the
  // rebuild and is closed again afterwards.
  LocalTableRebuild(LocalDatabase& database, TDataCursor& cursor) : database_(database), cursor_(cursor) {}

  int32_t Optimize(const OptimizeOptions& options) override;
  [[nodiscard]] bool Alter(AlterTableRequest request) override;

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
  void FinishRebuild(CursorHandle& rebuilt, std::string& temporary, bool no_backup, int32_t last_progress);
  // The closed rebuilt table takes the closed table's place (the old files kept as backups unless
  // no_backup); and the rebuilt table's files deleted after a failure (errors swallowed).
  void PutRebuiltInPlace(const std::string& temporary, bool no_backup);
  void DropRebuilt(const std::string& temporary);

  LocalDatabase& database_;
  TDataCursor& cursor_;
};

}  // namespace cairn
