// Size rules and names of the engine's field types.
#include "engine/core/values/field_types.h"

namespace cairn {

std::string_view FieldTypeName(EngineFieldType type) {
  switch (type) {
    case kFieldTypeString:
      return "string";
    case kFieldTypeDate:
      return "date";
    case kFieldTypeBlob:
      return "BLOB";
    case kFieldTypeBoolean:
      return "boolean";
    case kFieldTypeSmallInt:
      return "smallint";
    case kFieldTypeInteger:
      return "integer";
    case kFieldTypeFloat:
      return "float";
    case kFieldTypeBcd:
      return "BCD";
    case kFieldTypeBytes:
      return "bytes";
    case kFieldTypeTime:
      return "time";
    case kFieldTypeTimestamp:
      return "timestamp";
    case kFieldTypeWord:
      return "word";
    case kFieldTypeVarBytes:
      return "varbytes";
    case kFieldTypeLargeInt:
      return "largeint";
    default:
      return "unknown";
  }
}

uint32_t ComputeFieldSize(EngineFieldType type, FieldSubtype subtype, uint16_t length) {
  switch (type) {
    case kFieldTypeString:
      // The arithmetic is done in 32 bits, so a length of 65535 gives 65536, or 131071 when wide,
      // instead of wrapping round. A length of 10 gives 11, or 21 when wide.
      return (subtype == kSubtypeWide ? 2u * length : uint32_t{length}) + 1u;
    case kFieldTypeDate:
    case kFieldTypeInteger:
    case kFieldTypeTime:
      return 4;
    case kFieldTypeBlob:
    case kFieldTypeFloat:
    case kFieldTypeTimestamp:
    case kFieldTypeLargeInt:
      return 8;
    case kFieldTypeBoolean:
    case kFieldTypeSmallInt:
    case kFieldTypeWord:
      return 2;
    case kFieldTypeBcd:
      return kBcdSize;
    default:
      // Bytes and varbytes take exactly their declared length, with no room added for a
      // terminator. Codes without values land here too.
      return length;
  }
}

void ComputeFieldSize(FieldSizeItems& items) { items.size = ComputeFieldSize(items.type, items.subtype, items.length); }

void ComputeFieldDecimals(FieldSizeItems& items) { items.physical_decimals = items.decimals; }

// The declared length is not a parameter, so the variable-size types get a buffer for their
// largest value: a bytes field of length 3 takes 3 bytes in the record but 513 here.
uint32_t FieldTypeBufferSize(EngineFieldType type, FieldSubtype subtype) {
  switch (type) {
    case kFieldTypeString:
      if (subtype == kSubtypeWide) return 256;
      // One byte more than the 38 characters, for the terminator.
      if (subtype == kSubtypeGuid) return kGuidLength + 1;
      return kMaxValueBufferSize;
    case kFieldTypeBlob:
    case kFieldTypeBytes:
    case kFieldTypeVarBytes:
      return kMaxValueBufferSize;
    case kFieldTypeDate:
    case kFieldTypeInteger:
    case kFieldTypeTime:
      return 4;
    case kFieldTypeFloat:
    case kFieldTypeTimestamp:
    case kFieldTypeLargeInt:
      return 8;
    case kFieldTypeBoolean:
    case kFieldTypeSmallInt:
    case kFieldTypeWord:
      return 2;
    case kFieldTypeBcd:
      return kBcdSize;
    default:
      return 0;
  }
}

// EncodeFieldKey turns the 34-byte BCD into a 64-bit currency, hence 8. The null-flag byte comes
// on top, so a BCD field fills 9 bytes of a key.
uint32_t FieldKeySize(EngineFieldType type, uint32_t size) { return type == kFieldTypeBcd ? 8 : size; }

}  // namespace cairn
