// The field type map between the engine's field types (type and subtype bytes of a field
// descriptor) and the dataset field types, the default size of each dataset type, and the size
// check.
//
// The two directions are not inverses, and both tables are kept as they are: every BLOB kind is
// engine type 3 with a subtype, and ftFmtMemo is written like ftMemo (so it reads back as ftMemo);
// ftCursor is written as type 17, which reads as ftUnknown; several engine codes read as ftUnknown
// and codes 13, 18 and 19 read as integers.
#pragma once

#include <cstdint>

#include "platform/dataset/db_types.h"

namespace cairn {

struct EngineFieldTypeCode {
  uint8_t type = 0;
  uint8_t subtype = 0;
  bool operator==(const EngineFieldTypeCode&) const = default;
};

// Read direction: the dataset type of an engine type and subtype.
platform::TFieldType DataSetFieldType(uint8_t type, uint8_t subtype);
// Write direction: the engine type and subtype of a dataset type.
EngineFieldTypeCode EngineFieldTypeOf(platform::TFieldType type);
// The Size a definition gets when its DataType changes.
int DefaultFieldSize(platform::TFieldType type);
// Text and byte types take 1..512, ftBCD 0..32 (decimals), every other type only 0; "Invalid
// field size" otherwise.
void CheckFieldSize(platform::TFieldType type, int size);

}  // namespace cairn
