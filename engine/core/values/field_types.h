// The engine's field types: one-byte type and subtype codes, their names, the
// size a field takes in a record, the size of a value buffer and of an index key.
//
// Stored forms (records and value buffers, little-endian as the processor writes them):
//   string     null-terminated single-byte characters (wide: two bytes per character)
//   date       int32 day number, 0001-01-01 is day 1 (1899-12-30 is kDateDelta)
//   BLOB       the 8-byte BLOB reference of the BLOB file
//   boolean    int16, 0 false, anything else true
//   smallint   int16;  integer int32;  word uint16;  largeint int64
//   float      IEEE double
//   BCD        34-byte packed decimal (see bcd.h), compared and indexed as currency
//   bytes, varbytes  the declared number of bytes
//   time       int32 milliseconds since midnight
//   timestamp  IEEE double: day number x 86,400,000 + milliseconds of the day
// Codes 13, 17, 19..23 are carried in descriptors only; the engine keeps no values of them.
#pragma once

#include <cstdint>
#include <string_view>

namespace cairn {

using EngineFieldType = uint8_t;
using FieldSubtype = uint8_t;

constexpr EngineFieldType kFieldTypeUnknown = 0;
constexpr EngineFieldType kFieldTypeString = 1;
constexpr EngineFieldType kFieldTypeDate = 2;
constexpr EngineFieldType kFieldTypeBlob = 3;
constexpr EngineFieldType kFieldTypeBoolean = 4;
constexpr EngineFieldType kFieldTypeSmallInt = 5;
constexpr EngineFieldType kFieldTypeInteger = 6;
constexpr EngineFieldType kFieldTypeFloat = 7;
constexpr EngineFieldType kFieldTypeBcd = 8;
constexpr EngineFieldType kFieldTypeBytes = 9;
constexpr EngineFieldType kFieldTypeTime = 10;
constexpr EngineFieldType kFieldTypeTimestamp = 11;
constexpr EngineFieldType kFieldTypeWord = 12;
// Descriptor-only codes (no values kept by the engine).
constexpr EngineFieldType kFieldTypeDescriptorInteger = 13;  // shown as an integer by the components
constexpr EngineFieldType kFieldTypeVarBytes = 15;
constexpr EngineFieldType kFieldTypeCursor = 17;  // shown as a cursor
constexpr EngineFieldType kFieldTypeLargeInt = 18;
constexpr EngineFieldType kFieldTypeDescriptorLargeInt = 19;  // shown as a large integer
constexpr EngineFieldType kFieldTypeStructured20 = 20;        // 20..23: structured kinds
constexpr EngineFieldType kFieldTypeStructured21 = 21;
constexpr EngineFieldType kFieldTypeStructured22 = 22;
constexpr EngineFieldType kFieldTypeStructured23 = 23;

constexpr FieldSubtype kSubtypeNone = 0;
constexpr FieldSubtype kSubtypeMoney = 21;      // float
constexpr FieldSubtype kSubtypeMemo = 22;       // BLOB
constexpr FieldSubtype kSubtypeGraphic = 26;    // BLOB
constexpr FieldSubtype kSubtypeAutoInc = 29;    // integer
constexpr FieldSubtype kSubtypeFixedChar = 31;  // string
constexpr FieldSubtype kSubtypeWide = 32;       // string
constexpr FieldSubtype kSubtypeGuid = 50;       // string, length 38

constexpr uint16_t kGuidLength = 38;
constexpr uint32_t kBcdSize = 34;
constexpr uint32_t kBlobReferenceSize = 8;
constexpr uint32_t kMaxStringChars = 512;
// Value buffers of strings, BLOBs and byte fields: at most 512 characters and the terminator.
constexpr uint32_t kMaxValueBufferSize = 513;
// A value buffer that holds any value and any conversion result in place.
constexpr uint32_t kValueBufferSize = kMaxValueBufferSize;

// Day number of 1899-12-30 (the class library's day 0) when 0001-01-01 is day 1.
constexpr int32_t kDateDelta = 693594;
constexpr int32_t kMSecsPerDay = 86400000;
constexpr int32_t kSecsPerDay = 86400;

// True for the codes the engine keeps values of (1..12, 15, 18).
constexpr bool IsValueFieldType(EngineFieldType type) {
  return (type >= kFieldTypeString && type <= kFieldTypeWord) || type == kFieldTypeVarBytes ||
         type == kFieldTypeLargeInt;
}

// True for the codes carried in descriptors without values (13, 17, 19..23).
constexpr bool IsDescriptorOnlyFieldType(EngineFieldType type) {
  return type == kFieldTypeDescriptorInteger || type == kFieldTypeCursor ||
         (type >= kFieldTypeDescriptorLargeInt && type <= kFieldTypeStructured23);
}

// The items of a field descriptor that the size rules read and write.
struct FieldSizeItems {
  EngineFieldType type = kFieldTypeUnknown;
  FieldSubtype subtype = kSubtypeNone;
  uint16_t length = 0;            // declared characters or bytes
  uint8_t decimals = 0;           // declared scale
  uint32_t size = 0;              // bytes in the record
  uint8_t physical_decimals = 0;  // scale used for BCD values
};

// The name of a type as messages and descriptions print it ("string", "date", "BLOB", ...);
// "unknown" for codes without a name.
std::string_view FieldTypeName(EngineFieldType type);

// Bytes a field takes in a record. Strings: length + 1 (wide: 2 x length + 1); date, integer,
// time 4; BLOB, float, timestamp, largeint 8; boolean, smallint, word 2; BCD 34; others length.
// The result can exceed 65,535 for long strings: the descriptor's writer must refuse that.
uint32_t ComputeFieldSize(EngineFieldType type, FieldSubtype subtype, uint16_t length);
// Sets items.size from type, subtype and length.
void ComputeFieldSize(FieldSizeItems& items);
// Sets the physical decimals from the declared decimals.
void ComputeFieldDecimals(FieldSizeItems& items);

// Bytes of a value buffer for the type: strings 513 (wide 256, GUID 39), BLOB, bytes and
// varbytes 513, BCD 34, the fixed-size types their size; 0 for codes without values.
uint32_t FieldTypeBufferSize(EngineFieldType type, FieldSubtype subtype);

// Bytes of the field's encoding in an index key (after its null-flag byte): 8 for BCD, else size.
uint32_t FieldKeySize(EngineFieldType type, uint32_t size);
inline uint32_t FieldKeySize(const FieldSizeItems& items) { return FieldKeySize(items.type, items.size); }

}  // namespace cairn
