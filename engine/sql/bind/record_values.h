// Values in records: reading and storing field values in the engine's record layout (status, link,
// RecordID, RecordHash, then per field a null byte and the value).
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/expr/exp_token.h"
#include "engine/sql/bind/sql_cursor.h"

namespace cairn {

inline bool FieldIsNull(std::span<const uint8_t> record, const FieldDescriptor& field) {
  return record[field.Offset()] == 0;
}
void SetFieldNull(std::span<uint8_t> record, const FieldDescriptor& field);
// Stores the token's value (of the field's type) into the field; a text is cut to the field.
void StoreTokenValue(std::span<uint8_t> record, const FieldDescriptor& field, const TExpToken& value);
void StoreInteger(std::span<uint8_t> record, const FieldDescriptor& field, int64_t value);
// The value of an integer field (SmallInt, Word, Integer, LargeInt) as StoreInteger stores it; the
// null byte is not looked at.
inline int64_t LoadInteger(std::span<const uint8_t> record, const FieldDescriptor& field) {
  const uint8_t* source = record.data() + field.Offset() + 1;
  switch (field.Type()) {
    case kFieldTypeSmallInt: {
      int16_t v = 0;
      std::memcpy(&v, source, 2);
      return v;
    }
    case kFieldTypeWord: {
      uint16_t v = 0;
      std::memcpy(&v, source, 2);
      return v;
    }
    case kFieldTypeLargeInt: {
      int64_t v = 0;
      std::memcpy(&v, source, 8);
      return v;
    }
    default: {
      int32_t v = 0;
      std::memcpy(&v, source, 4);
      return v;
    }
  }
}
void StoreFloat(std::span<uint8_t> record, const FieldDescriptor& field, double value);
// The integer types a key range serves (SmallInt, Integer, Word, LargeInt).
bool IsKeyIntegerType(uint8_t type);
// A token's value as an integer: the expression layer's reading (IntOf: integer, Boolean, date and
// time types; 0 for the others), and a float's or timestamp's cut toward zero, bounded to int64.
int64_t IntegerValueOf(const TExpToken& token);
// Appends a field's null flag, length and compared bytes to a key of several fields.
void AppendFieldKey(std::string& key, std::span<const uint8_t> record, const FieldDescriptor& field);
// The value bytes of a field as they compare: a text up to its end, other types whole.
std::string_view FieldBytes(std::span<const uint8_t> record, const FieldDescriptor& field);
// Reads a field into a token (type, size, value and null flag); BLOBs through the cursor.
void ReadFieldIntoToken(SqlCursor& cursor, std::span<uint8_t> record, int16_t number, const FieldDescriptor* field,
                        TExpToken& token);
// The whole value of a BLOB field of a record.
std::vector<uint8_t> ReadBlobValue(SqlCursor& cursor, std::span<uint8_t> record, int16_t number);
// Writes a BLOB value into a record of the cursor's table (the record then holds its handle).
void WriteBlobValue(SqlCursor& cursor, std::span<uint8_t> record, int16_t number, std::span<const uint8_t> value);

}  // namespace cairn
