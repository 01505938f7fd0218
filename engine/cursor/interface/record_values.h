// What every cursor kind does to record buffers of its layout without the table's files: a field's
// value written by its descriptor (the string rules), a default value, the RecordID and RecordHash
// pseudo-fields, the cursor's copies of the table's field descriptors, and the index that serves a
// list of fields. A local cursor and a remote one give the same answers because they run these.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "engine/core/database/data_table.h"
#include "engine/core/formats/data_file_header.h"
#include "engine/cursor/interface/cursor_flags.h"

namespace cairn {

// The cursor's copy of table field `number` (from 1): with its origin ("table.field") and database
// unless the cursor is a statement result, and its base field number unless it is a statement's
// source cursor as well.
FieldDescriptor CursorFieldCopy(const FieldDescriptor& table_field, int16_t number, std::string_view table_name,
                                std::string_view database, const CursorFlags& flags);

// The RecordID (-1) or RecordHash (-2) of a record into value (as much as fits); false for any other
// field number, which the caller then reads by its descriptor.
bool ReadPseudoField(int16_t field, std::span<const uint8_t> record, std::span<uint8_t> value);

// Writes a field's value into a record of its layout; nullptr sets it null. Text takes at most
// size - 1 characters, loses its trailing blanks (unless fixed-length), takes the field's letter
// case under the locale and is null when empty; booleans become 0 or 1. A BLOB field takes a 4-byte
// reference: an open-BLOB handle (negative) makes the field not null. Computed fields take nothing.
void WriteFieldValue(const FieldDescriptor& field, int32_t locale_id, std::span<uint8_t> record, const uint8_t* value);

// Writes the field's default value (its text; CURRENT_DATE, CURRENT_TIME, CURRENT_TIMESTAMP and
// CURRENT_GUID give the moment's values). Types without a text form take none.
void WriteDefaultValue(const FieldDescriptor& field, int32_t locale_id, std::span<uint8_t> record);

// The first index of the table, primary first, whose leading fields are these in this order and,
// when one of them is a text field of `fields` (the cursor's descriptors by number), whose
// case-insensitive flag is the one wanted; -1 when none.
int32_t IndexForFields(const TDataTable& table, std::span<const FieldDescriptor> fields,
                       std::span<const int16_t> wanted, bool case_insensitive);

}  // namespace cairn
