// The new table that optimise, alter and copy write the records into: its definition from the
// table a cursor has open, the table made and opened through its database, the records appended
// with their RecordIDs and BLOBs, and the header counters carried over. Everything goes through the
// cursor interface, so the records a copy takes are those its cursor shows.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "engine/core/database/local_database.h"
#include "engine/cursor/interface/data_cursor.h"
#include "engine/cursor/tables/step_progress.h"

namespace cairn {

// The fields of the cursor, as Fields gives them.
std::vector<FieldDescriptor> CursorFields(const TDataCursor& cursor);

// Which indexes the definition of an open table takes: the table's own, or only the default
// primary one.
enum class DefinitionIndexes : uint8_t { kDefaultPrimaryOnly, kTableIndexes };

// The definition of the table the cursor has open: its options, its fields and the indexes asked.
TableDefinition OpenTableDefinition(const TDataCursor& cursor, DefinitionIndexes indexes);

// A new table of the definition named name in target (replacing a table of that name), opened
// exclusively through a cursor of target, in physical order; records go in with their RecordIDs
// and without triggers. Messages name it as they name the source's table. text: the full-text
// parameters (nullptr, or its empty parts: the source's).
CursorHandle CreateCopyTarget(TDataCursor& source, LocalDatabase& target, std::string_view name,
                              const TableDefinition& definition, const TextIndexOptions* text = nullptr);

// Appends a copy of record (the source's layout; its BLOBs copied whole) to target, keeping its
// RecordID and its RecordHash (unless the table has BLOB fields, whose new ids the hash covers).
void AppendCopy(TDataCursor& source, TDataCursor& target, std::span<uint8_t> record);

// Appends a copy of every record the source shows, from its first on, to target, updating progress
// against total; returns how many were copied.
int32_t AppendCopies(TDataCursor& source, TDataCursor& target, int64_t total, StepProgress& progress);

// The last RecordID and auto-increment value of the source's table (or last_auto_inc when larger)
// go to the target's header: new records never take a number the source gave out.
void CopyHeaderCounters(LocalTable& source, LocalTable& target, int32_t last_auto_inc = 0);

}  // namespace cairn
