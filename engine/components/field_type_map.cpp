// The field type map.
#include "engine/components/field_type_map.h"

#include "engine/core/values/field_types.h"
#include "platform/dataset/db_errors.h"

namespace cairn {

using namespace platform;  // the dataset type names

namespace {

// Maps the engine's type and subtype codes to the dataset's field types and back, and sets default
// and permitted field sizes. DataSetFieldType chooses by type code and lets TextKind or BlobKind
// refine the choice by subtype; EngineFieldTypeOf goes the other way. The two are not inverses,
// since several codes or kinds can share one result. A type without a counterpart gives ftUnknown
// or {0, 0} rather than an error, so the caller has to check for it.
TFieldType TextKind(TFieldType plain, uint8_t subtype) {
  switch (subtype) {
    case kSubtypeFixedChar:
      return ftFixedChar;
    case kSubtypeWide:
      return ftWideString;
    case kSubtypeGuid:
      return ftGuid;
    default:
      return plain;
  }
}

// An unlisted subtype still marks a BLOB, so it falls back to the general kind.
TFieldType BlobKind(uint8_t subtype) {
  switch (subtype) {
    case 22:
    case 24:
    case 33:
      return ftMemo;
    case 26:
      return ftGraphic;
    default:
      return ftBlob;
  }
}

}  // namespace

TFieldType DataSetFieldType(uint8_t type, uint8_t subtype) {
  switch (type) {
    case 1:
      return TextKind(ftString, subtype);
    case 2:
      return ftDate;
    case 3:
      return BlobKind(subtype);
    case 4:
      return ftBoolean;
    case 5:
      return ftSmallint;
    case 6:
      return subtype == kSubtypeAutoInc ? ftAutoInc : ftInteger;
    case 7:
      return subtype == kSubtypeMoney ? ftCurrency : ftFloat;
    case 8:
      return ftBCD;
    case 9:
      // Bytes share the text subtypes: type 9 with kSubtypeGuid reads as ftGuid, although ftGuid
      // is written as type 1.
      return TextKind(ftBytes, subtype);
    case 10:
      return ftTime;
    case 11:
      return ftDateTime;
    case 12:
      return ftWord;
    case 13:
      return ftInteger;
    case 15:
      return TextKind(ftVarBytes, subtype);
    case 18:
    case 19:
      // Both codes read as ftLargeint, but only 18 is written back.
      return ftLargeint;
    case 20:
      return ftADT;
    case 21:
      return ftArray;
    case 22:
      return ftReference;
    case 23:
      return ftDataSet;
    default:  // 0, 14, 16, 17 and above 23
      return ftUnknown;
  }
}

EngineFieldTypeCode EngineFieldTypeOf(TFieldType type) {
  switch (type) {
    case ftString:
      return {1, 0};
    case ftSmallint:
      return {5, 0};
    case ftInteger:
      return {6, 0};
    case ftWord:
      return {12, 0};
    case ftBoolean:
      return {4, 0};
    case ftFloat:
      return {7, 0};
    case ftCurrency:
      return {7, kSubtypeMoney};
    case ftBCD:
      return {8, 0};
    case ftDate:
      return {2, 0};
    case ftTime:
      return {10, 0};
    case ftDateTime:
      return {11, 0};
    case ftBytes:
      return {9, 0};
    case ftVarBytes:
      return {15, 0};
    case ftAutoInc:
      return {6, kSubtypeAutoInc};
    case ftMemo:
    case ftFmtMemo:
      return {3, kSubtypeMemo};
    case ftGraphic:
      return {3, kSubtypeGraphic};
    case ftBlob:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary:
    case ftOraBlob:
    case ftOraClob:
      // The six kinds above lose their distinction here: ftOraClob becomes {3, 0}, which reads
      // back as ftBlob.
      return {3, 0};
    case ftCursor:
      // One way only, as type 17 reads back as ftUnknown.
      return {17, 0};
    case ftFixedChar:
      return {1, kSubtypeFixedChar};
    case ftWideString:
      return {1, kSubtypeWide};
    case ftLargeint:
      return {18, 0};
    case ftADT:
      return {20, 0};
    case ftArray:
      return {21, 0};
    case ftReference:
      return {22, 0};
    case ftDataSet:
      return {23, 0};
    case ftGuid:
      return {1, kSubtypeGuid};
    default:  // ftUnknown, ftVariant, ftInterface, ftIDispatch, ftTimeStamp, ftFMTBcd
      return {0, 0};
  }
}

// The unit depends on the kind: the 4 of ftBCD counts decimals, the 20 of the text kinds
// characters.
int DefaultFieldSize(TFieldType type) {
  switch (type) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
      return 20;
    case ftBCD:
      return 4;
    case ftBytes:
    case ftVarBytes:
      return 16;
    case ftArray:
      return 10;
    case ftGuid:
      return kGuidLength;
    default:
      return 0;
  }
}

void CheckFieldSize(TFieldType type, int size) {
  // BCD sizes are decimals (0..32); the other sized types count characters or bytes (1..512).
  const bool sized = FieldTypeHasSize(type);
  // Text may thus have 1 to 512 characters and BCD 0 to 32 decimals. For a kind without a size
  // both limits are 0, so any other size is an error.
  const int smallest = sized && type != ftBCD ? 1 : 0;
  const int largest = type == ftBCD ? 32 : sized ? static_cast<int>(kMaxStringChars) : 0;
  if (size < smallest || size > largest) DatabaseError(messages::kInvalidFieldSize);
}

}  // namespace cairn
