// Names and properties of field types.
#include "platform/dataset/db_types.h"

namespace platform {

// Answers two questions about a field type, its name for messages and whether it carries a size.
const char* FieldTypeName(TFieldType type) {
  static constexpr const char* kNames[] = {
      "Unknown",    "String",    "SmallInt",  "Integer",    "Word",      "Boolean",     "Float",   "Currency",
      "BCD",        "Date",      "Time",      "DateTime",   "Bytes",     "VarBytes",    "AutoInc", "Blob",
      "Memo",       "Graphic",   "FmtMemo",   "ParadoxOle", "DBaseOle",  "TypedBinary", "Cursor",  "FixedChar",
      "WideString", "Largeint",  "ADT",       "Array",      "Reference", "DataSet",     "OraBlob", "OraClob",
      "Variant",    "Interface", "IDispatch", "Guid",       "TimeStamp", "FMTBcd",
  };
  // Checks only the number of names. Their order must follow the enumeration, because the type is
  // the index: ftInteger is 3 and finds "Integer".
  static_assert(sizeof kNames / sizeof kNames[0] == ftFMTBcd + 1);
  // A value cast from outside the enumeration gets "Unknown" instead of reading past the table.
  return type >= ftUnknown && type <= ftFMTBcd ? kNames[type] : "Unknown";
}

bool FieldTypeHasSize(TFieldType type) {
  switch (type) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftGuid:
    case ftBytes:
    case ftVarBytes:
    case ftBCD:
      return true;
    default:
      return false;
  }
}

}  // namespace platform
